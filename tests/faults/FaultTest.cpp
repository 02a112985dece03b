// The fault table: the real main window and the real speech service, a fault put in place,
// the buttons pressed. Each fault must give a clear message (a box through the real message
// path, or the diagnostic log where the request is asynchronous), must not hang the window,
// and must be over once the fault is gone: the next press speaks.

#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/speechsvc/SpeechService.h"
#include "speech/Speaking.h"
#include "tests/faults/FaultSession.h"
#include "tests/speechsvc/VoiceFixture.h"
#include "tests/support/Session.h"
#include "tests/support/SoundServer.h"
#include "tests/vcl/GuiTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using faults::kGoodCatalogue;
using faults::kLongText;
using faults::kSpeechLimit;
using faults::WriteFile;
using session::milliseconds;
using Clock = faults::Clock;

using testsupport::SoundServer;

// The service's log line that gives `why` reads for a user of the desktop's journal: what was
// not spoken (or played), why, and what to do.
void ExpectToldWhy(const std::string& log, const std::string& why) {
    const auto at = log.find(why);
    ASSERT_NE(at, std::string::npos) << "nothing says \"" << why << "\": " << log;
    const auto begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    const std::string line = log.substr(begin, log.find('\n', at) - begin);
    static const std::regex kReadable(
        R"(fayin: (The rest of )?.+ is not (spoken|played)\. .+\. (Press|Start|Check) .+\.)");
    EXPECT_TRUE(std::regex_match(line, kReadable)) << line;
}

class FaultTest : public faults::FaultSession {};

// The test's own sound server, named to the service as where speech goes.
struct PrivateServer {
    explicit PrivateServer(const std::filesystem::path& dir) : server(dir / "sound") {}
    SoundServer server;
    fixture::Setting audio{"FAYIN_AUDIO", "default"};
    fixture::Setting address{"PULSE_SERVER", server.Address()};
};

// A Unix socket that takes connections and never answers, as a sound server that hangs.
class SilentServer {
public:
    explicit SilentServer(const std::filesystem::path& path) : path_(path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
        EXPECT_EQ(listen(fd_, 16), 0);
    }
    ~SilentServer() { close(fd_); }
    std::string Address() const { return "unix:" + path_.string(); }
    // Connections made to it so far (they wait in its queue, never taken).
    int Connections() const {
        int count = 0;
        fcntl(fd_, F_SETFL, O_NONBLOCK);
        for (int client; (client = accept(fd_, nullptr, nullptr)) >= 0; ++count)
            close(client);
        return count;
    }

private:
    std::filesystem::path path_;
    int fd_;
};

TEST_F(FaultTest, NoSoundServerIsReportedAndTheNextPressSpeaksOnceItRuns) {
    PrivateServer sound(data_.path());
    SoundServer& server = sound.server;

    ExpectBox(*Form1->En_Speech_Button, kQuestionBox,
              "No sound output is available. The sound server " + server.Address() + " cannot be reached");
    EXPECT_EQ(boxes_.boxes().back().caption, "HRCHECK: ");

    ASSERT_TRUE(server.Start());
    ExpectSpoken(*Form1->En_Speech_Button);
}

TEST_F(FaultTest, SoundServerKilledMidSpeechEndsThatRequestAndSpeechResumesWithANewServer) {
    PrivateServer sound(data_.path());
    SoundServer& server = sound.server;
    ASSERT_TRUE(server.Start());
    const std::string log =
        DisturbedMidSpeech([&] { server.Kill(); }, 10s, "request_end_after_server_killed_ms");
    ExpectToldWhy(log, "The sound server went away");

    ExpectBox(*Form1->En_Speech_Button, kQuestionBox,
              "The sound server " + server.Address() + " cannot be reached");
    ASSERT_TRUE(server.Start());
    Form1->Edit1->SetText(AnsiString("back again"));
    ExpectSpoken(*Form1->En_Speech_Button);
}

