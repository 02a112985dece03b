#include "platform/win/WinUser.h"

#include <csignal>
#include <fstream>
#include <string>

namespace {
// A tracer's PID shows in /proc/self/status; without one, SIGTRAP would end the program.
bool DebuggerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0;
    return false;
}
}  // namespace

void DebugBreak() {
    if (!DebuggerAttached())
        return;
    // A tracer sees the signal even while it is ignored, so a debugger stops here; a tracer
    // that hands it back (strace) then finds it ignored, and the program goes on.
    const auto previous = std::signal(SIGTRAP, SIG_IGN);
    std::raise(SIGTRAP);
    std::signal(SIGTRAP, previous);
}
