#pragma once
// Code-page and mapping functions.

#include "platform/win/WinTypes.h"

#include <string>
#include <string_view>

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD LCMAP_SIMPLIFIED_CHINESE = 0x02000000;
inline constexpr LCID LOCALE_ZH_TW = 0x0404;

// The system's ANSI code page: the setting FAYIN_ANSI_CODEPAGE (950, 936, 1252 or 65001),
// 950 when unset or empty. Any other value is reported once on stderr and read as 950.
UINT GetACP();

// Code pages: 950 (Big5), 936 (GBK), 1252, CP_UTF8 and CP_ACP; any other gives 0. Flags must be 0.
// Counting rules: with no destination and capacity 0 the result is the size needed; length -1
// reads through the terminating NUL and counts it; 0 on failure, and a destination that is too
// small gives 0 without writing past its capacity. NUL units and bytes are ordinary characters.
//
// Decoding: each invalid or unassigned byte sequence becomes U+FFFD, which is no error.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationCapacity);
// Encoding: a character the code page cannot hold (or a lone surrogate) becomes `defaultChar`, or "?"
// when it is null (U+FFFD for CP_UTF8, which takes neither `defaultChar` nor `usedDefaultChar`);
// `usedDefaultChar`, when given, says whether that happened.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationCapacity, LPCSTR defaultChar, BOOL* usedDefaultChar);

namespace win {
// `bytes` in `codePage` as wide text, in one pass (every code page offered decodes to at most
// one unit per byte); empty for an unknown code page.
std::u16string WideFromCodePage(UINT codePage, std::string_view bytes);
// Narrow text in the ANSI code page as a box or a terminal shows it: wide, each "\r\n" (as
// status texts end) one line break, since both would show the carriage return.
std::u16string DisplayText(std::string_view ansi);
}  // namespace win

// Only (LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE) is offered, with OpenCC's t2s mapping: writes exactly
// one unit per source unit and returns the count. A phrase whose Simplified form would change the
// number of units falls back to its characters one by one; a character whose form is not one BMP
// unit stays as it is; NUL units stay and split the text. Same counting rules as above. Gives 0
// while the mapping's data cannot be loaded (see LoadSimplifiedChineseData).
int LCMapStringW(LCID locale, DWORD mapFlags, LPCWSTR source, int sourceLength, LPWSTR destination,
                 int destinationCapacity);

namespace win {
// Loads the data LCMapStringW maps Traditional to Simplified Chinese with, OpenCC's t2s from
// the directory OpenCC was installed with, unless it is loaded already. Empty once it is,
// else "<file>: <reason>"; a failed load is tried again on the next call.
std::string LoadSimplifiedChineseData();
}  // namespace win
