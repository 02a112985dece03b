#pragma once
// Traditional Chinese in Big5 (code page 950) to Simplified Chinese. Failures yield empty text.

#include "platform/strings/Strings.h"
#include "platform/win/WinTypes.h"

#include <string_view>

// Narrow text in code page 950 in, narrow text in code page 936 out.
AnsiString Big5ToGB(const AnsiString& text);
// The Simplified text of Big5ToGB, decoded again from its code page 936 bytes.
WideString Big5ToGBUnicode(const AnsiString& text);
