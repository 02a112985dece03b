// Speaking through the real helper into WAV files: the queue's order and what each request
// keeps, empty requests, purging, events, a helper that dies, hostile texts, destruction.

#include "VoiceFixture.h"
#include "platform/speechsvc/SpeechService.h"
#include "tests/support/SynthClient.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <thread>

namespace {

using namespace fixture;
using namespace Speechlib_tlb;
using Clock = std::chrono::steady_clock;

// The two voices also differ in sample rate, 16000 Hz here and 22050 Hz for the Chinese one, so a
// request spoken by the wrong voice shows in its file.
constexpr std::u16string_view kMary = u"Microsoft Mary";
constexpr std::u16string_view kChinese = u"Microsoft Simplified Chinese";

// One request as Queue submits it: voice and rate are set on the voice object just before the text
// is spoken.
struct Said {
    std::u16string_view voice;
    LONG rate;
    std::u16string text;
};

// The number counts files written, not streams: a request purged before it starts uses up a stream
// number but no file number.
std::string FileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "stream-%04d.wav", number);
    return name;
}

std::u16string Repeat(std::u16string_view piece, int times) {
    std::u16string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The service and its helpers say on stderr why a request was not spoken whole, or was read
// without the word table: a line there explains samples that differ, so a scope that compares
// samples expects none.
class NothingLogged {
public:
    NothingLogged() { testing::internal::CaptureStderr(); }
    ~NothingLogged() { EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); }
    NothingLogged(const NothingLogged&) = delete;
    NothingLogged& operator=(const NothingLogged&) = delete;
};

class SpeakTest : public ServiceTest {
protected:
    // A voice object writing into `dir`.
    Ref<ISpeechVoice> NewVoice(const TempDir& dir) {
        // The setting object ends when this function returns. Alone makes a second voice with
        // another directory while a test's first voice is still in use, so each voice must keep
        // the directory it was created with.
        Setting audio("FAYIN_AUDIO", "wav:" + dir.path().string());
        Ref<ISpeechVoice> voice;
        // ASSERT_EQ returns without a value, so a function that returns a voice can only use
        // EXPECT_EQ.
        EXPECT_EQ(CreateVoice(voice), S_OK);
        return voice;
    }

    // With SVSFlagsAsync this returns once the request is queued; without it, Speak waits until
    // the request is done. The Text object ends with this call, so a queued request cannot depend
    // on it. A failed ASSERT leaves only this helper, not the test that called it.
    void Queue(ISpeechVoice& voice, const Said& said, LONG flags, LONG* stream = nullptr) {
        ASSERT_TRUE(SelectVoice(voice, said.voice));
        ASSERT_EQ(voice.put_Rate(said.rate), S_OK);
        Text text(said.text);
        ASSERT_EQ(voice.Speak(text.get(), SpeechVoiceSpeakFlags(flags), stream), S_OK);
    }

    // What a fresh voice object, and so a fresh helper, makes of one request alone.
    Wav Alone(const Said& said) {
        // The directory is declared before the voice, so the voice is released first and the
        // directory outlives it. SVSFDefault waits, so the file is finished when it is read.
        TempDir dir;
        auto voice = NewVoice(dir);
        Queue(*voice, said, SVSFDefault);
        return ReadWav(dir / FileName(1));
    }

