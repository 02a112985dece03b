/*
 * Shows a Windows-style message box through Qt and returns the Windows answer code. The type flags
 * are split into two independent parts, button set and icon, which are translated to Qt values
 * before the box opens; the clicked button is translated back afterwards. When the calling thread
 * cannot show widgets, the call is answered without a box.
 */
#include "platform/vcl/Forms.h"
#include "platform/win/WinNls.h"
#include "platform/win/WinUser.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace {

// Narrow text in the ANSI code page, as the system's own box reads it.
QString FromAnsi(LPCSTR text) {
    // A null text or caption is shown as empty.
    const std::u16string shown = win::DisplayText(text ? text : "");
    return QString::fromUtf16(shown.data(), static_cast<qsizetype>(shown.size()));
}

struct Buttons {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    // NoButton lets Qt choose, which for Yes/No is the No button, as win::EscapeAnswer says.
    QMessageBox::StandardButton escapeButton;
};

Buttons ButtonsOf(UINT type) {
    // The low four bits choose the buttons and the next four the icon: MB_OK | MB_ICONERROR is
    // 0x10, so this gives 0 and the default case, while IconOf gets 0x10 and Critical.
    switch (type & 0xF) {
    case MB_OKCANCEL:
        return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel};
    case MB_YESNOCANCEL:
        return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                QMessageBox::Cancel};
    case MB_YESNO:
        return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::NoButton};
    default:
        return {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok};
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
        // Reached with NoButton, which Qt reports when the box ended without a clicked button.
        return escapeAnswer;
    }
}

// Only the widget application's own thread can show a box.
bool CanShowBox() {
    // The cast gives null both when there is no application object and when it is one without
    // widgets.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

int vcl::ShowMessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    if (!CanShowBox())
        return win::AnswerWithoutBox(text, caption, type);
    const Buttons buttons = ButtonsOf(type);
    QMessageBox box(IconOf(type), FromAnsi(caption), FromAnsi(text), buttons.buttons);
    box.setObjectName(QStringLiteral("MessageBoxA"));
    // Otherwise Qt guesses the format, and text that looks like markup would be rendered as such.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(buttons.defaultButton);
    if (buttons.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(buttons.escapeButton);
    // Blocks the caller in a nested event loop, so timers and queued calls still run while the box
    // is open.
    box.exec();
    return AnswerOf(box.standardButton(box.clickedButton()), win::EscapeAnswer(type));
}
