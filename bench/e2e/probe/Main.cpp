// e2e-probe: drives a one-window Qt program as a user would and times what the user sees and
// hears. Runs inside tests/support/desktop-session (a private X server and sound server).
//
//   e2e-probe shown [--name NAME] -- PROGRAM ARGS...
//       start to the window's map; prints "shown_ms", then closes the program
//   e2e-probe session [--name NAME] [--page-top Y] [--answer-boxes] [--log FILE] STEP... -- PROGRAM ARGS...
//       STEP: click:en | click:gb          a timed click, after the sound has been quiet a while
//             click:en|gb:MS               a timed click MS milliseconds after the speech of the
//                                          click before fell silent (heard quiet, at -40 dBFS);
//                                          that click's button must have been heard to its end
//                                          once before (a click followed by quiet)
//             burst:en|gb:COUNT:MS         COUNT clicks MS apart, untimed (queued speech)
//             paste:FILE                   FILE's text into the text box through the clipboard
//             quiet                        wait until the sound has been quiet a while
//             wait:MS                      wait MS milliseconds
//             hwm                          peak memory of the window's process and its children
//             shot:FILE                    a screenshot of the display
//   Output: one "key values..." line per figure, for bench/e2e/run-e2e; a click gives the time to
//   audible speech (the first 1 ms above -40 dBFS) and to the first sample above -60 dBFS, or "-"
//   when the sound before had not fallen below that when the new one began. With
//   E2E_PROBE_TRACE set, each step's monotonic time goes to stderr, to line the steps up with a stall-watch
//   log.
//
// The controls sit at the stored layout's places inside the "Speech" page, whose client area
// starts 2 pixels in and Y (108: the 80-pixel strip and the tabs) down in the window; a style
// with taller tabs needs --page-top. A button clicks when the mouse button is released over it,
// so the click's time is taken just before the release is sent, after a round trip through the
// program's event loop has shown the press handled.
#include "bench/e2e/probe/Clock.h"
#include "bench/e2e/probe/MonitorRecorder.h"
#include "bench/e2e/probe/XDriver.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using probe::kMs;
using probe::NowNs;

constexpr std::int64_t kSettle = 500 * kMs;  // quiet before a timed click: speech has ended
constexpr std::int64_t kSoundWait = 15'000 * kMs;
constexpr std::int64_t kStartWait = 30'000 * kMs;
constexpr std::int64_t kCloseWait = 10'000 * kMs;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "e2e-probe: %s\n", message.c_str());
    std::exit(2);
}

double Ms(std::int64_t ns) { return double(ns) / 1e6; }

pid_t Spawn(char** argv, const char* log) {
    const pid_t pid = fork();
    if (pid < 0)
        Fail("fork failed");
    if (pid == 0) {
        const int out = open(log ? log : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execvp(argv[0], argv);
        _exit(127);
    }
    return pid;
}

// Waits for the child; kills it (and the window's process, if another) when it overstays.
int Reap(pid_t child, pid_t windowPid, std::int64_t deadline) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (NowNs() > deadline) {
            if (windowPid > 0 && windowPid != child)
                kill(windowPid, SIGKILL);
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        usleep(1000);
    }
}

long PeakKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Each thread lists the children it started, so the helper started by a worker thread is
// found under that thread.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream list(task.path() / "children");
        pid_t child;
        while (list >> child)
            children.push_back(child);
    }
    return children;
}

std::string CommandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

struct Options {
    std::string name = "Form1";
    int pageTop = 108;
    bool answerBoxes = false;
    const char* log = nullptr;
    std::vector<std::string> steps;
    char** program = nullptr;
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            options.program = argv + i + 1;
            break;
        }
        if (arg == "--name" && i + 1 < argc)
            options.name = argv[++i];
        else if (arg == "--page-top" && i + 1 < argc)
            options.pageTop = std::atoi(argv[++i]);
        else if (arg == "--answer-boxes")
            options.answerBoxes = true;
        else if (arg == "--log" && i + 1 < argc)
            options.log = argv[++i];
        else
            options.steps.push_back(arg);
    }
    if (!options.program || !*options.program)
        Fail("no program given after --");
    return options;
}

class Session {
public:
    explicit Session(const Options& options) : options_(options) {}

