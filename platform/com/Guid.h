/*
 * Defines the 128-bit identifier that QueryInterface matches against an interface's iid; the other
 * type names are aliases of it.
 */
#pragma once
// Class and interface identifiers, compared and ordered as plain values.

#include "platform/win/WinTypes.h"

#include <compare>
#include <cstdint>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    // Members compare in declaration order: Data1 decides first, Data4 last, byte by byte.
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
