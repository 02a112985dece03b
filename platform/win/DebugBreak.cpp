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
    if (DebuggerAttached())
        std::raise(SIGTRAP);
}
