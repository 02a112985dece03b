#pragma once
// Code-page and mapping functions.

#include "platform/win/WinTypes.h"

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD LCMAP_SIMPLIFIED_CHINESE = 0x02000000;

// The system's ANSI code page: the setting FAYIN_ANSI_CODEPAGE (950, 936, 1252 or 65001),
// 950 when unset.
UINT GetACP();

// Counting rules: with no destination and capacity 0 the result is the size needed; length -1
// reads through the terminating NUL and counts it; 0 on failure, and a destination that is too
// small gives 0 without writing past its capacity.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR destination,
                        int destinationCapacity);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR destination,
                        int destinationCapacity, LPCSTR defaultChar, BOOL* usedDefaultChar);
// Only (0x0404, LCMAP_SIMPLIFIED_CHINESE) is offered: writes exactly one unit per source unit.
int LCMapStringW(LCID locale, DWORD mapFlags, LPCWSTR source, int sourceLength, LPWSTR destination,
                 int destinationCapacity);
