/*
 * Lets a test drive the Qt program from within its own event loop and then read the results,
 * either from the voice's interface or from the WAV files on disk. WaitUntil keeps events flowing
 * while it polls a condition, so whatever a pressed button set going can advance between two
 * checks.
 */
#include "tests/support/Session.h"

#include "platform/vcl/StdCtrls.h"
#include "platform/vcl/SysUtils.h"
#include "speech/SpVoice.h"
#include "tests/support/Wav.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <time.h>

namespace session {

bool WaitUntil(const std::function<bool()>& done, milliseconds limit) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        // `done` is asked before the clock, so a condition that already holds gives true even with
        // a limit of 0.
        if (clock.elapsed() >= limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

void Press(TButton& button) { static_cast<QAbstractButton*>(button.Widget())->click(); }

bool SpeechIdle(TSpVoice& voice) {
    try {
        Speechlib_tlb::ISpeechVoice* intf = voice.GetDefaultInterface();
        VARIANT_BOOL done = VARIANT_FALSE;
        // A timeout of 0 asks without blocking. A null interface, a failed call or an Exception
        // counts as not idle.
        return intf && SUCCEEDED(intf->WaitUntilDone(0, &done)) && done == VARIANT_TRUE;
    } catch (const Exception&) {
        return false;
    }
}

std::vector<WavFile> WavFiles(const std::filesystem::path& dir) {
    static const std::regex name(R"(stream-x*\d{4,}\.wav)");
    std::vector<WavFile> files;
    std::error_code error;
    // A folder that cannot be opened yields an empty list, since the failure goes to `error`
    // instead of being thrown.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        // Only files: a FIFO planted under a stream's name would block the read below.
        if (!std::regex_match(entry.path().filename().string(), name) || !entry.is_regular_file(error))
            continue;
        const testsupport::Wav wav = testsupport::ReadWav(entry.path());
        files.push_back({entry.path(), wav.rate, wav.dataBytes, wav.valid});
    }
    // The names sort in number order as they are written (past 9999 an x per further digit).
    std::sort(files.begin(), files.end(), [](const WavFile& a, const WavFile& b) { return a.path < b.path; });
    return files;
}

std::int64_t ResidentKiB() {
    // A line "VmRSS:  5120 kB" gives 5120: stoll skips the blanks and stops at the unit. With no
    // such line the result is -1.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            return std::stoll(line.substr(6));
    return -1;
}

std::int64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before the multiplication; 2 s and 5 ns give 2000000005.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace session
