/*
 * Shows a message box through the installed presenter or, when none is set, prints it to stderr
 * and returns the answer Escape would give. A posted box goes to the poster as a closure that
 * calls MessageBoxA, so the presenter is looked up when the closure runs, not when it is posted.
 * One mutex guards both callbacks.
 */
#include "platform/win/WinNls.h"
#include "platform/win/WinUser.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex presenterMutex;
win::MessageBoxPresenter presenter;
win::WindowThreadPoster poster;

// Narrow text in the ANSI code page, as UTF-8 for the terminal.
std::string Utf8FromAnsi(LPCSTR text) {
    const std::u16string shown = win::DisplayText(text ? text : "");
    const int units = static_cast<int>(shown.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, shown.data(), units, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, shown.data(), units, result.data(), bytes, nullptr, nullptr);
    return result;
}

}  // namespace

int win::EscapeAnswer(UINT type) {
    // The low four bits hold the button set; icon and other flags lie above them. MB_YESNO |
    // MB_ICONERROR is 0x14, masks to 4 and gives IDNO.
    switch (type & 0xF) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    case MB_YESNO:
        return IDNO;
    default:
        return IDOK;
    }
}

int win::AnswerWithoutBox(LPCSTR text, LPCSTR caption, UINT type) {
    std::fprintf(stderr, "%s: %s\n", Utf8FromAnsi(caption).c_str(), Utf8FromAnsi(text).c_str());
    return EscapeAnswer(type);
}

win::MessageBoxPresenter win::SetMessageBoxPresenter(MessageBoxPresenter replacement) {
    const std::lock_guard lock(presenterMutex);
    return std::exchange(presenter, std::move(replacement));
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    win::MessageBoxPresenter current;
    {
        const std::lock_guard lock(presenterMutex);
        // Copied so that the call runs unlocked: the mutex is not recursive, and a presenter that
        // opens another box or replaces itself would otherwise deadlock.
        current = presenter;
    }
    if (current)
        return current(text, caption, type);
    return win::AnswerWithoutBox(text, caption, type);
}

win::WindowThreadPoster win::SetWindowThreadPoster(WindowThreadPoster replacement) {
    const std::lock_guard lock(presenterMutex);
    return std::exchange(poster, std::move(replacement));
}

void win::PostMessageBox(std::string text, std::string caption, UINT type) {
    WindowThreadPoster current;
    {
        const std::lock_guard lock(presenterMutex);
        current = poster;
    }
    if (!current) {
        AnswerWithoutBox(text.c_str(), caption.c_str(), type);
        return;
    }
    // The closure owns both strings, since it may run after this function has returned; the box's
    // answer is dropped.
    current([text = std::move(text), caption = std::move(caption), type] {
        MessageBoxA(nullptr, text.c_str(), caption.c_str(), type);
    });
}