    // Waits until the request's file holds more than `bytes` of sound after its header; by
    // default half a second of flite's, so that the request is well under way.
    static bool WaitForSound(const std::filesystem::path& file, std::uintmax_t bytes = 16000) {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::error_code error;
        while (Clock::now() < deadline) {
            if (std::filesystem::file_size(file, error) > 44 + bytes && !error)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(SpeakTest, QueuedRequestsAreSpokenInOrderEachWithItsOwnVoiceAndRate) {
    const Said requests[] = {
        {kMary, -2, u"Hello there, this is the first request."},
        {kChinese, -2, u"新注音输入法 Microsoft"},
        {kMary, 5, u"And a quick third one."},
    };
    const NothingLogged quiet;
    TempDir dir;
    auto voice = NewVoice(dir);
    EventLog events;
    ASSERT_TRUE(events.Advise(*voice));
    for (LONG i = 0; i < 3; ++i) {
        LONG stream = 0;
        Queue(*voice, requests[i], SVSFlagsAsync, &stream);
        EXPECT_EQ(stream, i + 1);
    }
    // Changing the voice object after queuing touches no queued request.
    ASSERT_EQ(voice->put_Rate(10), S_OK);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(voice->WaitUntilDone(60000, &done), S_OK);
    ASSERT_EQ(done, VARIANT_TRUE);

    std::vector<Wav> alone;
    for (const Said& said : requests)
        alone.push_back(Alone(said));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i + 1);
        const Wav queued = ReadWav(dir / FileName(i + 1));
        ASSERT_TRUE(queued.valid);
        EXPECT_EQ(queued.channels, 1);
        EXPECT_EQ(queued.bits, 16);
        EXPECT_EQ(queued.rate, requests[i].voice == kMary ? 16000u : 22050u);
        EXPECT_EQ(queued.rate, alone[i].rate);
        ASSERT_GT(alone[i].samples.size(), 0u);
        // Each engine's first request in the helper, or flite's, whose noise is reseeded per request.
        EXPECT_TRUE(queued.samples == alone[i].samples)
            << queued.samples.size() << " samples, alone " << alone[i].samples.size();
    }
    EXPECT_FALSE(std::filesystem::exists(dir / FileName(4)));
    const std::vector<std::pair<DISPID, LONG>> expected = {
        {DISPID_SVEStreamStart, 1}, {DISPID_SVEStreamEnd, 1},   {DISPID_SVEStreamStart, 2},
        {DISPID_SVEStreamEnd, 2},   {DISPID_SVEStreamStart, 3}, {DISPID_SVEStreamEnd, 3}};
    EXPECT_EQ(events.Events(), expected);
}

// The first request of a fresh helper holds exactly the engine's own samples, as its
// command-line program writes them at the same rate.
TEST_F(SpeakTest, FileHoldsExactlyWhatTheEngineMakes) {
    const NothingLogged quiet;
    const struct {
        Said said;
        synth::Engine engine;
        const char* programVoice;
        const char* text;  // the same text in UTF-8
        std::uint32_t sampleRate;
    } cases[] = {
        {{kChinese, -2, u"新注音输入法 Microsoft"},
         synth::Engine::kEspeakNg,
         "cmn-latn-pinyin",
         "新注音输入法 Microsoft",
         22050},
        {{kMary, -1, u"Hello there."}, synth::Engine::kFlite, "cmu_us_slt", "Hello there.", 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::vector<std::int16_t> engine =
            synth::test::programSamples(c.engine, c.programVoice, c.said.rate, c.text);
        const Wav ours = Alone(c.said);
        ASSERT_TRUE(ours.valid);
        EXPECT_EQ(ours.rate, c.sampleRate);
        ASSERT_GT(engine.size(), 0u);
        EXPECT_TRUE(ours.samples == engine) << ours.samples.size() << " samples, engine " << engine.size();
    }
}

TEST_F(SpeakTest, EmptyRequestsStillGiveTheirStreamAndFile) {
    TempDir dir;
    auto voice = NewVoice(dir);
    LONG stream = 0;
    // No voice has been selected yet, so this also shows that the default voice writes at 16000
    // Hz.
    ASSERT_EQ(voice->Speak(nullptr, SVSFDefault, &stream), S_OK);
    EXPECT_EQ(stream, 1);
    Text empty(u"");
    ASSERT_TRUE(SelectVoice(*voice, kChinese));
    ASSERT_EQ(voice->Speak(empty.get(), SVSFDefault, &stream), S_OK);
    EXPECT_EQ(stream, 2);
    // Even without samples the header carries the rate of the voice that was asked to speak.
    const std::uint32_t rates[] = {16000, 22050};
    for (int i = 0; i < 2; ++i) {
        const Wav wav = ReadWav(dir / FileName(i + 1));
        EXPECT_TRUE(wav.valid) << i;
        EXPECT_EQ(wav.rate, rates[i]);
        EXPECT_TRUE(wav.samples.empty());
    }
}

TEST_F(SpeakTest, PurgeStopsWhatIsSpeakingAndDropsWhatIsQueued) {
    TempDir dir;
    auto voice = NewVoice(dir);
    EventLog events;
    ASSERT_TRUE(events.Advise(*voice));
    const std::u16string longText = Repeat(u"This sentence is spoken many times over. ", 400);
    Queue(*voice, {kMary, 0, longText}, SVSFlagsAsync);
    Queue(*voice, {kMary, 0, longText}, SVSFlagsAsync);
    // The first request must be sounding before the purge, so that the purge meets one request in
    // progress and one still waiting.
    ASSERT_TRUE(WaitForSound(dir / FileName(1)));
    VARIANT_BOOL done = VARIANT_TRUE;
    // A timeout of 0 only asks. `done` starts as true, so the false must come from the call.
    ASSERT_EQ(voice->WaitUntilDone(0, &done), S_OK);
    EXPECT_EQ(done, VARIANT_FALSE);
    LONG stream = 0;
    Queue(*voice, {kMary, 0, u"Stop."}, SVSFPurgeBeforeSpeak, &stream);  // waits: no async flag
    // Stream numbers are given out on queuing, so the dropped request keeps number 2.
    EXPECT_EQ(stream, 3);

    const Wav cut = ReadWav(dir / FileName(1));
    EXPECT_TRUE(cut.valid);
    // 120 seconds at 16000 Hz, 1,920,000 samples.
    EXPECT_LT(cut.samples.size(), 16000u * 120);  // the whole text runs for many minutes
    const Wav last = ReadWav(dir / FileName(2));  // the dropped request wrote no file
    EXPECT_TRUE(last.valid);
    EXPECT_TRUE(last.samples == Alone({kMary, 0, u"Stop."}).samples);
    EXPECT_FALSE(std::filesystem::exists(dir / FileName(3)));
    // The stream that was cut still gets its end event; the one dropped from the queue gets
    // neither a start nor an end.
    const std::vector<std::pair<DISPID, LONG>> expected = {{DISPID_SVEStreamStart, 1},
                                                           {DISPID_SVEStreamEnd, 1},
                                                           {DISPID_SVEStreamStart, 3},
                                                           {DISPID_SVEStreamEnd, 3}};
    EXPECT_EQ(events.Events(), expected);
}

TEST_F(SpeakTest, KilledHelperEndsOnlyTheRequestInProgress) {
    TempDir dir;
    auto voice = NewVoice(dir);
    Queue(*voice, {kMary, 0, Repeat(u"The helper dies while saying this. ", 300)}, SVSFlagsAsync);
    ASSERT_TRUE(WaitForSound(dir / FileName(1)));
    const auto helpers = HelperPids();
    ASSERT_EQ(helpers.size(), 1u);
    // SIGKILL cannot be caught, so the helper gets no chance to finish anything; the file must be
    // valid all the same.
    kill(helpers[0], SIGKILL);
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(voice->WaitUntilDone(20000, &done), S_OK);
    ASSERT_EQ(done, VARIANT_TRUE);
    const Wav cut = ReadWav(dir / FileName(1));
    EXPECT_TRUE(cut.valid);
    EXPECT_GT(cut.samples.size(), 0u);  // what was spoken so far is kept

    const Said next{kChinese, 0, u"新注音输入法"};
    Queue(*voice, next, SVSFDefault);
    const Wav after = ReadWav(dir / FileName(2));
    EXPECT_TRUE(after.valid);
    EXPECT_TRUE(after.samples == Alone(next).samples);  // a fresh helper's first request
    // The voice made inside Alone is gone by now, so the one helper counted belongs to `voice`.
    const auto now = HelperPids();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], helpers[0]);

