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

const char* FixedText(HRESULT kind) {
    for (const auto& m : kTexts)
        if (m.status == kind)
            return m.text;
    return "The speech service failed.";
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
    const HRESULT status = MakeStatus(std::uint32_t(kind) + std::uint32_t(ofKind.size()) + 1);
    const win::SystemMessage message{status, text.c_str()};
    win::AddSystemMessages({&message, 1});
    ofKind.emplace(std::move(text), status);
    return status;
}

}  // namespace speechsvc
