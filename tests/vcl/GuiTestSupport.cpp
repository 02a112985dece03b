/*
 * Lets GUI tests run without a user: message boxes are answered and recorded, and queued steps run
 * from timers inside whichever event loop starts next. The test program's main creates the
 * QApplication those timers hang on.
 */
#include "tests/vcl/GuiTestSupport.h"

#include "platform/com/Com.h"
#include "platform/win/ProgramFile.h"

#include <QAccessible>
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace guitest {

MessageBoxRecorder::MessageBoxRecorder(int answer) {
    previous_ = win::SetMessageBoxPresenter([this, answer](LPCSTR text, LPCSTR caption, UINT type) {
        // A null text or caption is kept as an empty string, since std::string cannot be built
        // from null.
        boxes_.push_back({text ? text : "", caption ? caption : "", type});
        return answer;
    });
}

// Putting the earlier presenter back lets recorders nest, provided they end in reverse order.
MessageBoxRecorder::~MessageBoxRecorder() { win::SetMessageBoxPresenter(previous_); }

QString SpokenName(const QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget));
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

namespace {
struct Steps {
    std::vector<std::function<void()>> list;
    size_t next = 0;
};

void RunNext(const std::shared_ptr<Steps>& steps) {
    if (steps->next >= steps->list.size())
        return;
    // `next` advances before the step runs, and the following timer is set only after it returns,
    // so steps never overlap.
    steps->list[steps->next++]();
    QTimer::singleShot(10, qApp, [steps] { RunNext(steps); });
}
}  // namespace

void InEventLoop(std::vector<std::function<void()>> steps) {
    auto shared = std::make_shared<Steps>(Steps{std::move(steps)});
    QTimer::singleShot(0, qApp, [shared] { RunNext(shared); });
}

bool ComOpen() {
    const HRESULT status = CoInitialize(nullptr);
    // S_FALSE counts as success too, so either result needs its CoUninitialize.
    if (SUCCEEDED(status))
        CoUninitialize();
    return status == S_FALSE;
}

std::string ProgramName() { return win::ProgramFile().stem().string(); }

}  // namespace guitest

// One Qt application for the whole test program, made before any TApplication so that none
// of them makes and destroys its own.
int main(int argc, char** argv) {
    QApplication qt(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
