#include "speech/Reports.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/WinUser.h"

namespace speech {
namespace {

// Every report, the copied file name and the box text live in buffers of this size; wsprintfA
// cuts a longer text there.
constexpr int kTextSize = 520;

struct Text {
    char bytes[kTextSize] = {};
};

enum class Answer { Terminate, Continue, Debug };

Answer Ask(const char* report, const char* caption) {
    Text box;
    wsprintfA(box.bytes, kTextSize, "%s\nPress [Y]es to terminate, [N]o to continue and [C]ancel to Debug",
              report);
    switch (MessageBoxA(nullptr, box.bytes, caption, MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL)) {
    case IDYES:
        return Answer::Terminate;
    case IDCANCEL:
        return Answer::Debug;
    default:
        return Answer::Continue;
    }
}

Text CopyFileName(const char* file) {
    Text copy;
    wsprintfA(copy.bytes, kTextSize, "%s", file ? file : "");
    return copy;
}

// The one place a report turns into the user's answer; Yes leaves with `error`.
void Report(const char* report, const char* caption, const EOleException& error) {
    switch (Ask(report, caption)) {
    case Answer::Terminate:
        throw error;
    case Answer::Debug:
        DebugBreak();
        break;
    case Answer::Continue:
        break;
    }
}

}  // namespace

HRESULT CheckStatus(HRESULT status, const char* expression, const char* file, int line) {
    if (SUCCEEDED(status))
        return status;
    if (!expression)
        expression = "";
    const Text fileName = CopyFileName(file);

    Text report;
    LPSTR systemText = nullptr;
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                       static_cast<DWORD>(status), LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&systemText), 0,
                       nullptr) != 0 &&
        systemText) {
        wsprintfA(report.bytes, kTextSize, "'%s': %s @ %s/%d", expression, systemText, fileName.bytes, line);
        LocalFree(systemText);
    } else {
        // The status as 32 bits: long is wider here, and a sign-extended value would print 16 digits.
        wsprintfA(report.bytes, kTextSize, "(%s) Error: %lX (%ld) @ %s/%d", expression,
                  static_cast<unsigned long>(static_cast<DWORD>(status)), static_cast<long>(status),
                  fileName.bytes, line);
    }
    Report(report.bytes, "HRCHECK: ", EOleException(report.bytes, status, fileName.bytes, "", 0));
    return status;
}

void ReportAssertion(const char* expression, const char* file, int line) {
    if (!expression)
        expression = "";
    const Text fileName = CopyFileName(file);
    Text report;
    wsprintfA(report.bytes, kTextSize, "%s @ %s/%d", expression, fileName.bytes, line);
    Text message;
    wsprintfA(message.bytes, kTextSize, "%s failed - %s/%d", expression, fileName.bytes, line);
    Report(report.bytes, "_ASSERTE: ", EOleException(message.bytes, E_FAIL, fileName.bytes, "", 0));
}

}  // namespace speech
