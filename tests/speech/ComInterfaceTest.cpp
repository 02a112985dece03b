// The counted reference: one reference per holder, released when dropped or replaced, and
// the assertion on every use of an empty one.

#include "speech/ComInterface.h"

#include "tests/speech/BindingTest.h"
#include "tests/speech/QuestionBoxes.h"

namespace {

struct Plain final : com::ComObject<Plain, IUnknown> {};

ULONG Refs(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

using ComInterface = fixture::BindingTest;

TEST_F(ComInterface, CopiesCountAndDropsRelease) {
    auto* object = new Plain;
    {
        TComInterface<IUnknown> first(object);
        EXPECT_EQ(Refs(object), 1u);
        {
            TComInterface<IUnknown> copy(first);
            EXPECT_EQ(Refs(object), 2u);
            TComInterface<IUnknown> assigned;
            assigned = copy;
            EXPECT_EQ(Refs(object), 3u);
            assigned = assigned;
            EXPECT_EQ(Refs(object), 3u);
            assigned = TComInterface<IUnknown>(new Plain);  // replacing releases the old one
            EXPECT_EQ(Refs(object), 2u);
        }
        EXPECT_EQ(Refs(object), 1u);
        TComInterface<IUnknown> moved(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(Refs(object), 1u);
        *moved.Out() = nullptr;  // the out-parameter slot releases what was held first
        EXPECT_FALSE(moved);
    }
    // The fixture's live count shows that both objects are gone.
}

TEST_F(ComInterface, EachUseOfAnEmptyReferenceAsserts) {
    fixture::QuestionBoxes boxes;
    TComInterface<IUnknown> empty;
    EXPECT_EQ(empty.Use(), nullptr);
    EXPECT_EQ(empty.Use(), nullptr);
    TComInterface<IUnknown> held(new Plain);
    EXPECT_NE(held.Use(), nullptr);
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].caption, "_ASSERTE: ");
    EXPECT_EQ(boxes.Shown()[0].text.rfind("intf != 0 @ speech/ComInterface.h/", 0), 0u);
}

}  // namespace
