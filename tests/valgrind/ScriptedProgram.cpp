// The real program played by a script from inside its own event loop:
//
//   fayin_scripted session               both buttons, a failure box answered No, close
//   fayin_scripted close-while-speaking  about 1 MB of text spoken, then the window closed;
//                                        prints "closing <monotonic ns>" just before
//
// Start-up and program end are the program's own (app::ProgramEntry); the script only
// presses, waits and checks. Exit status: the program's, or 1 when the script saw a fault.

#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/win/WinUser.h"
#include "tests/support/Session.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using session::milliseconds;

std::string script;
std::filesystem::path wavDir;
bool failed = false;

struct Box {
    std::string text, caption;
    UINT type;
};
std::vector<Box> boxes;

bool Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "fayin_scripted %s: FAIL: %s\n", script.c_str(), what.c_str());
        failed = true;
    }
    return ok;
}

// Valgrind runs the program many times slower than usual; the helper runs at full speed.
constexpr milliseconds kSpeechLimit{180000};

void Session() {
    session::Press(*Form1->En_Speech_Button);
    if (!Check(session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, kSpeechLimit),
               "the English request is not finished"))
        return;
    session::Press(*Form1->GB_Speech_Button);
    if (!Check(session::WaitUntil([] { return session::SpeechIdle(*Form1->SpVoice1); }, kSpeechLimit),
               "the Chinese request is not finished"))
        return;
    const auto files = session::WavFiles(wavDir);
    if (Check(files.size() == 2, std::to_string(files.size()) + " WAV streams, not 2")) {
        Check(files[0].complete && files[0].dataBytes > 0 && files[0].rate == 16000, "English stream");
        Check(files[1].complete && files[1].dataBytes > 0 && files[1].rate == 22050, "Chinese stream");
    }

    // With its directory gone the WAV output refuses the next request: the HRCHECK box, No.
    std::filesystem::remove_all(wavDir);
    session::Press(*Form1->En_Speech_Button);
    if (Check(boxes.size() == 1, std::to_string(boxes.size()) + " boxes, not 1")) {
        Check(boxes[0].caption == "HRCHECK: ", "caption \"" + boxes[0].caption + "\"");
        Check(boxes[0].type == (MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL), "box type");
        Check(boxes[0].text.find("this->Speak(") != std::string::npos, "box text: " + boxes[0].text);
    }
}

void CloseWhileSpeaking() {
    std::string text;
    const std::string sentence = "The quick brown fox jumps over the lazy dog, and then it runs away. ";
    while (text.size() + sentence.size() <= 1000000)
        text += sentence;
    Form1->Edit1->SetText(AnsiString(text));
    session::Press(*Form1->En_Speech_Button);
    // Long enough for the helper to take the request and the first sound to play.
    session::WaitUntil([] { return false; }, milliseconds(1500));
    Check(!session::SpeechIdle(*Form1->SpVoice1), "the speech ended before the window was closed");
    std::printf("closing %lld\n", static_cast<long long>(session::MonotonicNs()));
    std::fflush(stdout);
}

void RunScript() {
    if (!Form1 || !Form1->Visible()) {
        Check(false, "the main window is not shown");
    } else if (script == "session") {
        Session();
    } else if (script == "close-while-speaking") {
        CloseWhileSpeaking();
    } else {
        Check(false, "unknown script");
    }
    if (Form1)
        Form1->Close();
}

// Runs as soon as the program's Qt application exists, before the window is built; the
// script itself starts once the message loop runs.
void Schedule() { QTimer::singleShot(0, qApp, RunScript); }
Q_COREAPP_STARTUP_FUNCTION(Schedule)

}  // namespace

int main(int argc, char** argv) {
    script = argc > 1 ? argv[1] : "";
    if (script == "session") {
        char pattern[] = "/tmp/fayin-session-XXXXXX";
        if (!mkdtemp(pattern))
            return 1;
        wavDir = pattern;
        setenv("FAYIN_AUDIO", ("wav:" + wavDir.string()).c_str(), 1);
    }
    win::SetMessageBoxPresenter([](LPCSTR text, LPCSTR caption, UINT type) {
        boxes.push_back({text ? text : "", caption ? caption : "", type});
        return (type & 0xF) == MB_YESNOCANCEL ? int(IDNO) : int(IDOK);
    });
    app::RegisterResources();
    const int status = app::ProgramEntry();
    win::SetMessageBoxPresenter({});
    if (!wavDir.empty())
        std::filesystem::remove_all(wavDir);
    return failed ? 1 : status;
}
