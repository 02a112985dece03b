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

// The service's own statuses; FormatMessageA gives their texts once the service is registered.
namespace speechsvc {
inline constexpr HRESULT SPERR_NO_AUDIO_OUTPUT = MakeStatus(0x80045101);   // no sound output available
inline constexpr HRESULT SPERR_VOICES_UNREADABLE = MakeStatus(0x80045102);  // voice catalogue missing or unreadable
inline constexpr HRESULT SPERR_VOICES_INVALID = MakeStatus(0x80045103);     // catalogue entry refused
inline constexpr HRESULT SPERR_HELPER_FAILED = MakeStatus(0x80045104);      // synthesis helper could not start
}  // namespace speechsvc
