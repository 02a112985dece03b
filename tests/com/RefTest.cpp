// The counted reference: every way of taking, passing and dropping one leaves each object
// alive exactly as long as some Ref holds it.

#include "platform/com/Ref.h"

#include "Fixtures.h"

#include <gtest/gtest.h>
#include <type_traits>
#include <utility>

using namespace comtest;

namespace {

// Release returns the count left after undoing the AddRef, so the result is the number of
// references held before the call: one holder goes 1, 2, 1 and gives 1.
ULONG Refs(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

static_assert(!std::is_convertible_v<Sink*, com::Ref<Sink>>, "adopting a reference is spelled out");
static_assert(std::is_convertible_v<com::Ref<Sink>&&, com::Ref<IDispatch>>);
// A Ref converts implicitly only towards a base interface, never back down to the concrete class.
static_assert(!std::is_convertible_v<com::Ref<IDispatch>&&, com::Ref<Sink>>);

TEST(Ref, HoldsOneReferencePerHolderAndReleasesTheLast) {
    const long live = com::LiveObjectCount();
    {
        com::Ref<Sink> first(Sink::Create());
        EXPECT_EQ(com::LiveObjectCount(), live + 1);
        EXPECT_EQ(Refs(first.get()), 1u);

        com::Ref<Sink> copy(first);
        com::Ref<Sink> assigned;
        assigned = copy;
        // Self-assignment must not drop the reference: `first`, `copy` and `assigned` still make
        // 3.
        assigned = assigned;
        EXPECT_EQ(Refs(first.get()), 3u);

        com::Ref<IDispatch> widened(std::move(copy));  // moves count nothing
        EXPECT_FALSE(copy);
        EXPECT_EQ(Refs(first.get()), 3u);

        // The old sink keeps `first` and `widened`, hence 2, while the new sink brings the live
        // count to two above the start.
        assigned = com::Ref<Sink>(Sink::Create());  // replacing releases the old one
        EXPECT_EQ(Refs(first.get()), 2u);
        EXPECT_EQ(com::LiveObjectCount(), live + 2);

        *assigned.Out() = nullptr;  // the out-parameter slot releases what was held first
        EXPECT_EQ(com::LiveObjectCount(), live + 1);

        // Share adds a reference of its own, whereas the constructor takes over the one it is
        // given; `first`, `widened` and `shared` make 3.
        auto shared = com::Ref<Sink>::Share(first.get());
        EXPECT_EQ(Refs(first.get()), 3u);
        // The raw pointer now owns that reference, so it needs the explicit Release below.
        Sink* detached = shared.Detach();
        EXPECT_FALSE(shared);
        EXPECT_EQ(Refs(first.get()), 3u) << "Detach hands the reference over";
        detached->Release();

        widened.Reset();
        // Resetting an empty Ref must release nothing, or the count would fall below the 1 that
        // `first` holds.
        widened.Reset();
        EXPECT_EQ(Refs(first.get()), 1u);
        EXPECT_FALSE(com::Ref<Sink>::Share(nullptr));
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

TEST(Ref, OutSlotTakesAQueriedInterface) {
    const long live = com::LiveObjectCount();
    {
        com::Ref<Sink> sink(Sink::Create());
        com::Ref<IDispatch> dispatch;
        // The query's own reference lands in `dispatch` without a further AddRef, so the count is
        // 2, not 3.
        ASSERT_EQ(sink->QueryInterface(IDispatch::iid, dispatch.OutVoid()), S_OK);
        EXPECT_EQ(Refs(sink.get()), 2u);
        com::Ref<IClassFactory> none;
        EXPECT_EQ(sink->QueryInterface(IClassFactory::iid, none.OutVoid()), E_NOINTERFACE);
        EXPECT_FALSE(none);
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

}  // namespace
