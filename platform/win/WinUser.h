#pragma once
// System functions for reports: message boxes, formatted print, system message texts,
// the debugger break.

#include "platform/win/WinError.h"

#include <cstdarg>
#include <functional>
#include <span>
#include <string>

// Message box types and answers (published values).
enum : UINT {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Text and caption are narrow text in the ANSI code page. Shown by the presenter: the window
// library installs its application-modal box when its application object starts (every
// caller passes no owner, so none is handed on). Without a presenter, or where the box cannot
// be shown, the text goes to stderr and the answer is what Escape gives.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

namespace win {
// The seam behind MessageBoxA: the window library's box, or a test's presenter that answers
// instead of it; an empty function leaves the answer to AnswerWithoutBox. Returns the
// previous presenter.
using MessageBoxPresenter = std::function<int(LPCSTR text, LPCSTR caption, UINT type)>;
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

// What Escape and the close box answer: IDCANCEL where Cancel is offered, IDOK for an OK box,
// IDNO for Yes/No (whose box offers neither).
int EscapeAnswer(UINT type);
// Where no box can be shown: "caption: text" on stderr, and the Escape answer, so that the
// program neither crashes nor hangs.
int AnswerWithoutBox(LPCSTR text, LPCSTR caption, UINT type);

// For a failure found off the window's thread once the call that led to it has returned: the box
// is shown later, from the window's thread, as MessageBoxA shows it there, and no one waits for
// the answer. The poster runs a call on the window's thread; the window library installs one
// when its application object starts. Without one the box goes to stderr (AnswerWithoutBox).
using WindowThreadPoster = std::function<void(std::function<void()> call)>;
WindowThreadPoster SetWindowThreadPoster(WindowThreadPoster poster);
void PostMessageBox(std::string text, std::string caption, UINT type);
}  // namespace win

// printf-style into a buffer of `size` bytes; a longer result is cut and still terminated.
// Returns the characters written, the terminator not counted. Conversions are those of
// vsnprintf, so %lX and %ld take a long here: widen a status as (unsigned long)(ULONG)hr
// for %lX (eight digits, as where long is 32 bits) and (long)hr for %ld.
int wsprintfA(LPSTR buffer, int size, LPCSTR format, ...) __attribute__((format(printf, 3, 4)));
int wvsprintfA(LPSTR buffer, int size, LPCSTR format, va_list args);

enum : DWORD {
    FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100,
    FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000,
};
inline constexpr DWORD LANG_USER_DEFAULT = 0x0400;

// Only FROM_SYSTEM | ALLOCATE_BUFFER: `buffer` is really an LPSTR* that receives a new text,
// ending in "\r\n", to be freed with LocalFree. Returns its length, or 0 when the status has
// no text. Insert sequences are never expanded.
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
HLOCAL LocalFree(HLOCAL memory);

namespace win {
struct SystemMessage {
    HRESULT status;
    const char* text;  // without the closing line break
};
// Adds texts of a subsystem's own statuses to the system message table; the texts are copied.
// Idempotent and thread-safe: a status that has a text already keeps it.
void AddSystemMessages(std::span<const SystemMessage> messages);
}  // namespace win

// Stops in the debugger when one is attached; does nothing otherwise.
void DebugBreak();
