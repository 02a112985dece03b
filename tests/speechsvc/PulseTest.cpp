// Speaking through a real sound server: the private PulseAudio server of desktop-session,
// recorded from its null sink's monitor. Run with `desktop-session --pulse`.

#include "VoiceFixture.h"
#include "platform/speechsvc/SpeechService.h"
#include "tests/support/SoundServer.h"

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
        std::error_code error;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (pid_ > 0 && Clock::now() < deadline &&
               (std::filesystem::file_size(file_, error) < 2 * kSinkRate / 10 || error))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Recording() { Stop(); }
    bool running() const { return pid_ > 0; }

    std::vector<std::int16_t> Stop() {
        if (pid_ > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sink's own latency
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        std::ifstream in(file_, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::int16_t> samples(bytes.size() / 2);
        if (!samples.empty())
            std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        return samples;
    }

private:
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
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        disturb();
        const auto start = Clock::now();
        VARIANT_BOOL done = VARIANT_FALSE;
        ASSERT_EQ(voice.WaitUntilDone(20000, &done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
        std::printf("[ figures  ] the request ended %.1f ms after the server was disturbed\n",
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
};

TEST_F(PulseTest, OneRequestIsHeardWithItsLength) {
    const auto [heard, written] =
        HeardAndWritten(u"Microsoft Mary", -1, u"Hello there, this is a test of the sound server.");
    std::printf("[ figures  ] heard %.3f s, written %.3f s\n", heard, written);
    ASSERT_GT(written, 1.0);
    EXPECT_NEAR(heard, written, 0.1 * written + 0.05);
}

// What the Chinese button does, through the class registry and a real sound server.
TEST_F(PulseTest, SimplifiedChineseIsHeard) {
    const auto [heard, written] =
        HeardAndWritten(u"Microsoft Simplified Chinese", -2, u"新注音输入法 Microsoft");
    std::printf("[ figures  ] heard %.3f s, written %.3f s\n", heard, written);
    ASSERT_GT(written, 1.0);
    EXPECT_NEAR(heard, written, 0.1 * written + 0.05);
}

// What the desktop's volume control lists while a request plays: the sound server's own view.
TEST_F(PulseTest, TheVolumeControlShowsTheToolByNameIconAndRole) {
    Setting audio("FAYIN_AUDIO", "default");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    ASSERT_EQ(voice->Speak(Text(u"This is read while the sound server is asked who plays.").get(),
                           SVSFlagsAsync, nullptr),
              S_OK);
    std::string streams;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (streams.find("application.name = \"fayin\"") == std::string::npos && Clock::now() < deadline)
        streams = Output("pactl list sink-inputs");
    const std::string clients = Output("pactl list clients");
    voice->Speak(nullptr, SVSFPurgeBeforeSpeak, nullptr);
    for (const auto& [what, listing] : {std::pair{"stream", streams}, std::pair{"client", clients}}) {
        const std::string entry = EntryWith(listing, "application.name = \"fayin\"");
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
    const auto playing = Clock::now() + std::chrono::seconds(10);
    while (events.Ends().size() < 3 && Clock::now() < playing)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    server.Kill();
    // Meanwhile the service answers at once: a request made now is refused, saying why, or,
    // while the connection does not yet know that the server went away, queued and played.
    const auto asked = Clock::now();
    const HRESULT meanwhile = voice->Speak(text.get(), SVSFlagsAsync, nullptr);
    const double answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(server.Start());
    VARIANT_BOOL done = VARIANT_FALSE;
    ASSERT_EQ(voice->WaitUntilDone(60000, &done), S_OK);
    ASSERT_EQ(done, VARIANT_TRUE);
    const std::vector<std::string> lines = log.Lines();

    std::printf("[ figures  ] a request made while the server was away was answered after %.1f ms\n",
                answeredMs);
    EXPECT_LT(answeredMs, 1000.0);  // a bound against hanging, not a speed target
    if (meanwhile != S_OK)
        EXPECT_EQ(speechsvc::StatusKind(meanwhile), speechsvc::SPERR_NO_AUDIO_OUTPUT);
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
    if (!cut.empty())
        EXPECT_NE(said.find("The rest of this text is not played. The sound server went away."),
                  std::string::npos)
            << said;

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

TEST_F(PulseTest, ServerThatDoesNotAnswerMakesSpeakFailSoon) {
    // Speak runs on the window's thread: a stalled server must not freeze the window for long.
    PrivateServer own;
    auto& server = own.server;
    server.Freeze(true);
    Setting address("PULSE_SERVER", server.Address());
    Setting audio("FAYIN_AUDIO", "default");
    Ref<ISpeechVoice> voice;
    ASSERT_EQ(CreateVoice(voice), S_OK);
    const auto start = Clock::now();
    const HRESULT status = voice->Speak(Text(u"Anybody?").get(), SVSFlagsAsync, nullptr);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("[ figures  ] Speak failed after %.1f ms\n", ms);
    EXPECT_LT(ms, 1400.0);  // the check waits half a second; the worker's own connect waits 1.5 s
    EXPECT_EQ(speechsvc::StatusKind(status), speechsvc::SPERR_NO_AUDIO_OUTPUT);
    EXPECT_NE(SystemText(status).find("it does not answer"), std::string::npos) << SystemText(status);
    server.Freeze(false);
    const HRESULT later = voice->Speak(Text(u"Here you are.").get(), SVSFDefault, nullptr);
    EXPECT_EQ(later, S_OK) << SystemText(later);
}

}  // namespace
