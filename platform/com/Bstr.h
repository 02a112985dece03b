#pragma once
// Length-prefixed, NUL-terminated UTF-16 strings; nullptr is the empty string.

#include "platform/win/WinTypes.h"

using BSTR = WCHAR*;

BSTR SysAllocString(const WCHAR* text);                  // up to the first NUL
BSTR SysAllocStringLen(const WCHAR* text, UINT length);  // text may be nullptr: uninitialised units
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
