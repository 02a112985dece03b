// The voice object's automation interface: tokens and collections, the rate and volume
// ranges, refused arguments, and creation failures, also those the service did not foresee
// (no thread, no memory). Nothing here needs sound.

#include "VoiceFixture.h"
#include "platform/speechsvc/SpeechService.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace fixture;
using speechsvc::StatusKind;

// Gives each test a new voice of its own. The audio setting is a member, so it is constructed
// before SetUp creates the voice and lasts until after TearDown.
class VoiceTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_EQ(CreateVoice(voice_), S_OK);
    }
    void TearDown() override {
        // The voice has to go before the base class calls CoUninitialize; left to the member's
        // destructor, it would be released after COM is shut down.
        voice_.Reset();
        ServiceTest::TearDown();
    }
    Setting audio_{"FAYIN_AUDIO", "none"};
    Ref<ISpeechVoice> voice_;
};

TEST_F(VoiceTest, CollectionListsTheCatalogueInOrderAndIsNewEachTime) {
    Ref<ISpeechObjectTokens> first, second;
    Text empty(u"");
    ASSERT_EQ(voice_->GetVoices(nullptr, nullptr, first.Out()), S_OK);  // nullptr reads as ""
    ASSERT_EQ(voice_->GetVoices(empty.get(), empty.get(), second.Out()), S_OK);
    // Both collections are still held here, so different addresses do mean two objects.
    EXPECT_NE(first.get(), second.get());
    LONG count = 0;
    ASSERT_EQ(first->get_Count(&count), S_OK);
    ASSERT_EQ(count, 2);
    const std::u16string expected[] = {u"Microsoft Mary", u"Microsoft Simplified Chinese"};
    std::vector<std::u16string> ids;
    // The order is part of the check: item i must carry the description expected[i], and the ids
    // are kept to compare with the voice in force below.
    for (LONG i = 0; i < count; ++i) {
        Ref<ISpeechObjectToken> token;
        Text description, id;
        ASSERT_EQ(first->Item(i, token.Out()), S_OK);
        ASSERT_EQ(token->GetDescription(0, description.Out()), S_OK);
        EXPECT_EQ(description.Str(), expected[i]);
        ASSERT_EQ(token->get_Id(id.Out()), S_OK);
        EXPECT_FALSE(id.Str().empty());
        ids.push_back(id.Str());
    }
    EXPECT_NE(ids[0], ids[1]);
    // The voice in force is the same token as the first of the collection.
    Ref<ISpeechObjectToken> current;
    Text id;
    ASSERT_EQ(voice_->get_Voice(current.Out()), S_OK);
    ASSERT_EQ(current->get_Id(id.Out()), S_OK);
    EXPECT_EQ(id.Str(), ids[0]);
}

TEST_F(VoiceTest, ItemOutsideTheCollectionIsRefused) {
    Ref<ISpeechObjectTokens> tokens;
    ASSERT_EQ(voice_->GetVoices(nullptr, nullptr, tokens.Out()), S_OK);
    // The catalogue has two entries, so 2 is the first index past the end; -1 and the greatest
    // LONG test the far sides.
    for (LONG index : {-1, 2, 0x7FFFFFFF}) {
        // A junk value that is not null shows that Item itself clears the pointer on failure. It
        // is a raw pointer because a Ref would try to release the junk.
        ISpeechObjectToken* token = reinterpret_cast<ISpeechObjectToken*>(0x1);
        EXPECT_EQ(tokens->Item(index, &token), E_INVALIDARG) << index;
        EXPECT_EQ(token, nullptr);
    }
}

TEST_F(VoiceTest, AttributeSelectionIsNotOffered) {
    Text attribute(u"Gender=Female");
    // Starts as junk, so the null seen after the first call was written by GetVoices. The two
    // calls pass the attribute in one position each, so each argument is shown to be refused by
    // itself.
    ISpeechObjectTokens* tokens = reinterpret_cast<ISpeechObjectTokens*>(0x1);
    EXPECT_EQ(voice_->GetVoices(attribute.get(), nullptr, &tokens), E_NOTIMPL);
    EXPECT_EQ(tokens, nullptr);
    EXPECT_EQ(voice_->GetVoices(nullptr, attribute.get(), &tokens), E_NOTIMPL);
}

