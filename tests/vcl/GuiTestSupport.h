#pragma once
// Shared by the GUI tests: the message boxes shown, and work to do inside the event loop.

#include "platform/vcl/Classes.h"
#include "platform/win/WinUser.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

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

// Whether this thread's COM apartment is open: a nested CoInitialize says so with S_FALSE.
bool ComOpen();

// Notes whether COM is still open when the component that owns it is destroyed.
class TComProbe : public TComponent {
public:
    TComProbe(TComponent* owner, std::optional<bool>& comOpenAtDestruction)
        : TComponent(owner), seen_(comOpenAtDestruction) {}
    ~TComProbe() override { seen_ = ComOpen(); }

private:
    std::optional<bool>& seen_;
};

// The name Qt's accessibility layer gives the widget: what a screen reader reads for it.
QString SpokenName(const QWidget* widget);

// The test program's own file name without directory, as the application's Title gives it.
std::string ProgramName();

}  // namespace guitest
