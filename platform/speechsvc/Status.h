#pragma once
// The service's error funnel: every failure of its own becomes a status whose system text
// (FormatMessageA) says what went wrong, produced in this one place.

#include "platform/win/WinError.h"

#include <string>

namespace speechsvc {

// Puts the fixed texts of the service's statuses into the system message table.
void AddStatusTexts();

// A status of `kind` (one of SpeechService.h) whose system text is the kind's text followed
// by `detail`.
HRESULT Fail(HRESULT kind, const std::string& detail);

}  // namespace speechsvc