    // A helper that dies while idle costs nothing: the next request goes to a fresh one.
    kill(now[0], SIGKILL);
    // Nothing waits for the killed process to go, so this request may arrive before its death has
    // been noticed. It still gets the next file number, 3.
    Queue(*voice, next, SVSFDefault);
    EXPECT_EQ(ReadWav(dir / FileName(3)).samples.size(), after.samples.size());
}

TEST_F(SpeakTest, HostileTextsCostAtMostTheirOwnRequest) {
    // The explicit length of 12 keeps the text after the embedded null, where a plain literal
    // would end. The literals with \x01 are split because a hex escape would take in the digits
    // that follow it.
    const std::u16string hostile[] = {
        Repeat(u"e.g. ", 43),
        Repeat(u"s'", 68),
        Repeat(u"a . ", 85),
        std::u16string(u"before\0after", 12),
        u"\xD800 lone \xDC00 halves",
        u"\x01"
        u"12345S \x01"
        u"99A plain",
        u"１２３ ＡＢＣ",
        u"<speak>not <b>markup</b></speak>",
    };
    TempDir dir;
    auto voice = NewVoice(dir);
    int file = 0;
    for (const auto& voiceName : {kChinese, kMary}) {
        for (const auto& text : hostile) {
            SCOPED_TRACE(std::string(text.begin(), text.end()));
            Queue(*voice, {voiceName, 0, text}, SVSFDefault);
            // A hostile text need only leave a valid file, perhaps with no sound, but the plain
            // request after it must be heard. Each text takes two file numbers, 1 and 2, then 3
            // and 4, so the count stays in step only if no request loses its file.
            EXPECT_TRUE(ReadWav(dir / FileName(++file)).valid);
            Queue(*voice, {voiceName, 0, u"Still here."}, SVSFDefault);
            EXPECT_GT(ReadWav(dir / FileName(++file)).samples.size(), 0u);
        }
    }
}

