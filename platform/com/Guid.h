/*
 * Gives the object model a 16-byte identifier value, compared by content, with conversions to and
 * from braced text.
 */
#pragma once

#include "platform/win/WinTypes.h"

#include <optional>
#include <string>
#include <string_view>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    // Fields compare in declaration order, so Data1 decides first and Data4 counts only when the
    // rest tie.
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};

// "{96749377-3391-11D2-9EE3-00C04F797396}" (case-insensitive); nullopt for anything else.
std::optional<GUID> GuidFromString(std::string_view text);
// The braced upper-case form.
std::string GuidToString(const GUID& guid);
