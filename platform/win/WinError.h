/*
 * Sorts results into success and failure by sign alone, and names the codes that the system
 * message table has texts for.
 */
#pragma once
// Status codes: 32-bit signed, negative for failure. Values are the published ones.

#include "platform/win/WinTypes.h"

// S_FALSE is 1 and passes here, so a caller that needs to tell yes from no must compare with S_OK.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// The failure codes exceed the signed 32-bit range, so they are written unsigned and cast:
// 0x80004005 becomes -2147467259.
constexpr HRESULT MakeStatus(std::uint32_t bits) { return static_cast<HRESULT>(bits); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeStatus(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeStatus(0x80004002);
inline constexpr HRESULT E_POINTER = MakeStatus(0x80004003);
inline constexpr HRESULT E_FAIL = MakeStatus(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeStatus(0x8000FFFF);
inline constexpr HRESULT E_OUTOFMEMORY = MakeStatus(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeStatus(0x80070057);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeStatus(0x80040154);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeStatus(0x80040110);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeStatus(0x800401F0);
inline constexpr HRESULT MK_E_UNAVAILABLE = MakeStatus(0x800401E3);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeStatus(0x80040200);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeStatus(0x80020003);