TEST_F(SpeakTest, MissingDirectoryRefusesSpeakSayingWhy) {
    TempDir dir;
    const std::string gone = (dir / "gone").string();
    Setting audio("FAYIN_AUDIO", "wav:" + gone);
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    Text text(u"hello");
    // Starts at 5 so that the zero below must have been written by the failing Speak.
    LONG stream = 5;
    const HRESULT status = voice->Speak(text.get(), SVSFlagsAsync, &stream);
    // The status also leads to a text of its own, so it is compared by kind and not as a whole
    // value.
    EXPECT_EQ(speechsvc::StatusKind(status), speechsvc::SPERR_NO_AUDIO_OUTPUT);
    EXPECT_EQ(stream, 0);
    const std::string why = SystemText(status);
    // rfind from position 0 can only match at the start, so this asks whether the message begins
    // with that sentence.
    EXPECT_EQ(why.rfind("No sound output is available. ", 0), 0u) << why;
    EXPECT_NE(why.find(gone), std::string::npos) << why;
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(voice->WaitUntilDone(0, &done), S_OK);
    EXPECT_EQ(done, VARIANT_TRUE);  // nothing was queued
}

// An event sink that drops the last reference of its voice when the first stream ends.
struct Releaser final : com::ComObject<Releaser, IVoiceEvents> {
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override {
        if (id == DISPID_SVEStreamEnd && voice) {
            // The pointer is cleared before Release, so a later stream end cannot release the
            // voice a second time.
            std::exchange(voice, nullptr)->Release();
            released = true;
        }
        return S_OK;
    }
    // A plain pointer that owns one reference, added by the test and given up in Invoke.
    ISpeechVoice* voice = nullptr;
    // Set on the service's thread after Release has returned, and polled by the test's thread.
    std::atomic<bool> released = false;
};

// The last reference may go in an event sink, on the service's own thread.
TEST_F(SpeakTest, VoiceReleasedByItsOwnEventSinkGoesAwayCleanly) {
    TempDir dir;
    auto voice = NewVoice(dir);
    Ref<Releaser> sink(new Releaser);
    Ref<IConnectionPointContainer> container;
    ASSERT_EQ(
        voice->QueryInterface(IConnectionPointContainer::iid, reinterpret_cast<void**>(container.Out())),
        S_OK);
    Ref<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(DIID__ISpeechVoiceEvents, point.Out()), S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IVoiceEvents*>(sink.get()), &cookie), S_OK);
    // QueryInterface added a reference to the voice; while the container held it, the sink's could
    // not be the last.
    container.Reset();
    // The sink gets its pointer and reference before anything is queued, so no event can find it
    // half set up.
    sink->voice = voice.get();
    sink->voice->AddRef();
    Queue(*voice, {kMary, 0, Repeat(u"Goodbye, and thanks for all the fish. ", 20)}, SVSFlagsAsync);
    Queue(*voice, {kMary, 0, u"Never heard."}, SVSFlagsAsync);
    voice.Reset();  // long before the first request ends: the sink's reference is the last
    // Both waits below share these 20 seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!sink->released && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(sink->released);
    // The worker finishes by itself and takes its helper with it.
    while (!HelperPids().empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(HelperPids().empty());
    EXPECT_TRUE(ReadWav(dir / FileName(1)).valid);
    // The second request was still waiting when the voice went, so it is dropped without a file.
    EXPECT_FALSE(std::filesystem::exists(dir / FileName(2)));
}

TEST_F(SpeakTest, DestroyingWhileSpeakingOneMegabyteReturnsPromptly) {
    TempDir dir;
    auto voice = NewVoice(dir);
    std::u16string megabyte = Repeat(u"A long text, read aloud without end. ", 1 << 20 >> 5);
    megabyte.resize(1 << 20);
    const auto queued = Clock::now();
    Queue(*voice, {kMary, 0, megabyte}, SVSFlagsAsync);
    const auto returned = Clock::now();
    ASSERT_TRUE(WaitForSound(dir / FileName(1), 0));
    const auto sounding = Clock::now();
    const auto start = Clock::now();
    voice.Reset();
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("[ figures  ] 1 MB: Speak returned after %.2f ms, first samples in the file after %.1f ms, "
                "destroyed in %.1f ms\n",
                std::chrono::duration<double, std::milli>(returned - queued).count(),
                std::chrono::duration<double, std::milli>(sounding - queued).count(), elapsed);
    EXPECT_LT(elapsed, 2000.0);
    EXPECT_TRUE(HelperPids().empty());
    EXPECT_TRUE(ReadWav(dir / FileName(1)).valid);
}

}  // namespace
