#pragma once
// The voice object behind Speechlib_tlb::CLSID_SpVoice.

#include "platform/com/Unknown.h"

namespace speechsvc {

// A new voice object queried for `riid`. Fails, with the catalogue's status, when the voice
// catalogue cannot be loaded. Never waits for a synthesis engine.
HRESULT CreateVoice(REFIID riid, void** object);

}  // namespace speechsvc