TEST_F(VoiceTest, NewVoiceStartsWithTheFirstEntryAndTakesOnlyOwnTokens) {
    Ref<ISpeechObjectToken> current;
    Text description;
    ASSERT_EQ(voice_->get_Voice(current.Out()), S_OK);
    ASSERT_EQ(current->GetDescription(0, description.Out()), S_OK);
    EXPECT_EQ(description.Str(), u"Microsoft Mary");

    // Moves away from the first entry, so that the check at the end can tell a voice left alone
    // from one put back to the default.
    ASSERT_TRUE(SelectVoice(*voice_, u"Microsoft Simplified Chinese"));
    ASSERT_EQ(voice_->get_Voice(current.Out()), S_OK);
    ASSERT_EQ(current->GetDescription(0, description.Out()), S_OK);
    EXPECT_EQ(description.Str(), u"Microsoft Simplified Chinese");

    // A token that is not the service's own: the voice stays as it was.
    struct Foreign final : com::ComObject<Foreign, ISpeechObjectToken> {
        HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override { return E_NOTIMPL; }
        HRESULT get_Id(BSTR* id) override { return *id = SysAllocString(u"x"), S_OK; }
        HRESULT GetDescription(LONG, BSTR* d) override {
            return *d = SysAllocString(u"Microsoft Mary"), S_OK;
        }
    };
    // Foreign implements the interface and gives the description of a real entry, so a service
    // that matched tokens by description would wrongly take it.
    Ref<ISpeechObjectToken> foreign(new Foreign);
    EXPECT_EQ(voice_->putref_Voice(foreign.get()), E_INVALIDARG);
    EXPECT_EQ(voice_->putref_Voice(nullptr), E_INVALIDARG);
    // Reads the voice back after both refusals: neither the foreign token nor null may have
    // changed the selection made above.
    ASSERT_EQ(voice_->get_Voice(current.Out()), S_OK);
    ASSERT_EQ(current->GetDescription(0, description.Out()), S_OK);
    EXPECT_EQ(description.Str(), u"Microsoft Simplified Chinese");
}

TEST_F(VoiceTest, RateAndVolumeOutsideTheirRangeChangeNothing) {
    // Both ends of each range are accepted and the next value outside is refused: -10 and 10
    // against -11 and 11 for the rate, 0 and 100 against -1 and 101 for the volume. 0x80000000 is
    // the lowest LONG, whose negation does not fit, so a check by absolute value would go wrong on
    // it.
    const struct {
        bool rate;
        LONG value;
        HRESULT status;
    } cases[] = {
        {true, -10, S_OK},
        {true, 10, S_OK},
        {true, -1, S_OK},
        {true, -2, S_OK},
        {true, -11, E_INVALIDARG},
        {true, 11, E_INVALIDARG},
        {true, LONG(0x80000000), E_INVALIDARG},
        {false, 0, S_OK},
        {false, 100, S_OK},
        {false, 57, S_OK},
        {false, -1, E_INVALIDARG},
        {false, 101, E_INVALIDARG},
        {false, 300, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.rate ? "rate " : "volume ") + std::to_string(c.value));
        LONG before = 0, after = 0;
        if (c.rate) {
            // Each case starts from a known value that no row uses, 3 here and 42 for the volume,
            // so a change and a refusal look different afterwards.
            ASSERT_EQ(voice_->put_Rate(3), S_OK);
            EXPECT_EQ(voice_->get_Rate(&before), S_OK);
            EXPECT_EQ(voice_->put_Rate(c.value), c.status);
            EXPECT_EQ(voice_->get_Rate(&after), S_OK);
        } else {
            ASSERT_EQ(voice_->put_Volume(42), S_OK);
            EXPECT_EQ(voice_->get_Volume(&before), S_OK);
            EXPECT_EQ(voice_->put_Volume(c.value), c.status);
            EXPECT_EQ(voice_->get_Volume(&after), S_OK);
        }
        // An accepted value must read back as given, a refused one must leave the earlier value:
        // rate 10 gives 10, rate 11 gives 3.
        EXPECT_EQ(after, c.status == S_OK ? c.value : before);
    }
}

