// What a press of each button costs the window's thread with a huge text in the box: the real
// main window (offscreen) and the real speech service, the text set as a paste leaves it, the
// button pressed as a click does. Prints the time the click holds the window, per MB of
// text, and how far the program's resident memory rises during the click (peak resident size
// reset just before it), each row in a fresh process. bench_clickpath [SIZE_MB...] (default 1 10 40).

#include "app/Program.h"
#include "app/Unit1.h"
#include "bench/Timing.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinUser.h"
#include "speech/SpVoice.h"
#include "speech/Speaking.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

using bench::Clock;
using bench::StatusKiB;

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// `unit` repeated to `bytes` bytes, cut before a character it would split.
std::string Repeated(const std::string& unit, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    while (text.size() + unit.size() <= bytes)
        text += unit;
    return text;
}

struct Row {
    const char* button;
    const char* text;
    double megabytes;
    double clickMs;
    long riseMiB;
    long peakMiB;
    std::string box;
};

// Drops what the service still has queued, so that the next row starts idle.
void Purge() {
    if (Speechlib_tlb::ISpeechVoice* voice = Form1->SpVoice1->GetDefaultInterface()) {
        LONG stream = 0;
        voice->Speak(nullptr,
                     Speechlib_tlb::SpeechVoiceSpeakFlags(Speechlib_tlb::SVSFlagsAsync |
                                                          Speechlib_tlb::SVSFPurgeBeforeSpeak),
                     &stream);
        VARIANT_BOOL done = VARIANT_FALSE;
        voice->WaitUntilDone(10000, &done);
    }
}

Row Measure(TButton& button, const char* name, const char* kind, const std::string& text,
            std::string& lastBox) {
    Form1->Edit1->SetText(AnsiString(std::string(text)));
    lastBox.clear();
    ResetPeak();
    const long before = StatusKiB("VmRSS:");
    const auto start = Clock::now();
    button.Click();
    const double ms = bench::Seconds(start) * 1e3;
    const long peak = StatusKiB("VmHWM:");
    Purge();
    Form1->Edit1->SetText(AnsiString("x"));
    return {name, kind, double(text.size()) / 1e6, ms, (peak - before) / 1024, peak / 1024, lastBox};
}

// One row in a process of its own, so that no row inherits memory an earlier one left resident.
int RunRow(const char* combo, std::size_t mb) {
    std::string lastBox;
    win::SetMessageBoxPresenter([&](LPCSTR text, LPCSTR, UINT) {
        lastBox = text ? text : "";
        return IDNO;
    });
    app::RegisterResources();
    speech::RegisterSpeechComponents();
    RegisterSpeechService();
    TApplication application;
    application.Initialize();
    application.CreateForm(Form1);
    Form1->Show();

    // Connected before measuring: the first press of a run also loads the voice catalogue.
    Form1->Edit1->SetText(AnsiString("warm up"));
    Form1->En_Speech_Button->Click();
    Form1->GB_Speech_Button->Click();
    Purge();

    const std::string english = "The quick brown fox jumps over the lazy dog. ";
    // 新注音輸入法 and a full stop, as the box holds them in code page 950.
    const std::string chinese = "\xB7\x73\xAA\x60\xAD\xB5\xBF\xE9\xA4\x4A\xAA\x6B\xA1\x43";
    const std::string_view which = combo;
    const bool ascii = which == "en-ascii";
    TButton& button = which == "zh-big5" ? *Form1->GB_Speech_Button : *Form1->En_Speech_Button;
    const Row r = Measure(button, which == "zh-big5" ? "Chinese" : "English", ascii ? "ASCII" : "Big5",
                          Repeated(ascii ? english : chinese, mb * 1000000), lastBox);
    std::printf("%-8s %-6s %6.1f %10.1f %8.1f %10ld %10ld  %.70s\n", r.button, r.text, r.megabytes, r.clickMs,
                r.clickMs / r.megabytes, r.riseMiB, r.peakMiB, r.box.c_str());
    Form1->SpVoice1->Disconnect();
    TComponent::Destroy(Form1);
    Form1 = nullptr;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Heard or not, the service takes the request the same way.
    setenv("FAYIN_AUDIO", "none", 1);
    if (argc == 4 && std::string_view(argv[1]) == "--row")
        return RunRow(argv[2], std::strtoul(argv[3], nullptr, 10));

    std::vector<std::string> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(argv[i]);
    if (sizes.empty())
        sizes = {"1", "10", "40"};
    std::printf("%-8s %-6s %6s %10s %8s %10s %10s  %s\n", "button", "text", "MB", "click ms", "ms/MB",
                "rise MiB", "peak MiB", "box");
    std::fflush(stdout);
    int status = 0;
    for (const std::string& mb : sizes) {
        for (const char* combo : {"en-ascii", "en-big5", "zh-big5"}) {
            char* args[] = {argv[0], const_cast<char*>("--row"), const_cast<char*>(combo),
                            const_cast<char*>(mb.c_str()), nullptr};
            pid_t pid;
            int result = 0;
            if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, args, environ) != 0 ||
                waitpid(pid, &result, 0) != pid || !WIFEXITED(result) || WEXITSTATUS(result) != 0)
                status = 1;
        }
    }
    return status;
}
