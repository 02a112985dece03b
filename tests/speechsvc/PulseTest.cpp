// Speaking through a real sound server: the private PulseAudio server of desktop-session,
// recorded from its null sink's monitor. Run with `desktop-session --pulse`.

#include "VoiceFixture.h"
#include "platform/speechsvc/SpeechService.h"
#include "tests/support/SoundServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace fixture;
using namespace Speechlib_tlb;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSinkRate = 22050;  // desktop-session's null sink

// Seconds from the first to the last sample louder than a whisper.
double SoundingSeconds(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    constexpr int kLoud = 500;
    size_t first = samples.size(), last = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > kLoud) {
            first = std::min(first, i);
            last = i;
        }
    return first > last ? 0.0 : double(last - first + 1) / rate;
}

// Waits until `done` holds or `limit` passes; true if it holds.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Where sound a listener hears begins at or after `from` (1 ms blocks above -40 dBFS), in
// samples; samples.size() when nowhere.
std::size_t AudibleFrom(const std::vector<std::int16_t>& samples, std::uint32_t rate, std::size_t from) {
    constexpr int kAudible = 328;
    const std::size_t block = rate / 1000;
    for (std::size_t at = from; at + block <= samples.size(); at += block) {
        const auto first = samples.begin() + std::ptrdiff_t(at);
        if (std::any_of(first, first + std::ptrdiff_t(block),
                        [](std::int16_t s) { return std::abs(s) > kAudible; }))
            return at;
    }
    return samples.size();
}

// Where the last block a listener hears ends.
std::size_t AudibleEnd(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
    std::size_t end = 0;
    for (std::size_t at = AudibleFrom(samples, rate, 0); at < samples.size();
         at = AudibleFrom(samples, rate, at + rate / 1000))
        end = at + rate / 1000;
    return end;
}