    void Run(bool listen) {
        std::string error;
        if (listen && !recorder_.Start("fayin_null.monitor", &error))
            Fail(error);
        if (!x_.Open(&error))
            Fail(error);
        const std::int64_t started = NowNs();
        child_ = Spawn(options_.program, options_.log);
        const auto shown = x_.WaitMapped(options_.name, started + kStartWait);
        if (!shown)
            Fail("no window \"" + options_.name + "\" was shown");
        window_ = shown->window;
        std::printf("shown_ms %.3f\n", Ms(shown->mappedAt - started));
        if (!x_.Sync(window_, NowNs() + kStartWait))
            Fail("the window does not answer");
        std::printf("ready_ms %.3f\n", Ms(NowNs() - started));
        for (const auto& step : options_.steps)
            Do(step);
        Close();
    }

private:
    void Do(const std::string& step) {
        if (std::getenv("E2E_PROBE_TRACE"))
            std::fprintf(stderr, "%.3f %s\n", Ms(NowNs()), step.c_str());
        std::vector<std::string> part;
        std::stringstream in(step);
        for (std::string piece; std::getline(in, piece, ':');)
            part.push_back(piece);
        const std::string& verb = part[0];
        if (verb == "click" && (part.size() == 2 || part.size() == 3))
            Click(ButtonIndex(part[1]), part[1], part.size() == 3 ? std::atoi(part[2].c_str()) : -1);
        else if (verb == "burst" && part.size() == 4)
            Burst(ButtonIndex(part[1]), std::atoi(part[2].c_str()), std::atoi(part[3].c_str()) * kMs);
        else if (verb == "paste" && part.size() == 2)
            Paste(part[1]);
        else if (verb == "wait" && part.size() == 2)
            Idle(NowNs() + std::atoi(part[1].c_str()) * kMs);
        else if (verb == "quiet")
            Quiet();
        else if (verb == "hwm")
            PrintPeaks();
        else if (verb == "shot" && part.size() == 2)
            Shot(part[1]);
        else
            Fail("unknown step " + step);
        std::fflush(stdout);
    }

    static int ButtonIndex(const std::string& which) {
        if (which == "en")
            return 1;
        if (which == "gb")
            return 2;
        Fail("unknown button " + which);
    }

    // Handles events for a while, answering any box that came up with Escape: Cancel on a
    // question (the operation goes on), OK on an error display.
    void Idle(std::int64_t until) {
        x_.PumpUntil([] { return false; }, until);
        AnswerBoxes();
    }

    void AnswerBoxes() {
        if (!options_.answerBoxes)
            return;
        for (const auto& box : x_.OtherWindows(window_)) {
            const std::int64_t seen = NowNs();
            if (!x_.Sync(box.window, seen + kStartWait))
                Fail("a box does not answer");
            x_.Focus(box.window);
            x_.Tap("Escape");
            x_.PumpUntil([&] { return x_.OtherWindows(window_).size() == 0 || NowNs() > seen + 5000 * kMs; },
                         seen + 5000 * kMs);
            std::printf("box \"%s\" answered\n", box.name.c_str());
            ++boxes_;
        }
    }

    void Quiet() {
        const std::int64_t deadline = NowNs() + 600'000 * kMs;
        while (NowNs() - recorder_.LastSound() < kSettle) {
            if (NowNs() > deadline)
                Fail("the sound does not end");
            Idle(NowNs() + 10 * kMs);
        }
        // The speech of the click before has ended: its length tells when a repeat of it ends.
        // The shortest seen is kept, as a hiccup of the sound server only lengthens it.
        if (last_.heard > 0 && recorder_.LastHeard() > last_.heard) {
            const std::int64_t length = recorder_.LastHeard() - last_.heard;
            const auto known = speechNs_.find(last_.button);
            speechNs_[last_.button] = known == speechNs_.end() ? length : std::min(known->second, length);
        }
    }

    // Waits until the speech of the click before has been heard to its end (as long as it was
    // when heard whole; a pause within it is not its end) and then `ms` of quiet have passed. A
    // repeat that ends sooner than that is taken to have ended a second after it should have.
    void AfterSpeech(int ms) {
        const auto known = speechNs_.find(last_.button);
        if (known == speechNs_.end())
            Fail("a click:BUTTON:MS step needs a click before it whose button was heard to its end once");
        // After a silent click there is no speech to wait for the end of: the run goes on, and
        // run-e2e lists the silent click.
        if (last_.heard == 0)
            return Quiet();
        constexpr std::int64_t kSlack = 30 * kMs;  // a repeat may end a little sooner
        const std::int64_t ends = last_.heard + known->second - kSlack;
        const auto quiet = [&] { return NowNs() - recorder_.LastHeard() >= ms * kMs; };
        while (NowNs() < ends + 1000 * kMs && !(recorder_.LastHeard() >= ends && quiet()))
            x_.PumpUntil([] { return false; }, NowNs() + kMs);
        const std::int64_t deadline = NowNs() + kSoundWait;
        while (!quiet()) {
            if (NowNs() > deadline)
                Fail("the speech before a click:BUTTON:MS step does not end");
            x_.PumpUntil([] { return false; }, NowNs() + kMs);
        }
    }

    // Left, top, width, height in the group box, which sits at the page's origin.
    struct Place {
        int left, top, width, height;
    };
    static constexpr Place kControls[] = {{8, 24, 273, 25}, {8, 56, 75, 25}, {120, 56, 75, 25}};

