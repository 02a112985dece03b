#pragma once
// The service's error funnel: every failure of its own becomes a status whose system text
// (FormatMessageA) says what went wrong, produced in this one place.

#include "platform/com/Guard.h"
#include "platform/win/WinError.h"

#include <string>

namespace speechsvc {

// Puts the fixed texts of the service's statuses into the system message table.
void AddStatusTexts();

// A status of `kind` (one of SpeechService.h, or E_OUTOFMEMORY, E_FAIL, E_INVALIDARG) whose
// system text is the kind's text followed by `detail`.
HRESULT Fail(HRESULT kind, const std::string& detail);

// The system text of `status`, without its line break; empty when it has none.
std::string StatusText(HRESULT status);

// The status of a failure that an interface method met while it tried `doing` (e.g. "create
// a voice"): E_OUTOFMEMORY or E_FAIL with a text that says so.
HRESULT UnforeseenFailure(HRESULT kind, const char* doing, const char* what);

// An interface method's body, run so that no exception leaves the service.
template <class Body> HRESULT Guarded(const char* doing, Body&& body) noexcept {
    return com::Guarded(
        body, [doing](HRESULT kind, const char* what) { return UnforeseenFailure(kind, doing, what); });
}

}  // namespace speechsvc
