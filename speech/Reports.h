#pragma once
// The question boxes for a failed status of a service call (HRCHECK) and for a broken
// assertion (_ASSERTE). Yes raises EOleException; No goes on; Cancel breaks into an
// attached debugger, then goes on.

#include "platform/win/WinTypes.h"

namespace speech {

// Returns `status` unless the user answers Yes to its report. A status of 0 or more is
// returned at once, unreported.
HRESULT CheckStatus(HRESULT status, const char* expression, const char* file, int line);

void ReportAssertion(const char* expression, const char* file, int line);

}  // namespace speech
