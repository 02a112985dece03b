#pragma once
// The fault tables' fixture: the real main window and the real speech service, with the
// catalogue and the WAV directory of each test its own, message boxes recorded, and the
// presses that check what the user gets (a box, a request taken, a request spoken).

#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/speechsvc/SpeechService.h"
#include "speech/Speaking.h"
#include "tests/speechsvc/VoiceFixture.h"
#include "tests/support/Session.h"
#include "tests/vcl/GuiTestSupport.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

namespace faults {

using namespace std::chrono_literals;
using session::milliseconds;
using Clock = std::chrono::steady_clock;

// A press may wait for the sound server's connection limit, never for the speech.
inline constexpr milliseconds kPressLimit = 5s;
inline constexpr milliseconds kSpeechLimit = 60s;

inline const char kGoodCatalogue[] =
    "Microsoft Mary | en-US | female | flite | cmu_us_slt\n"
    "Microsoft Simplified Chinese | zh-CN | male | espeak-ng | cmn-latn-pinyin\n";

// About ten seconds of English: long enough to be cut off while it plays.
inline const char kLongText[] =
    "One two three four five six seven eight nine ten, eleven twelve thirteen fourteen fifteen, "
    "sixteen seventeen eighteen nineteen twenty, and then all the way back down to one again.";

// kLongText `times` over: minutes of speech.
inline std::string LongText(int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += std::string(kLongText) + " ";
    return text;
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class FaultSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        app::RegisterResources();
        speech::RegisterSpeechComponents();
        RegisterSpeechService();
    }

    void SetUp() override {
        WriteFile(catalogue_, kGoodCatalogue);
        app_.Initialize();
        app_.CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
        Form1->Show();
    }

    // Presses the button and expects the handler back within kPressLimit.
    void Press(TButton& button) {
        const auto start = Clock::now();
        session::Press(button);
        EXPECT_LT(Clock::now() - start, kPressLimit) << "the window hung in the click handler";
    }

    // Presses the button and expects the request taken without a box and over in time;
    // returns what the service logged meanwhile.
    std::string ExpectTaken(TButton& button) {
        const size_t boxes = boxes_.boxes().size();
        testing::internal::CaptureStderr();
        Press(button);
        const bool idle =
            session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, kSpeechLimit);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(boxes_.boxes().size(), boxes) << boxes_.boxes().back().text;
        EXPECT_TRUE(idle) << "the speech never ended";
        return log;
    }

    // ...and spoken whole: nothing logged (the service logs every request it cuts short or
    // cannot speak) and, when speech goes to WAV files, one more complete file with samples.
    void ExpectSpoken(TButton& button) {
        const size_t files = Spoken().size();
        EXPECT_EQ(ExpectTaken(button), "") << "the request was not spoken whole";
        const char* audio = std::getenv("FAYIN_AUDIO");
        if (audio && std::string_view(audio).starts_with("wav:")) {
            const auto spoken = Spoken();
            ASSERT_EQ(spoken.size(), files + 1) << "no stream was written";
            EXPECT_TRUE(spoken.back().complete && spoken.back().dataBytes > 0) << spoken.back().path;
        }
    }

    // Presses the button and expects one box of `type` whose text holds `text`.
    void ExpectBox(TButton& button, UINT type, const std::string& text) {
        const size_t boxes = boxes_.boxes().size();
        Press(button);
        ASSERT_EQ(boxes_.boxes().size(), boxes + 1) << "no box, or more than one";
        const auto& box = boxes_.boxes().back();
        EXPECT_EQ(box.type, type);
        EXPECT_NE(box.text.find(text), std::string::npos) << box.text;
    }

    // Starts speaking a long text, lets `disturb` act on the sound server once speech is under
    // way, and expects the request to end within `limit`. Returns what was logged meanwhile;
    // records how long the end took under `figure`.
    std::string DisturbedMidSpeech(const std::function<void()>& disturb, milliseconds limit,
                                   const std::string& figure) {
        Form1->Edit1->SetText(AnsiString(kLongText));
        Press(*Form1->En_Speech_Button);
        session::WaitUntil([] { return false; }, 1500ms);
        EXPECT_FALSE(session::SpeechIdle(*Form1->SpVoice1)) << "the speech was over before the disturbance";

        testing::internal::CaptureStderr();
        disturb();
        const auto start = Clock::now();
        EXPECT_TRUE(session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, limit))
            << "the request hangs on the disturbed server";
        RecordProperty(figure, int(std::chrono::duration_cast<milliseconds>(Clock::now() - start).count()));
        return testing::internal::GetCapturedStderr();
    }

    std::vector<session::WavFile> Spoken() const { return session::WavFiles(wav_.path()); }

    static constexpr UINT kErrorBox = MB_OK | MB_ICONERROR;
    static constexpr UINT kQuestionBox = MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL;

    fixture::TempDir wav_;
    fixture::TempDir data_;
    std::filesystem::path catalogue_ = data_ / "voices.conf";
    fixture::Setting voices_{"FAYIN_VOICES", catalogue_.string()};
    fixture::Setting audio_{"FAYIN_AUDIO", "wav:" + wav_.path().string()};
    guitest::MessageBoxRecorder boxes_{IDNO};
    TApplication app_;
};

}  // namespace faults