TEST_F(VoiceTest, UnofferedSpeakFlagsAreRefusedAndQueueNothing) {
    using namespace Speechlib_tlb;
    Text text(u"hello");
    // Each flag is tried by itself. -1 sets all the bits, SVSFIsNotXML among them, so an accepted
    // flag does not make up for a refused one.
    for (LONG flags :
         {LONG(SVSFIsFilename), LONG(SVSFIsXML), LONG(SVSFPersistXML), LONG(SVSFNLPSpeakPunc), 0x100, -1}) {
        // Starts at 99 so that the 0 expected below must have been written by Speak.
        LONG stream = 99;
        EXPECT_EQ(voice_->Speak(text.get(), SpeechVoiceSpeakFlags(flags), &stream), E_INVALIDARG) << flags;
        EXPECT_EQ(stream, 0);
    }
    LONG stream = 0;
    ASSERT_EQ(voice_->Speak(text.get(), SVSFIsNotXML, &stream), S_OK);
    EXPECT_EQ(stream, 1);  // the refused ones took no stream number
}

TEST_F(VoiceTest, EventPointIsOfferedForTheVoiceEventsOnly) {
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(
        voice_->QueryInterface(IConnectionPointContainer::iid, reinterpret_cast<void**>(container.Out())),
        S_OK);
    Ref<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(Speechlib_tlb::DIID__ISpeechVoiceEvents, point.Out()), S_OK);
    // Zeroed, so the id compared below must come from the call.
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, Speechlib_tlb::DIID__ISpeechVoiceEvents);
    // IDispatch is the base of the event interface, yet asking for it finds no point: the lookup
    // goes by the exact event id.
    EXPECT_EQ(container->FindConnectionPoint(IDispatch::iid, point.Out()), CONNECT_E_NOCONNECTION);
}

using CreationTest = ServiceTest;

TEST_F(CreationTest, UnusableCatalogueFailsCreationNamingTheFile) {
    TempDir dir;
    const std::string missing = (dir / "missing.conf").string();
    const std::string bad = (dir / "bad.conf").string();
    std::ofstream(bad) << "Mary | en | female | flite | no_such_voice\n";
    const struct {
        std::string path;
        HRESULT kind;
    } cases[] = {{missing, speechsvc::SPERR_VOICES_UNREADABLE}, {bad, speechsvc::SPERR_VOICES_INVALID}};
    for (const auto& c : cases) {
        // Lives for one pass of the loop, so each creation sees the catalogue path of its own
        // case.
        Setting voices("FAYIN_VOICES", c.path);
        Ref<ISpeechVoice> voice;
        const HRESULT status = CreateVoice(voice);
        // The status is compared by its kind; what is particular to this failure, the path of the
        // file, is looked for in its text.
        EXPECT_EQ(StatusKind(status), c.kind);
        EXPECT_FALSE(voice);
        const std::string text = SystemText(status);
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
    }
}

TEST_F(CreationTest, EmptyCatalogueGivesNoVoicesAndSpeakSaysSo) {
    TempDir dir;
    // A catalogue holding nothing but a comment is valid. Creation and the collection succeed, and
    // the lack of a voice shows when one is asked for or has to speak.
    std::ofstream(dir / "empty.conf") << "# nothing installed\n";
    Setting voices("FAYIN_VOICES", (dir / "empty.conf").string());
    Setting audio("FAYIN_AUDIO", "none");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    Ref<ISpeechObjectTokens> tokens;
    ASSERT_EQ(voice->GetVoices(nullptr, nullptr, tokens.Out()), S_OK);
    // Starts at -1 so that a count of 0 must come from the call.
    LONG count = -1;
    ASSERT_EQ(tokens->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    Ref<ISpeechObjectToken> current;
    EXPECT_EQ(StatusKind(voice->get_Voice(current.Out())), speechsvc::SPERR_NO_VOICE);
    Text text(u"hello");
    LONG stream = 0;
    const HRESULT status = voice->Speak(text.get(), Speechlib_tlb::SVSFlagsAsync, &stream);
    EXPECT_EQ(StatusKind(status), speechsvc::SPERR_NO_VOICE);
    EXPECT_NE(SystemText(status).find("No voice is installed."), std::string::npos);
}

TEST_F(CreationTest, UnknownAudioSettingFailsSpeakWithTheReason) {
    Setting audio("FAYIN_AUDIO", "speakers");
    Ref<ISpeechVoice> voice;
    // Creation succeeds with the unknown setting; the refusal comes from Speak, which also has to
    // set the stream number back from 7 to 0.
    ASSERT_EQ(CreateVoice(voice), S_OK);
    Text text(u"hello");
    LONG stream = 7;
    const HRESULT status = voice->Speak(text.get(), Speechlib_tlb::SVSFlagsAsync, &stream);
    EXPECT_EQ(StatusKind(status), speechsvc::SPERR_NO_AUDIO_OUTPUT);
    EXPECT_EQ(stream, 0);
    // The whole text is compared, so a change to the wording or to the list of accepted settings
    // has to be made here too.
    EXPECT_EQ(SystemText(status), "No sound output is available. FAYIN_AUDIO is \"speakers\", which is none "
                                  "of default, none and wav:DIR.");
}

TEST_F(CreationTest, RegistrationIsIdempotentAndServesEveryCreation) {
    // SetUp has registered the service already, so this is a repeat and must still return S_OK.
    EXPECT_EQ(RegisterSpeechService(), S_OK);
    Setting audio("FAYIN_AUDIO", "none");
    // Compared as a difference, because tests run earlier in this process may have created voices
    // too.
    const ULONG before = com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice);
    Ref<ISpeechVoice> a, b;
    ASSERT_EQ(CreateVoice(a), S_OK);
    ASSERT_EQ(CreateVoice(b), S_OK);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice), before + 2);
}

