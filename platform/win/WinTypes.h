/*
 * Fixes the widths of the integer aliases, so that LONG, ULONG and DWORD stay 32 bits even where
 * the compiler's own long has 64.
 */
#pragma once
// Base types of the platform interfaces the tool was written against.

#include <cstdint>

using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using LONGLONG = std::int64_t;
using BOOL = int;
using WCHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using LCID = DWORD;
using HRESULT = std::int32_t;
using HWND = void*;
using HLOCAL = void*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
