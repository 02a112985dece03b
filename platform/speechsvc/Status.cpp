#include "platform/speechsvc/Status.h"

#include "platform/speechsvc/SpeechService.h"
#include "platform/win/WinUser.h"

#include <array>
#include <map>
#include <mutex>

namespace speechsvc {
namespace {

constexpr std::array<win::SystemMessage, 5> kTexts{{
    {SPERR_NO_AUDIO_OUTPUT, "No sound output is available."},
    {SPERR_VOICES_UNREADABLE, "The voice catalogue cannot be read."},
    {SPERR_VOICES_INVALID, "The voice catalogue has an entry that cannot be used."},
    {SPERR_HELPER_FAILED, "The speech synthesis helper could not be started."},
    {SPERR_NO_VOICE, "No voice is installed."},
}};

constexpr std::uint32_t kDetailsPerKind = 0xFF;

// The general kinds number their detailed statuses in ranges of the service's own, since the
// numbers after their own values belong to other statuses.
struct GeneralKind {
    HRESULT kind;
    std::uint32_t range;
    const char* text;
};
constexpr GeneralKind kGeneralKinds[] = {
    {E_OUTOFMEMORY, kOutOfMemoryDetails, "There is not enough memory for the speech service."},
    {E_FAIL, kFailedDetails, "The speech service failed."},
    {E_INVALIDARG, kRefusedDetails, "The speech service refused the request."},
};

const char* FixedText(HRESULT kind) {
    for (const auto& m : kTexts)
        if (m.status == kind)
            return m.text;
    for (const auto& g : kGeneralKinds)
        if (g.kind == kind)
            return g.text;
    return "The speech service failed.";
}

// Where the detailed statuses of `kind` are numbered from.
std::uint32_t RangeOf(HRESULT kind) {
    for (const auto& g : kGeneralKinds)
        if (g.kind == kind)
            return g.range;
    return std::uint32_t(kind);
}

}  // namespace

void AddStatusTexts() { win::AddSystemMessages(kTexts); }

HRESULT Fail(HRESULT kind, const std::string& detail) {
    AddStatusTexts();
    if (detail.empty())
        return kind;
    // The message table keeps the first text of a status, and a caller may format it later,
    // so each distinct text gets a status of its own; the same text keeps its status.
    static std::mutex mutex;
    static std::map<HRESULT, std::map<std::string, HRESULT>> issued;
    std::string text = std::string(FixedText(kind)) + " " + detail;
    std::lock_guard lock(mutex);
    auto& ofKind = issued[kind];
    if (const auto it = ofKind.find(text); it != ofKind.end())
        return it->second;
    if (ofKind.size() >= kDetailsPerKind)
        return kind;  // out of numbers: the kind's own text still says what failed
    const HRESULT status = MakeStatus(RangeOf(kind) + std::uint32_t(ofKind.size()) + 1);
    const win::SystemMessage message{status, text.c_str()};
    win::AddSystemMessages({&message, 1});
    ofKind.emplace(std::move(text), status);
    return status;
}

HRESULT UnforeseenFailure(HRESULT kind, const char* doing, const char* what) {
    std::string detail = std::string("It could not ") + doing;
    if (what && *what)
        detail += std::string(": ") + what;
    return Fail(kind, detail + ".");
}

std::string StatusText(HRESULT status) {
    LPSTR text = nullptr;
    std::string result;
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, DWORD(status),
                       LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr) != 0 &&
        text) {
        result = text;
        LocalFree(text);
    }
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r'))
        result.pop_back();
    return result;
}

}  // namespace speechsvc