// Records the sink's monitor for the life of the object.
class Recording {
public:
    explicit Recording(std::filesystem::path file) : file_(std::move(file)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const std::string rate = "--rate=" + std::to_string(kSinkRate);
        const char* argv[] = {"parec",        "-d",         "fayin_null.monitor", "--format=s16le",
                              "--channels=1", rate.c_str(), "--latency-msec=10",  nullptr};
        if (posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Until the recorder's stream runs, the sink's sound is lost.
        if (pid_ > 0)
            WaitUntil([this] { return Read().size() >= kSinkRate / 10; }, std::chrono::seconds(5));
    }
    ~Recording() { Stop(); }
    bool running() const { return pid_ > 0; }

    // What the sink played until now, once it has reached the recorder through the sink's
    // latency and the recorder's: a mark played after it has come.
    std::vector<std::int16_t> Stop() {
        if (pid_ <= 0)
            return Read();
        const auto markFile = file_.string() + ".mark";
        std::ofstream(markFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(kMark.data()), std::streamsize(kMark.size() * 2));
        const std::string rate = "--rate=" + std::to_string(kSinkRate);
        const char* argv[] = {"paplay", "--raw",      "--format=s16le", "--channels=1", rate.c_str(),
                              "-d",     "fayin_null", markFile.c_str(), nullptr};
        pid_t player = -1;
        if (posix_spawnp(&player, "paplay", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            player = -1;
        std::vector<std::int16_t> samples;
        std::size_t mark = 0;
        const bool marked = player > 0 && WaitUntil(
                                              [&] {
                                                  samples = Read();
                                                  mark = MarkAt(samples);
                                                  return mark < samples.size();
                                              },
                                              std::chrono::seconds(5));
        if (player > 0)
            waitpid(player, nullptr, 0);
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        EXPECT_TRUE(marked) << "a mark played after the speech did not reach the recording within 5 s";
        samples.resize(mark);
        return samples;
    }

private:
    // 20 ms of a full-scale square wave at half the sink's rate, which no speech is.
    static inline const std::vector<std::int16_t> kMark = [] {
        std::vector<std::int16_t> mark(kSinkRate / 50);
        for (std::size_t i = 0; i < mark.size(); ++i)
            mark[i] = i % 2 ? -32767 : 32767;
        return mark;
    }();

    // Where the mark begins, or samples.size().
    static std::size_t MarkAt(const std::vector<std::int16_t>& samples) {
        constexpr std::size_t kRun = 64;
        std::size_t run = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const bool alternates =
                std::abs(int(samples[i])) > 30000 && (run == 0 || (samples[i] > 0) != (samples[i - 1] > 0));
            run = alternates ? run + 1 : std::abs(int(samples[i])) > 30000;
            if (run >= kRun)
                return i + 1 - kRun;
        }
        return samples.size();
    }

    std::vector<std::int16_t> Read() const {
        std::ifstream in(file_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::int16_t> samples(bytes.size() / 2);
        if (!samples.empty())
            std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

    std::filesystem::path file_;
    pid_t pid_ = -1;
};

// A sound server of the test's own, which it can take away.
struct PrivateServer {
    PrivateServer() { EXPECT_TRUE(server.Start()); }
    TempDir dir;
    testsupport::SoundServer server{dir.path()};
};

// What a command prints.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The entry of a `pactl list` listing that holds `line`; empty when none does.
std::string EntryWith(const std::string& listing, const std::string& line) {
    std::size_t from = 0;
    while (from < listing.size()) {
        const std::size_t end = std::min(listing.find("\n\n", from), listing.size());
        const std::string entry = listing.substr(from, end - from);
        if (entry.find(line) != std::string::npos)
            return entry;
        from = end + 2;
    }
    return {};
}

constexpr std::string_view kOurStream = "application.name = \"fayin\"";

// The sound server's listing of its playback streams, once one of ours is among them (within
// 10 s).
std::string StreamsOnceOursPlays() {
    std::string streams;
    WaitUntil(
        [&] {
            streams = Output("pactl list sink-inputs");
            return streams.find(kOurStream) != std::string::npos;
        },
        std::chrono::seconds(10));
    return streams;
}

// What this process writes to stderr (the service's log) while the object lives.
class CapturedLog {
public:
    explicit CapturedLog(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~CapturedLog() { Restore(); }
    std::vector<std::string> Lines() {
        Restore();
        std::ifstream in(file_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

private:
    void Restore() {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

// A private server that this process's voice objects speak to.
struct SpeakingToOwnServer : PrivateServer {
    Setting address{"PULSE_SERVER", server.Address()};
    Setting audio{"FAYIN_AUDIO", "default"};
};

class PulseTest : public ServiceTest {
protected:
    // Run by hand outside the private session, these tests would play into the user's own
    // sound server and record from whatever it has.
    void SetUp() override {
        const char* session = std::getenv("FAYIN_SESSION_DIR");
        const char* server = std::getenv("PULSE_SERVER");
        if (!session || !server || std::string_view(server).find(session) == std::string_view::npos)
            GTEST_SKIP()
                << "needs the private sound server: run inside tests/support/desktop-session --pulse";
        ServiceTest::SetUp();
        inSession_ = true;
    }
    void TearDown() override {
        if (inSession_)
            ServiceTest::TearDown();
    }
    bool inSession_ = false;

    // Speaks `text` with the voice `description` at `rate` through the sound server, and
    // the same into a WAV file; returns the seconds of sound heard and written.
    std::pair<double, double> HeardAndWritten(std::u16string_view description, LONG rate,
                                              std::u16string_view text) {
        TempDir dir;
        double written = 0;
        {
            Setting audio("FAYIN_AUDIO", "wav:" + dir.path().string());
            Ref<ISpeechVoice> voice;
            EXPECT_EQ(CreateVoice(voice), S_OK);
            EXPECT_TRUE(SelectVoice(*voice, description));
            voice->put_Rate(rate);
            Text said(text);
            EXPECT_EQ(voice->Speak(said.get(), SVSFDefault, nullptr), S_OK);
            const Wav wav = ReadWav(dir / "stream-0001.wav");
            written = SoundingSeconds(wav.samples, wav.rate);
        }
        Setting audio("FAYIN_AUDIO", "default");
        Ref<ISpeechVoice> voice;
        EXPECT_EQ(CreateVoice(voice), S_OK);
        EXPECT_TRUE(SelectVoice(*voice, description));
        voice->put_Rate(rate);
        Recording recording(dir / "heard.raw");
        EXPECT_TRUE(recording.running());
        Text said(text);
        const HRESULT status = voice->Speak(said.get(), SVSFlagsAsync, nullptr);
        EXPECT_EQ(status, S_OK) << SystemText(status);
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(voice->WaitUntilDone(30000, &done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
        return {SoundingSeconds(recording.Stop(), kSinkRate), written};
    }

    // Starts a request long enough to be under way when `disturb` acts on the server, and
    // waits until the voice has ended it.
    void DisturbedMidRequest(ISpeechVoice& voice, std::u16string_view sentence,
                             const std::function<void()>& disturb) {
        std::u16string longText;
        for (int i = 0; i < 200; ++i)
            longText += sentence;
        Text text(longText);
        ASSERT_EQ(voice.Speak(text.get(), SVSFlagsAsync, nullptr), S_OK);
        ASSERT_NE(StreamsOnceOursPlays().find(kOurStream), std::string::npos) << "the request is not played";
        disturb();
        const auto start = Clock::now();
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(voice.WaitUntilDone(20000, &done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
        std::printf("[ figures  ] the request ended %.1f ms after the server was disturbed\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
};

// What each button does, through the class registry and a real sound server: all of the
// speech is heard, as long as the WAV file's.
TEST_F(PulseTest, EachVoiceIsHeardWithItsLength) {
    const struct {
        std::u16string_view voice;
        LONG rate;
        std::u16string_view text;
    } cases[] = {
        {u"Microsoft Mary", -1, u"Hello there, this is a test of the sound server."},
        // Pieces one after another: the quiet between them is held only until the next speaks.
        {u"Microsoft Mary", 0,
         u"The train leaves at nine. Please be on the platform ten minutes before it goes."},
        {u"Microsoft Simplified Chinese", 0, u"火车九点开。请在开车前十分钟到月台。"},
        {u"Microsoft Simplified Chinese", -2, u"新注音输入法 Microsoft"},
    };
    for (const auto& c : cases) {
        const auto [heard, written] = HeardAndWritten(c.voice, c.rate, c.text);
        std::printf("[ figures  ] heard %.3f s, written %.3f s\n", heard, written);
        ASSERT_GT(written, 1.0);
        EXPECT_NEAR(heard, written, 0.1 * written + 0.05);
    }
}

// A learner repeating a word presses again as soon as it falls silent: the next request is
// heard after the speech before it, not after the quiet the engine ends it with.
TEST_F(PulseTest, TheNextRequestStartsWhenTheSpeechBeforeHasPlayed) {
    const struct {
        std::u16string_view voice;
        std::u16string_view text;
    } cases[] = {
        {u"Microsoft Simplified Chinese", u"是"},
        {u"Microsoft Simplified Chinese", u"谢谢。"},
        {u"Microsoft Mary", u"Microsoft"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        // The engine's own rendering, as the WAV file keeps it: how long the word is heard and
        // the quiet after it.
        double wordMs = 0, tailMs = 0;
        {
            Setting audio("FAYIN_AUDIO", "wav:" + dir.path().string());
            Ref<ISpeechVoice> voice;
            ASSERT_EQ(CreateVoice(voice), S_OK);
            ASSERT_TRUE(SelectVoice(*voice, c.voice));
            ASSERT_EQ(voice->Speak(Text(c.text).get(), SVSFDefault, nullptr), S_OK);
            const Wav wav = ReadWav(dir / "stream-0001.wav");
            const std::size_t end = AudibleEnd(wav.samples, wav.rate);
            wordMs = 1000.0 * double(end - AudibleFrom(wav.samples, wav.rate, 0)) / wav.rate;
            tailMs = 1000.0 * double(wav.samples.size() - end) / wav.rate;
        }
        Setting audio("FAYIN_AUDIO", "default");
        Ref<ISpeechVoice> voice;
        ASSERT_EQ(CreateVoice(voice), S_OK);
        ASSERT_TRUE(SelectVoice(*voice, c.voice));
        Recording recording(dir / "heard.raw");
        ASSERT_TRUE(recording.running());
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(voice->Speak(Text(c.text).get(), SVSFlagsAsync, nullptr), S_OK);
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(voice->WaitUntilDone(30000, &done), S_OK);
        const std::vector<std::int16_t> heard = recording.Stop();
        const std::size_t firstEnds =
            AudibleFrom(heard, kSinkRate, 0) + std::size_t(wordMs * kSinkRate / 1000);
        const std::size_t second = AudibleFrom(heard, kSinkRate, firstEnds + kSinkRate / 1000);
        ASSERT_LT(second, heard.size()) << "the word is heard twice";
        const double gapMs = 1000.0 * double(second - firstEnds) / kSinkRate;
        std::printf(
            "[ figures  ] the engine ends the word with %.0f ms of quiet; heard again after %.0f ms\n",
            tailMs, gapMs);
        EXPECT_LT(gapMs, tailMs) << "the quiet tail was played";
    }
}

// What the desktop's volume control lists while a request plays: the sound server's own view.
TEST_F(PulseTest, TheVolumeControlShowsTheToolByNameIconAndRole) {
    Setting audio("FAYIN_AUDIO", "default");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    ASSERT_EQ(voice->Speak(Text(u"This is read while the sound server is asked who plays.").get(),
                           SVSFlagsAsync, nullptr),
              S_OK);
    const std::string streams = StreamsOnceOursPlays();
    const std::string clients = Output("pactl list clients");
    voice->Speak(nullptr, SVSFPurgeBeforeSpeak, nullptr);
    for (const auto& [what, listing] : {std::pair{"stream", streams}, std::pair{"client", clients}}) {
        const std::string entry = EntryWith(listing, std::string(kOurStream));
        ASSERT_FALSE(entry.empty()) << "no " << what << " of fayin in:\n" << listing;
        EXPECT_NE(entry.find("application.icon_name = \"fayin\""), std::string::npos) << entry;
        EXPECT_NE(entry.find("media.role = \"a11y\""), std::string::npos) << entry;
    }
}

TEST_F(PulseTest, WithoutAServerSpeakFailsAtOnceSayingWhy) {
    TempDir dir;
    Setting server("PULSE_SERVER", "unix:" + (dir / "no-server").string());
    Setting audio("FAYIN_AUDIO", "default");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    Text text(u"Nobody hears this.");
    LONG stream = 9;
    const auto start = Clock::now();
    const HRESULT status = voice->Speak(text.get(), SVSFlagsAsync, &stream);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("[ figures  ] Speak failed after %.2f ms\n", ms);
    EXPECT_LT(ms, 5000.0);  // a bound against hanging, not a speed target
    EXPECT_EQ(speechsvc::StatusKind(status), speechsvc::SPERR_NO_AUDIO_OUTPUT);
    EXPECT_EQ(stream, 0);
    const std::string why = SystemText(status);
    EXPECT_EQ(why.rfind("No sound output is available. The sound server", 0), 0u) << why;
    EXPECT_NE(why.find((dir / "no-server").string()), std::string::npos) << why;
}

TEST_F(PulseTest, ServerGoneMidRequestEndsItAndTheNextReopens) {
    PrivateServer own;
    auto& server = own.server;
    Setting address("PULSE_SERVER", server.Address());
    Setting audio("FAYIN_AUDIO", "default");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    DisturbedMidRequest(*voice, u"The sound server goes away while this is read. ", [&] { server.Kill(); });

    Text next(u"Is anybody there?");
    EXPECT_EQ(speechsvc::StatusKind(voice->Speak(next.get(), SVSFlagsAsync, nullptr)),
              speechsvc::SPERR_NO_AUDIO_OUTPUT);
    ASSERT_TRUE(server.Start());
    const HRESULT status = voice->Speak(next.get(), SVSFDefault, nullptr);
    EXPECT_EQ(status, S_OK) << SystemText(status);
}

// A server restarting, as a desktop's sound server does after a crash or an update: the
// request being played loses the rest of its sound, every request queued behind it is played.
TEST_F(PulseTest, ABlinkOfTheServerCostsNoQueuedRequest) {
    SpeakingToOwnServer own;
    auto& server = own.server;
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    ASSERT_EQ(voice->put_Rate(10), S_OK);
    EventLog events;
    ASSERT_TRUE(events.Advise(*voice));
    CapturedLog log(own.dir / "log.txt");
    constexpr LONG kRequests = 50;
    Text text(u"Hi there.");
    for (LONG i = 0; i < kRequests; ++i)
        ASSERT_EQ(voice->Speak(text.get(), SVSFlagsAsync, nullptr), S_OK);
    ASSERT_TRUE(WaitUntil([&] { return events.Ends().size() >= 3; }, std::chrono::seconds(10)))
        << "the first requests were never played";
    server.Kill();
    // Meanwhile the service answers at once: a request made now is refused, saying why, or,
    // while the connection does not yet know that the server went away, queued and played.
    const auto asked = Clock::now();
    const std::size_t endedBefore = events.Ends().size();
    const HRESULT meanwhile = voice->Speak(text.get(), SVSFlagsAsync, nullptr);
    const double answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    // Back within the connect limit once the request playing has found the server gone (when
    // none was, at a request's start, the next one is waiting for the server meanwhile).
    WaitUntil([&] { return events.Ends().size() > endedBefore; }, std::chrono::milliseconds(1000));
    ASSERT_TRUE(server.Start());
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(voice->WaitUntilDone(60000, &done), S_OK);
    ASSERT_EQ(done, VARIANT_TRUE);
    const std::vector<std::string> lines = log.Lines();

    std::printf("[ figures  ] a request made while the server was away was answered after %.1f ms\n",
                answeredMs);
    EXPECT_LT(answeredMs, 1000.0);  // a bound against hanging, not a speed target
    if (meanwhile != S_OK) {
        EXPECT_EQ(speechsvc::StatusKind(meanwhile), speechsvc::SPERR_NO_AUDIO_OUTPUT);
    }
    // Each request's end event carries the bytes of sound it produced: the whole text, or
    // for the one playing when the server went away, what was played until then.
    const std::map<LONG, LONGLONG> ends = events.Ends();
    ASSERT_EQ(ends.size(), std::size_t(kRequests + (meanwhile == S_OK)));
    LONGLONG whole = 0;
    for (const auto& [stream, bytes] : ends)
        whole = std::max(whole, bytes);
    std::vector<LONG> cut;
    for (const auto& [stream, bytes] : ends)
        if (bytes != whole)
            cut.push_back(stream);
    std::printf("[ figures  ] %zu of %zu requests played whole\n", ends.size() - cut.size(), ends.size());
    EXPECT_LE(cut.size(), 1u) << "only the request playing when the server went away is cut";
    std::string said;
    for (const std::string& line : lines)
        said += line + "\n";
    EXPECT_EQ(lines.size(), cut.size()) << said;
    if (!cut.empty()) {
        EXPECT_NE(said.find("The rest of this text is not played. The sound server went away."),
                  std::string::npos)
            << said;
    }

    LONG next = 0;
    EXPECT_EQ(voice->Speak(text.get(), SVSFDefault, &next), S_OK);
    EXPECT_EQ(events.Ends()[next], whole);
}

TEST_F(PulseTest, AServerThatStaysAwayEndsEachQueuedRequestSayingSo) {
    SpeakingToOwnServer own;
    auto& server = own.server;
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    CapturedLog log(own.dir / "log.txt");
    constexpr int kQueued = 5;
    const auto gone = Clock::now();
    DisturbedMidRequest(*voice, u"The sound server goes away for good while this is read. ", [&] {
        for (int i = 0; i < kQueued; ++i)
            ASSERT_EQ(voice->Speak(Text(u"Anybody?").get(), SVSFlagsAsync, nullptr), S_OK);
        server.Kill();
    });
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - gone).count();
    const std::vector<std::string> lines = log.Lines();
    std::string said;
    for (const std::string& line : lines)
        said += line + "\n";
    // The one playing loses the rest; the first queued one waits out the connect limit
    // (1.5 s) for the server, and the others, finding it still away, end at once.
    ASSERT_EQ(lines.size(), std::size_t(1 + kQueued)) << said;
    EXPECT_NE(lines[0].find("The rest of this text is not played. The sound server went away."),
              std::string::npos)
        << said;
    for (int i = 1; i <= kQueued; ++i)
        EXPECT_NE(lines[i].find("This text is not played. The sound server " + server.Address() +
                                " cannot be reached: Connection refused. Start the sound server"),
                  std::string::npos)
            << said;
    EXPECT_LT(ms, 1500.0 + 500 + 1500);  // one wait, not one per request
}

TEST_F(PulseTest, StalledServerEndsTheRequestInsteadOfHanging) {
    PrivateServer own;
    auto& server = own.server;
    Setting address("PULSE_SERVER", server.Address());
    Setting audio("FAYIN_AUDIO", "default");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    DisturbedMidRequest(*voice, u"The sound server stops answering while this is read. ",
                        [&] { server.Freeze(true); });
    server.Freeze(false);
    const HRESULT status = voice->Speak(Text(u"Back again.").get(), SVSFDefault, nullptr);
    EXPECT_EQ(status, S_OK) << SystemText(status);
}

// Speak runs on the window's thread: a server that accepts and never answers must not hold the
// window. A press while its first answer may still come is queued (and ends on the worker's
// thread, saying so); once it has not answered for half a second, a press fails at once.
TEST_F(PulseTest, ServerThatDoesNotAnswerMakesSpeakFailWithoutHoldingTheWindow) {
    PrivateServer own;
    auto& server = own.server;
    server.Freeze(true);
    Setting address("PULSE_SERVER", server.Address());
    Setting audio("FAYIN_AUDIO", "default");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    HRESULT status = S_OK;
    double longestMs = 0;
    int presses = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (status == S_OK && Clock::now() < deadline) {
        const auto start = Clock::now();
        status = voice->Speak(Text(u"Anybody?").get(), SVSFlagsAsync, nullptr);
        longestMs =
            std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ++presses;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a user pressing again and again
    }
    std::printf("[ figures  ] %d presses, the longest Speak took %.1f ms\n", presses, longestMs);
    EXPECT_LT(longestMs, 400.0);  // a bound the old half-second wait fails, not a speed target
    EXPECT_EQ(speechsvc::StatusKind(status), speechsvc::SPERR_NO_AUDIO_OUTPUT);
    EXPECT_NE(SystemText(status).find("it does not answer"), std::string::npos) << SystemText(status);
    for (int press = 0; press < 3; ++press) {
        const auto start = Clock::now();
        EXPECT_EQ(speechsvc::StatusKind(voice->Speak(Text(u"Anybody?").get(), SVSFlagsAsync, nullptr)),
                  speechsvc::SPERR_NO_AUDIO_OUTPUT)
            << "once the answer is known, every press fails";
        longestMs =
            std::max(longestMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    EXPECT_LT(longestMs, 400.0);
    server.Freeze(false);
    const HRESULT later = voice->Speak(Text(u"Here you are.").get(), SVSFPurgeBeforeSpeak, nullptr);
    EXPECT_EQ(later, S_OK) << SystemText(later);
}

}  // namespace
