#pragma once
// Registration of the speech service: the one call the application's start-up makes.
// Callers reach the service only through the class registry (CoCreateInstance with
// Speechlib_tlb::CLSID_SpVoice) and the interfaces of SpeechLib.h.

#include "platform/win/WinError.h"

// Registers the voice class under Speechlib_tlb::CLSID_SpVoice and adds the service's own
// status texts to the system message table. Idempotent: a second call changes nothing.
HRESULT RegisterSpeechService();

// Withdraws the registration made by RegisterSpeechService; voice objects alive stay usable.
void RevokeSpeechService();

// The service's own statuses. A failure gives one of these kinds, or the kind with a detail
// number in its low byte: every distinct explanation ("why") has a status of its own, so the
// system text (FormatMessageA) of a status never changes once it has been given out.
namespace speechsvc {
inline constexpr HRESULT SPERR_NO_AUDIO_OUTPUT = MakeStatus(0x80045100);  // no sound output available
inline constexpr HRESULT SPERR_VOICES_UNREADABLE =
    MakeStatus(0x80045200);  // voice catalogue missing or unreadable
inline constexpr HRESULT SPERR_VOICES_INVALID = MakeStatus(0x80045300);  // catalogue entry refused
inline constexpr HRESULT SPERR_HELPER_FAILED = MakeStatus(0x80045400);   // synthesis helper could not start
inline constexpr HRESULT SPERR_NO_VOICE = MakeStatus(0x80045500);        // the catalogue lists no voice

// A failure the service did not foresee has the kind E_OUTOFMEMORY or E_FAIL, a request it
// refuses E_INVALIDARG, each with a detail number from a range of its own:
inline constexpr std::uint32_t kOutOfMemoryDetails = 0x80045600;
inline constexpr std::uint32_t kFailedDetails = 0x80045700;
inline constexpr std::uint32_t kRefusedDetails = 0x80045800;

// The kind of one of the statuses above; any other status unchanged.
constexpr HRESULT StatusKind(HRESULT status) {
    const auto bits = static_cast<std::uint32_t>(status);
    switch (bits & ~0xFFu) {
    case kOutOfMemoryDetails:
        return E_OUTOFMEMORY;
    case kFailedDetails:
        return E_FAIL;
    case kRefusedDetails:
        return E_INVALIDARG;
    default:
        return (bits & 0xFFFFF000u) == 0x80045000u ? MakeStatus(bits & ~0xFFu) : status;
    }
}
}  // namespace speechsvc
