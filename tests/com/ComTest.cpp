/*
 * Drives class registration and creation, reference counting, per-thread initialisation, the
 * running object table, strings and variants through their public calls. The sinks and factories
 * of the fixtures are the objects that pass through them. Leak checks compare
 * com::LiveObjectCount() with a reading taken at the start of the same test, so an object left
 * behind shows as a higher number. Registrations are seen by the whole process while
 * initialisation belongs to one thread: a thread that creates objects needs its own Apartment, and
 * a Registration has to outlive the creations that rely on it.
 */
#include "Fixtures.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace comtest;

namespace {

// Wider than the CLSCTX_INPROC_SERVER given at registration; the tests expect a class to be found
// when the two flag sets merely overlap.
constexpr DWORD kContext = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER;
// Differs from kClass in the last byte alone (0x99 against 0x66), so a lookup that compared only
// part of the id would confuse the two.
constexpr CLSID kOtherClass{0x0F0F0F0F, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x99}};
constexpr IID kMissing{0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// Registers a factory for the length of a scope, dropping the test's own reference at once so
// that the registry's is the only one.
struct Registration {
    explicit Registration(IClassFactory* factory, REFCLSID clsid = kClass) {
        EXPECT_EQ(CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        factory->Release();
    }
    ~Registration() {
        // Zero means that no registration was made, so there is nothing to revoke.
        if (cookie)
            CoRevokeClassObject(cookie);
    }
    DWORD cookie = 0;
};

// Non-null and never dereferenced: an output that a failing call left untouched can be told from
// one it set to null.
void* const kGarbage = reinterpret_cast<void*>(0x1);

TEST(ClassRegistry, EveryCreationFailureSaysWhyAndClearsTheOutput) {
    const long live = com::LiveObjectCount();
    Apartment apartment;
    Registration good(SinkFactory::Create());
    Registration failing(SinkFactory::Create(E_OUTOFMEMORY), kOtherClass);
    // Exists only to be passed as the outer object; it counts as live until its Release below.
    Sink* outer = Sink::Create();

    struct Case {
        const char* name;
        CLSID clsid;
        IUnknown* outer;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"unknown class", GUID_NULL, nullptr, IUnknown::iid, REGDB_E_CLASSNOTREG},
        {"aggregation asked for", kClass, outer, IUnknown::iid, CLASS_E_NOAGGREGATION},
        {"interface the object lacks", kClass, nullptr, kMissing, E_NOINTERFACE},
        {"factory's own failure passes through", kOtherClass, nullptr, IUnknown::iid, E_OUTOFMEMORY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* object = kGarbage;
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, kContext, c.iid, &object), c.expected);
        // SinkFactory returns CLASS_E_NOAGGREGATION without writing its output, so in that case
        // the null has to come from CoCreateInstance itself.
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(CoCreateInstance(kClass, nullptr, kContext, IUnknown::iid, nullptr), E_POINTER);

    // The new thread opens no apartment, so creation has to fail here although kClass is
    // registered and the parent thread is initialised.
    std::thread([] {
        void* object = kGarbage;
        EXPECT_EQ(CoCreateInstance(kClass, nullptr, kContext, IUnknown::iid, &object), CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    }).join();

    outer->Release();
    // Also covers the kMissing case, where the factory does make a Sink and must destroy it again
    // when QueryInterface refuses the interface.
    EXPECT_EQ(com::LiveObjectCount(), live + 2) << "only the two registered factories remain";
}

TEST(ClassRegistry, NewestRegistrationWinsAndRevokingRestoresThePrevious) {
    Apartment apartment;
    SinkFactory* first = SinkFactory::Create();
    SinkFactory* second = SinkFactory::Create();
    // Keeps the factory alive after its Registration ends, so that `made` can still be read. The
    // count goes 1 on creation, 2 here, 3 when registered, 2 after the Registration drops one, 1
    // after revoking and 0 at the final Release.
    first->AddRef();
    second->AddRef();
    auto create = [] {
        IUnknown* object = nullptr;
        const HRESULT hr =
            CoCreateInstance(kClass, nullptr, kContext, IUnknown::iid, reinterpret_cast<void**>(&object));
        if (object)
            object->Release();
        return hr;
    };
    // The counter runs on across tests in one process, so only the difference is checked.
    const ULONG createdBefore = com::CreatedInstanceCount(kClass);
    {
        Registration original(first);
        ASSERT_EQ(create(), S_OK);
        {
            Registration replacement(second);
            ASSERT_EQ(create(), S_OK);
            ASSERT_EQ(create(), S_OK);
        }
        ASSERT_EQ(create(), S_OK);
    }
    EXPECT_EQ(create(), REGDB_E_CLASSNOTREG);
    // One creation before the replacement and one after it is revoked; the two in between went to
    // `second`, which makes four in total.
    EXPECT_EQ(first->made, 2);
    EXPECT_EQ(second->made, 2);
    EXPECT_EQ(com::CreatedInstanceCount(kClass), createdBefore + 4) << "failed creations are not counted";
    EXPECT_EQ(CoRevokeClassObject(0xFFFF), E_INVALIDARG);
    EXPECT_EQ(first->Release(), 0u) << "revoking releases the registry's reference";
    EXPECT_EQ(second->Release(), 0u);
}

TEST(ClassRegistry, CreatesFromManyThreadsWhileAnotherRegistersAndRevokes) {
    Registration stable(SinkFactory::Create());
    std::atomic<bool> stop{false};
    // Churns a different class, so the registry keeps changing while lookups of kClass should
    // succeed every time.
    std::thread churn([&] {
        while (!stop) {
            Registration other(SinkFactory::Create(), kOtherClass);
        }
    });
    std::vector<std::thread> creators;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        creators.emplace_back([&] {
            Apartment apartment;
            for (int i = 0; i < 2000; ++i) {
                IEvents* object = nullptr;
                if (FAILED(CoCreateInstance(kClass, nullptr, kContext, IEvents::iid,
                                            reinterpret_cast<void**>(&object))))
                    ++failures;
                else
                    object->Release();
            }
        });
    }
    for (auto& t : creators)
        t.join();
    // Set only after the creators have finished, so that registering and revoking overlaps their
    // whole run of 4 x 2000 creations.
    stop = true;
    churn.join();
    EXPECT_EQ(failures, 0);
}

TEST(ComObject, CountsReferencesAndAnswersForTheInterfaceChain) {
    const long live = com::LiveObjectCount();
    Sink* sink = Sink::Create();
    EXPECT_EQ(com::LiveObjectCount(), live + 1);

    IUnknown* unknown = nullptr;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(sink->QueryInterface(IUnknown::iid, reinterpret_cast<void**>(&unknown)), S_OK);
    ASSERT_EQ(sink->QueryInterface(IDispatch::iid, reinterpret_cast<void**>(&dispatch)), S_OK);
    // Sink inherits IUnknown through IEvents, and the pointer handed out for IUnknown must be that
    // same address, since COM clients compare IUnknown pointers to tell objects apart.
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(static_cast<IEvents*>(sink)));
    void* none = kGarbage;
    EXPECT_EQ(sink->QueryInterface(IClassFactory::iid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(sink->QueryInterface(IUnknown::iid, nullptr), E_POINTER);

    // Creation and two successful queries make three references; the refused queries must add
    // none, or these counts would be off.
    EXPECT_EQ(unknown->Release(), 2u);
    EXPECT_EQ(dispatch->Release(), 1u);
    EXPECT_EQ(sink->Release(), 0u);
    EXPECT_EQ(com::LiveObjectCount(), live);
}

TEST(ComObject, CountsStayExactUnderConcurrentAddRefAndRelease) {
    const long live = com::LiveObjectCount();
    Sink* sink = Sink::Create();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([sink] {
            // Each pair sits on top of the creator's reference, so the count never falls below 1
            // while the threads run. A lost update would destroy the sink early or leave the last
            // Release above 0.
            for (int i = 0; i < 10000; ++i) {
                sink->AddRef();
                sink->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(sink->Release(), 0u);
    EXPECT_EQ(com::LiveObjectCount(), live);
}

TEST(Apartment, NestsPerThreadAndEndsWithTheLastUninitialize) {
    // GUID_NULL is not registered, so creation fails either way; the status tells whether the
    // thread is initialised, and no object has to be cleaned up.
    auto canCreate = [] {
        void* object = nullptr;
        return CoCreateInstance(GUID_NULL, nullptr, kContext, IUnknown::iid, &object) != CO_E_NOTINITIALIZED;
    };
    EXPECT_FALSE(canCreate());
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still opens a second level, which needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    std::thread([&] {
        EXPECT_FALSE(canCreate()) << "another thread is outside the apartment";
        EXPECT_EQ(CoInitialize(nullptr), S_OK) << "each thread has its own first call";
        CoUninitialize();
    }).join();
    CoUninitialize();
    EXPECT_TRUE(canCreate()) << "one level is still open";
    CoUninitialize();
    EXPECT_FALSE(canCreate());
    CoUninitialize();  // unbalanced: no effect
    // S_OK rather than S_FALSE shows that the thread is back at its first level, and the single
    // CoUninitialize after it must be enough to close it.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
    // The argument is reserved and must be null; a refused call opens no level, as the next check
    // confirms.
    EXPECT_EQ(CoInitialize(kGarbage), E_INVALIDARG);
    EXPECT_FALSE(canCreate());
}

TEST(RunningObjectTable, RegisterFindAndRevoke) {
    const long live = com::LiveObjectCount();
    IUnknown* found = static_cast<IUnknown*>(kGarbage);
    EXPECT_EQ(GetActiveObject(kClass, nullptr, &found), MK_E_UNAVAILABLE);
    EXPECT_EQ(found, nullptr);

    Sink* older = Sink::Create();
    Sink* newer = Sink::Create();
    DWORD olderCookie = 0, newerCookie = 0;
    // A strong registration holds a reference of its own, so both sinks outlive the releases
    // below.
    ASSERT_EQ(RegisterActiveObject(older, kClass, ACTIVEOBJECT_STRONG, &olderCookie), S_OK);
    ASSERT_EQ(RegisterActiveObject(newer, kClass, ACTIVEOBJECT_STRONG, &newerCookie), S_OK);
    EXPECT_NE(olderCookie, newerCookie);
    older->Release();
    newer->Release();

    ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
    EXPECT_EQ(found, static_cast<IUnknown*>(newer));
    // A successful lookup hands the caller a reference; keeping it would upset the live count at
    // the end.
    found->Release();
    EXPECT_EQ(GetActiveObject(kOtherClass, nullptr, &found), MK_E_UNAVAILABLE);

    EXPECT_EQ(RevokeActiveObject(newerCookie, nullptr), S_OK);
    // The older entry was hidden, not replaced, and answers again once the newer one is revoked.
    ASSERT_EQ(GetActiveObject(kClass, nullptr, &found), S_OK);
    EXPECT_EQ(found, static_cast<IUnknown*>(older));
    found->Release();
    EXPECT_EQ(RevokeActiveObject(olderCookie, nullptr), S_OK);
    EXPECT_EQ(RevokeActiveObject(olderCookie, nullptr), E_INVALIDARG);
    EXPECT_EQ(GetActiveObject(kClass, nullptr, &found), MK_E_UNAVAILABLE);
    EXPECT_EQ(com::LiveObjectCount(), live) << "revoking released the table's references";
}

TEST(Bstr, LengthCountsEmbeddedNuls) {
    struct Case {
        std::u16string text;
        UINT length;
    };
    // The explicit lengths matter: built from the bare literal, the string would stop at the first
    // NUL, giving 1 instead of 3 for "a\0b".
    const Case cases[] = {
        {u"", 0}, {u"abc", 3}, {std::u16string(u"a\0b", 3), 3}, {std::u16string(u"\0\0", 2), 2}};
    for (const Case& c : cases) {
        BSTR b = SysAllocStringLen(c.text.data(), UINT(c.text.size()));
        // Holds for the empty text too: a zero-length string is still an allocation to be freed,
        // unlike a null BSTR.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(SysStringLen(b), c.length);
        EXPECT_EQ(std::u16string(b, SysStringLen(b)), c.text);
        EXPECT_EQ(b[c.length], u'\0') << "terminated after the counted units";
        SysFreeString(b);
    }
    // Without a length the text ends at the first NUL, so only "a" is copied.
    BSTR upToNul = SysAllocString(u"a\0b");
    EXPECT_EQ(SysStringLen(upToNul), 1u);
    SysFreeString(upToNul);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
}

TEST(Variant, ClearReleasesWhatItOwns) {
    const long live = com::LiveObjectCount();
    VARIANT v;
    VariantInit(&v);
    // The tag selects which union member VariantClear releases, so it has to match the pointer
    // stored next.
    v.vt = VT_DISPATCH;
    // The variant takes over the creation reference without an AddRef, so clearing it destroys the
    // sink.
    v.pdispVal = Sink::Create();
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(u"text");
    EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer build would report the string otherwise
    EXPECT_EQ(com::LiveObjectCount(), live);
}

}  // namespace
