#pragma once
// Shared by the GUI tests: the message boxes shown, and work to do inside the event loop.

#include "platform/win/WinUser.h"

#include <functional>
#include <string>
#include <vector>

namespace guitest {

struct ShownBox {
    std::string text;
    std::string caption;
    UINT type;
};

// Answers every message box with OK (or `answer`) instead of showing it, and keeps what it showed.
class MessageBoxRecorder {
public:
    explicit MessageBoxRecorder(int answer = IDOK);
    ~MessageBoxRecorder();
    const std::vector<ShownBox>& boxes() const { return boxes_; }

private:
    std::vector<ShownBox> boxes_;
    win::MessageBoxPresenter previous_;
};

// Runs the steps one after another from inside the event loop that starts next, letting the
// loop handle what each step caused before the next one.
void InEventLoop(std::vector<std::function<void()>> steps);

// The test program's own file name without directory, as the application's Title gives it.
std::string ProgramName();

}  // namespace guitest