TEST_F(FaultTest, SoundServerThatHangsMidSpeechEndsThatRequestAndSpeechResumesWhenItServesAgain) {
    PrivateServer sound(data_.path());
    SoundServer& server = sound.server;
    ASSERT_TRUE(server.Start());
    const std::string frozenLog =
        DisturbedMidSpeech([&] { server.Freeze(true); }, 20s, "request_end_after_server_froze_ms");
    ExpectToldWhy(frozenLog, "The sound server takes no more sound");
    testing::internal::CaptureStderr();
    Press(*Form1->En_Speech_Button);
    EXPECT_TRUE(session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, 20s));
    const std::string log = testing::internal::GetCapturedStderr();
    ExpectToldWhy(log, "There is no playback stream on the sound server: it does not answer");

    server.Freeze(false);
    Form1->Edit1->SetText(AnsiString("back again"));
    ExpectSpoken(*Form1->En_Speech_Button);
}

TEST_F(FaultTest, SoundServerThatHangsBeforeConnectingIsReportedAndServesOnceResumed) {
    PrivateServer sound(data_.path());
    SoundServer& server = sound.server;
    ASSERT_TRUE(server.Start());
    server.Freeze(true);
    // The first press connects and, while the server may yet answer, is queued: once the server
    // has not answered, its request ends with a log line and a box from the window's thread,
    // which the press did not wait for. From then on a press gets the box at once.
    testing::internal::CaptureStderr();
    const size_t boxes = boxes_.boxes().size();
    Press(*Form1->En_Speech_Button);
    EXPECT_EQ(boxes_.boxes().size(), boxes) << "the press waited for the server";
    EXPECT_TRUE(session::WaitUntil([&] { return boxes_.boxes().size() > boxes; }, 20s));
    EXPECT_TRUE(session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, 20s));
    ExpectToldWhy(testing::internal::GetCapturedStderr(), "it does not answer");
    ASSERT_EQ(boxes_.boxes().size(), boxes + 1);
    EXPECT_EQ(boxes_.boxes().back().type, UINT{MB_OK | MB_ICONWARNING});
    EXPECT_NE(boxes_.boxes().back().text.find("This text is not played. The sound server"), std::string::npos)
        << boxes_.boxes().back().text;
    EXPECT_NE(
        boxes_.boxes().back().text.find("cannot be reached: it does not answer. Start the sound server"),
        std::string::npos)
        << boxes_.boxes().back().text;
    const auto start = Clock::now();
    ExpectBox(*Form1->En_Speech_Button, kQuestionBox, "cannot be reached: it does not answer");
    RecordProperty("press_on_hung_server_ms",
                   int(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count()));
    server.Freeze(false);
    ExpectSpoken(*Form1->En_Speech_Button);
}

TEST_F(FaultTest, HelperKilledMidSpeechCostsThatRequestOnly) {
    // Minutes of speech, so that the helper is still at work however fast it writes.
    Form1->Edit1->SetText(AnsiString(faults::LongText(40)));
    testing::internal::CaptureStderr();
    Press(*Form1->En_Speech_Button);
    ASSERT_TRUE(session::WaitUntil(
        [this] {
            const auto files = Spoken();
            return !files.empty() && std::filesystem::file_size(files[0].path) > 44;
        },
        kSpeechLimit));
    const auto helpers = fixture::HelperPids();
    ASSERT_EQ(helpers.size(), 1u);
    kill(helpers[0], SIGKILL);
    EXPECT_TRUE(session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, 10s));
    const std::string log = testing::internal::GetCapturedStderr();
    ExpectToldWhy(log, "The synthesis helper ended while speaking it");

    Form1->Edit1->SetText(AnsiString("back again"));
    ExpectSpoken(*Form1->En_Speech_Button);
    const auto files = Spoken();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].complete) << "the cut-off stream keeps what was spoken";
    EXPECT_NE(log.find(files[0].path.string() + " keeps what was spoken of it"), std::string::npos) << log;
    EXPECT_TRUE(files[1].complete && files[1].dataBytes > 0);
}