    // Mouse down on the control's centre, a round trip so the press has been handled, then the
    // timed release.
    std::int64_t Press(int index) {
        const Place& p = kControls[index];
        const int x = 2 + p.left + p.width / 2, y = options_.pageTop + p.top + p.height / 2;
        x_.Mouse(window_, x, y, true);
        if (!x_.Sync(window_, NowNs() + kStartWait))
            Fail("the window does not answer");
        return x_.Mouse(window_, x, y, false);
    }

    // Prints the time to audible speech and, after it, to the first sample above -60 dBFS; with
    // `afterMs` of 0 or more, the click comes that long after the speech before fell silent.
    void Click(int index, const std::string& which, int afterMs) {
        using Level = probe::MonitorRecorder::Level;
        if (afterMs < 0)
            Quiet();
        else
            AfterSpeech(afterMs);
        const std::int64_t clicked = Press(index);
        const std::int64_t deadline = clicked + kSoundWait;
        std::optional<std::int64_t> heard;
        while (!heard && NowNs() < deadline) {
            heard = recorder_.FirstSoundAfter(clicked, NowNs() + 2 * kMs);
            if (!heard)
                Idle(NowNs() + 2 * kMs);
        }
        const auto any = recorder_.FirstSoundAfter(clicked, NowNs(), Level::kAny);
        const std::string after = afterMs < 0 ? "" : " after=" + std::to_string(afterMs);
        last_ = {which, heard ? *heard : 0};
        // A request that starts while the one before still sounds above -60 dBFS (flite's breath
        // at the end of a word) has no first sample of its own at the monitor: "-".
        char first[32] = "-";
        if (heard && any && *any <= *heard)
            std::snprintf(first, sizeof first, "%.3f", Ms(*any - clicked));
        if (heard)
            std::printf("click %s %.3f %s%s%s\n", which.c_str(), Ms(*heard - clicked), first, after.c_str(),
                        boxes_ ? " after-box" : "");
        else
            std::printf("click %s none%s\n", which.c_str(), after.c_str());
    }

    void Burst(int index, int count, std::int64_t gap) {
        for (int i = 0; i < count; ++i) {
            Press(index);
            Idle(NowNs() + gap);
        }
        std::printf("burst %d\n", count);
    }

    void Paste(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            Fail("cannot read " + file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        x_.OfferClipboard(std::move(text));
        Press(0);
        x_.Focus(window_);
        x_.Key("Control_L", true);
        x_.Tap("a");
        const std::int64_t pasted = x_.Key("v", true);
        x_.Key("v", false);
        x_.Key("Control_L", false);
        if (!x_.Sync(window_, NowNs() + 120'000 * kMs))
            Fail("the window does not answer after the paste");
        std::printf("paste_ms %.3f\n", Ms(NowNs() - pasted));
    }

    void PrintPeaks() {
        const pid_t pid = x_.PidOf(window_);
        if (pid <= 0)
            Fail("the window names no process");
        std::printf("hwm_kb %s %ld\n", CommandName(pid).c_str(), PeakKb(pid));
        for (const pid_t child : ChildrenOf(pid))
            std::printf("hwm_kb %s %ld\n", CommandName(child).c_str(), PeakKb(child));
    }

    void Shot(const std::string& file) {
        const std::string command = "import -window root '" + file + "'";
        if (std::system(command.c_str()) != 0)
            Fail("screenshot failed");
    }

    void Close() {
        const pid_t pid = x_.PidOf(window_);
        const std::int64_t asked = NowNs();
        x_.RequestClose(window_);
        // Keep answering the display while the program ends.
        int status = -1;
        for (;;) {
            int raw = 0;
            if (waitpid(child_, &raw, WNOHANG) == child_) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
                break;
            }
            if (NowNs() > asked + kCloseWait) {
                status = Reap(child_, pid, 0);
                break;
            }
            x_.PumpUntil([] { return false; }, NowNs() + kMs);
        }
        std::printf("exit_status %d\nclose_ms %.3f\n", status, Ms(NowNs() - asked));
    }

    const Options& options_;
    probe::XDriver x_;
    probe::MonitorRecorder recorder_;
    pid_t child_ = -1;
    Window window_ = 0;
    int boxes_ = 0;
    struct {
        std::string button;
        std::int64_t heard = 0;                     // when its speech was first heard; 0: it was not
    } last_;                                        // the last timed click
    std::map<std::string, std::int64_t> speechNs_;  // by button: how long its last speech heard whole lasted
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (argc < 2)
        Fail("usage: e2e-probe shown|session [options] [steps] -- PROGRAM ARGS...");
    const std::string mode = argv[1];
    if (mode != "shown" && mode != "session")
        Fail("unknown mode " + mode);
    const Options options = Parse(argc, argv);
    if (mode == "shown" && !options.steps.empty())
        Fail("shown takes no steps");
    Session(options).Run(mode == "session");
    return 0;
}