// This process's address space in bytes.
rlim_t AddressSpace() {
    // Linux gives the size in kB: "VmSize: 20480 kB" loses its 7-character label, stoll skips the
    // blanks and stops at the unit, and 20480 * 1024 is 20971520 bytes. Without such a line the
    // result is 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmSize:"))
            return rlim_t(std::stoll(line.substr(7))) * 1024;
    return 0;
}

// No new thread or process for this user; root, for whom the limit does not count, becomes
// nobody first.
void LimitThreads() {
    // The groups go before the user id, since a process that has given up root may no longer
    // change them. Exit code 2 sets a failed preparation apart from the 0 and 1 with which the
    // test reports its result.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        std::_Exit(2);
    // Threads already running go on; the next attempt to start one fails with EAGAIN, whose text
    // the test expects.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0)
        std::_Exit(2);
}

// Little more address space than is in use now.
void LimitMemory() {
    // Leaves 16 MiB of room, 16777216 bytes. The long text of the test takes 60,000,000 bytes, so
    // another copy of it cannot fit.
    const rlim_t bytes = AddressSpace() + (16u << 20);
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        std::_Exit(2);
}

// Each case runs in a child process of its own, where the limit it sets cannot harm the rest.
TEST_F(CreationTest, AFailureTheServiceDidNotForeseeIsAStatusWithAText) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
#endif
    // In this style the child runs the test program afresh instead of going on from a bare fork,
    // which is unreliable once the parent has threads. SetUp and the lines before the death test
    // therefore run again in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Setting audio("FAYIN_AUDIO", "none");
    const struct {
        const char* name;
        std::function<HRESULT()> provoke;
        HRESULT kind;
        const char* text;
    } cases[] = {
        {"no thread for the voice's worker",
         [] {
             // Set before the creation, because the voice starts its worker thread there.
             LimitThreads();
             Ref<ISpeechVoice> voice;
             return CreateVoice(voice);
         },
         E_FAIL, "The speech service failed. It could not create a voice: Resource temporarily unavailable."},
        {"no memory to queue a long text",
         [] {
             Ref<ISpeechVoice> voice;
             // A failed creation returns a status other than the one this case expects, so it is
             // not mistaken for the failure under test.
             if (FAILED(CreateVoice(voice)))
                 return E_UNEXPECTED;
             // Built before the limit is set: two bytes for each of 30,000,000 characters. Under
             // the limit this allocation would fail first and the test would not reach Speak.
             const Text text(std::u16string(30'000'000, u'a'));
             LimitMemory();
             LONG stream = 0;
             return voice->Speak(text.get(), Speechlib_tlb::SVSFlagsAsync, &stream);
         },
         E_OUTOFMEMORY, "There is not enough memory for the speech service. It could not speak the text."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The child prints the status text to stderr, where EXPECT_EXIT matches it as a regular
        // expression, and reports through its exit code whether the kind was right. Both must
        // hold. _Exit ends the child without running destructors, which could need the resources
        // just taken away.
        EXPECT_EXIT(
            {
                const HRESULT status = c.provoke();
                std::fprintf(stderr, "%s\n", SystemText(status).c_str());
                std::_Exit(StatusKind(status) == c.kind ? 0 : 1);
            },
            testing::ExitedWithCode(0), c.text);
    }
}

}  // namespace