// A catalogue the service cannot use: the error display at connect, no question box, and
// the component stays disconnected, so the press after the repair connects and speaks.
TEST_F(FaultTest, CatalogueThatCannotBeUsedIsShownAndThePressAfterTheRepairSpeaks) {
    struct Case {
        const char* why;
        std::function<void(const std::filesystem::path&)> breakIt;
        std::string text;
    };
    const Case cases[] = {
        {"missing", [](const auto& path) { std::filesystem::remove(path); },
         "The voice catalogue cannot be read. " + catalogue_.string() + ": No such file or directory"},
        {"a directory",
         [](const auto& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "The voice catalogue cannot be read. " + catalogue_.string() + ": Is a directory"},
        {"malformed", [](const auto& path) { WriteFile(path, "# voices\nMicrosoft Mary | en-US | flite\n"); },
         "The voice catalogue has an entry that cannot be used. " + catalogue_.string() +
             " line 2: expected 5 fields separated by '|', found 3"},
        {"an espeak-ng voice that is not installed",
         [](const auto& path) {
             WriteFile(path, "Microsoft Simplified Chinese | zh | male | espeak-ng | no-such\n");
         },
         "espeak-ng has no voice \"no-such\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.breakIt(catalogue_);
        ExpectBox(*Form1->GB_Speech_Button, kErrorBox, c.text);
        ExpectBox(*Form1->GB_Speech_Button, kErrorBox, c.text);  // tried again, not remembered
        std::filesystem::remove_all(catalogue_);
        WriteFile(catalogue_, kGoodCatalogue);
        ExpectSpoken(*Form1->GB_Speech_Button);
        Form1->SpVoice1->Disconnect();
    }
    EXPECT_EQ(Spoken().size(), std::size(cases));
}

TEST_F(FaultTest, EspeakDataMissingIsShownAtConnectAndThePressAfterTheRepairSpeaks) {
    {
        fixture::Setting data("ESPEAK_DATA_PATH", (data_ / "nowhere").string());
        ExpectBox(*Form1->GB_Speech_Button, kErrorBox,
                  "espeak-ng has no voice \"cmn-latn-pinyin\" in " +
                      (data_ / "nowhere" / "espeak-ng-data").string());
    }
    ExpectSpoken(*Form1->GB_Speech_Button);
    ASSERT_EQ(Spoken().size(), 1u);
    EXPECT_GT(Spoken()[0].dataBytes, 0u);
}

// The voice files are there but the engine's phoneme data is not: the catalogue passes, the
// helper's engine cannot start. The request is refused in the log; English is unaffected;
// once the data is back the next Chinese request is spoken.
TEST_F(FaultTest, EspeakPhonemeDataMissingFailsOnlyChineseRequestsUntilTheDataIsBack) {
    const std::filesystem::path partial = data_ / "partial" / "espeak-ng-data";
    std::filesystem::create_directories(partial);
    std::filesystem::create_directory_symlink(FAYIN_ESPEAK_DATA_DIR "/lang", partial / "lang");
    std::filesystem::create_directory_symlink(FAYIN_ESPEAK_DATA_DIR "/voices", partial / "voices");
    {
        fixture::Setting data("ESPEAK_DATA_PATH", (data_ / "partial").string());
        ExpectSpoken(*Form1->En_Speech_Button);
        const std::string log = ExpectTaken(*Form1->GB_Speech_Button);
        ExpectToldWhy(log, "espeak-ng failed to start");
        EXPECT_NE(log.find("The speech engine could not start: "), std::string::npos) << log;
        EXPECT_NE(log.find("Check that the speech engine and its data are installed"), std::string::npos)
            << log;
        EXPECT_NE(log.find("No WAV file is written for it"), std::string::npos) << log;
    }
    ExpectSpoken(*Form1->GB_Speech_Button);
    const auto files = Spoken();
    ASSERT_EQ(files.size(), 2u) << "the failed request left a file";
    EXPECT_GT(files[0].dataBytes, 0u);
    EXPECT_EQ(files[1].rate, 22050u);
    EXPECT_GT(files[1].dataBytes, 0u) << "the helper kept its broken engine after the data came back";
}

// The helper only synthesises: a sound server that never answers costs the Chinese button
// nothing when speech goes to files, and a working one gets no connection from the helper
// (no stray playback stream, no cookie written in the user's home).
TEST_F(FaultTest, TheHelperNeverConnectsToTheSoundServer) {
    SoundServer server(data_ / "sound");  // its own home is data_/sound
    ASSERT_TRUE(server.Start());
    fixture::Setting home("HOME", data_.path().string());
    fixture::Setting config("XDG_CONFIG_HOME", std::nullopt);
    {
        SilentServer silent(data_ / "silent");
        fixture::Setting address("PULSE_SERVER", silent.Address());
        ExpectSpoken(*Form1->GB_Speech_Button);
        ExpectSpoken(*Form1->En_Speech_Button);
        EXPECT_EQ(silent.Connections(), 0);
    }
    Form1->SpVoice1->Disconnect();  // a new voice object, and with it a new helper
    fixture::Setting address("PULSE_SERVER", server.Address());
    ExpectSpoken(*Form1->GB_Speech_Button);
    EXPECT_FALSE(std::filesystem::exists(data_ / ".config" / "pulse" / "cookie"));
}

// A helper that cannot run at all (here a library it links is broken) is not a text that
// crashes an engine: the log says how the helper ended and what to do, no file is left for
// the request, and once the library is back the next press speaks.
TEST_F(FaultTest, HelperThatCannotRunIsBlamedNotTheText) {
    const std::filesystem::path broken = data_ / "lib";
    std::filesystem::create_directory(broken);
    WriteFile(broken / "libespeak-ng.so.1", "");
    {
        fixture::Setting libraries("LD_LIBRARY_PATH", broken.string());
        const std::string log = ExpectTaken(*Form1->GB_Speech_Button);
        ExpectToldWhy(log,
                      "The synthesis helper ends before it takes any text: it exited with status 127, as a "
                      "program does when a library it needs cannot be loaded");
        EXPECT_EQ(log.find("crashed on it"), std::string::npos) << log;
        EXPECT_NE(log.find("No WAV file is written for it"), std::string::npos) << log;
        EXPECT_TRUE(Spoken().empty());
    }
    ExpectSpoken(*Form1->GB_Speech_Button);
    EXPECT_EQ(Spoken().size(), 1u);
}

TEST_F(FaultTest, ServiceNotRegisteredIsShownAndThePressAfterRegistrationSpeaks) {
    RevokeSpeechService();
    ExpectBox(*Form1->En_Speech_Button, kErrorBox, "The class is not registered");
    ExpectBox(*Form1->En_Speech_Button, kErrorBox, "The class is not registered");
    EXPECT_EQ(boxes_.boxes().back().text.find("HRCHECK"), std::string::npos);
    RegisterSpeechService();
    ExpectSpoken(*Form1->En_Speech_Button);
}

// A paste of megabytes: each press hands it on without a box, and the window answers the
// next press at once; the long request does not hold the one behind it from being taken.
TEST_F(FaultTest, HugePasteIsTakenAndTheWindowAnswersTheNextPress) {
    std::string text;
    while (text.size() < 4'000'000)
        text += "The quick brown fox jumps over the lazy dog. ";
    Form1->Edit1->SetText(AnsiString(std::move(text)));
    for (TButton* button : {Form1->En_Speech_Button, Form1->GB_Speech_Button}) {
        const auto start = Clock::now();
        Press(*button);
        RecordProperty(button == Form1->En_Speech_Button ? "english_press_4mb_ms" : "chinese_press_4mb_ms",
                       int(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count()));
    }
    EXPECT_TRUE(boxes_.boxes().empty()) << boxes_.boxes().front().text;
    EXPECT_FALSE(session::SpeechIdle(*Form1->SpVoice1)) << "the paste was not taken";
}

TEST_F(FaultTest, InvalidAnsiCodePageIsReportedOnceAndTheDefaultServes) {
    Form1->SpVoice1->Disconnect();
    TComponent::Destroy(Form1);
    Form1 = nullptr;
    {
        fixture::Setting codePage("FAYIN_ANSI_CODEPAGE", "12345");
        testing::internal::CaptureStderr();
        app_.CreateForm(Form1);
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_NE(Form1, nullptr);
        const std::string report = "FAYIN_ANSI_CODEPAGE=\"12345\" is not a supported code page";
        const auto first = log.find(report);
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find(report, first + 1), std::string::npos) << "reported more than once: " << log;
        // The preset reads as in code page 950, the default; the presses log nothing more.
        EXPECT_EQ(Form1->Edit1->Text().view(), "\xB7\x73\xAA\x60\xAD\xB5\xBF\xE9\xA4\x4A\xAA\x6B Microsoft");
        ExpectSpoken(*Form1->GB_Speech_Button);
        ExpectSpoken(*Form1->En_Speech_Button);
    }
    {
        fixture::Setting codePage("FAYIN_ANSI_CODEPAGE", "1252");
        EXPECT_EQ(Form1->Edit1->Text().view(), "?????? Microsoft");
    }
    EXPECT_EQ(Spoken().size(), 2u);
}

}  // namespace
