#include "platform/win/WinNls.h"
#include "platform/win/WinUser.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex presenterMutex;
win::MessageBoxPresenter presenter;

// Narrow text in the ANSI code page, as the system's own box reads it.
QString FromAnsi(LPCSTR text) {
    if (!text || !*text)
        return {};
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 0)
        return QString::fromLatin1(text);
    std::vector<WCHAR> wide(static_cast<size_t>(units));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
    QString result = QString::fromUtf16(wide.data(), units - 1);
    // Status texts end in "\r\n"; a label would show the carriage return.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

struct Buttons {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    // NoButton lets Qt choose, which for Yes/No is the No button, as escapeAnswer says.
    QMessageBox::StandardButton escapeButton;
    int escapeAnswer;
};

Buttons ButtonsOf(UINT type) {
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel, IDCANCEL};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                QMessageBox::Cancel, IDCANCEL};
    case MB_YESNO:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::NoButton, IDNO};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, IDOK};
    }
}

QMessageBox::Icon IconOf(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int AnswerOf(QMessageBox::StandardButton button, int escapeAnswer) {
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        return escapeAnswer;
    }
}

// Without a widget application on this thread no box can be shown: the text goes to stderr
// and the answer is what Escape would give, so the program neither crashes nor hangs.
bool CanShowBox() {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

int ShowBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const Buttons buttons = ButtonsOf(type);
    if (!CanShowBox()) {
        std::fprintf(stderr, "%s: %s\n", FromAnsi(caption).toLocal8Bit().constData(),
                     FromAnsi(text).toLocal8Bit().constData());
        return buttons.escapeAnswer;
    }
    // Owner is the owner's QWidget, when a window passes its own.
    QMessageBox box(IconOf(type), FromAnsi(caption), FromAnsi(text), buttons.buttons,
                    static_cast<QWidget*>(owner));
    box.setObjectName(QStringLiteral("MessageBoxA"));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(buttons.defaultButton);
    if (buttons.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(buttons.escapeButton);
    box.exec();
    return AnswerOf(box.standardButton(box.clickedButton()), buttons.escapeAnswer);
}

}  // namespace

win::MessageBoxPresenter win::SetMessageBoxPresenter(MessageBoxPresenter replacement) {
    const std::lock_guard lock(presenterMutex);
    return std::exchange(presenter, std::move(replacement));
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    win::MessageBoxPresenter scripted;
    {
        const std::lock_guard lock(presenterMutex);
        scripted = presenter;
    }
    if (scripted)
        return scripted(text, caption, type);
    return ShowBox(owner, text, caption, type);
}
