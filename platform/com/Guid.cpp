/*
 * Converts GUIDs to and from braced, hyphenated hex text. GuidFromString moves one position
 * through the text with Expect and ReadHex, which advance it as they match, and gives nullopt at
 * the first mismatch. It takes hex letters of either case while GuidToString writes upper case, so
 * a round trip keeps the value but not always the spelling.
 */
#include "platform/com/Guid.h"

#include <cstdio>

namespace {
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads `digits` hex digits at `pos`, advancing it.
bool ReadHex(std::string_view text, size_t& pos, int digits, std::uint64_t& value) {
    value = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
        if (pos >= text.size())
            return false;
        const int v = HexValue(text[pos]);
        if (v < 0)
            return false;
        // The first digit ends up highest: "1F" gives 1, then 16 + 15 = 31.
        value = value << 4 | std::uint64_t(v);
    }
    return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}
}  // namespace

std::optional<GUID> GuidFromString(std::string_view text) {
    GUID g{};
    size_t pos = 0;
    std::uint64_t v;
    if (!Expect(text, pos, '{') || !ReadHex(text, pos, 8, v))
        return std::nullopt;
    g.Data1 = std::uint32_t(v);
    if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v))
        return std::nullopt;
    g.Data2 = std::uint16_t(v);
    if (!Expect(text, pos, '-') || !ReadHex(text, pos, 4, v))
        return std::nullopt;
    g.Data3 = std::uint16_t(v);
    if (!Expect(text, pos, '-'))
        return std::nullopt;
    for (int i = 0; i < 8; ++i) {
        // The last hyphen falls after the second byte of Data4, splitting its digits 4 and 12.
        if (i == 2 && !Expect(text, pos, '-'))
            return std::nullopt;
        if (!ReadHex(text, pos, 2, v))
            return std::nullopt;
        g.Data4[i] = std::uint8_t(v);
    }
    // Text left over after the closing brace, even a space, is a failure.
    if (!Expect(text, pos, '}') || pos != text.size())
        return std::nullopt;
    return g;
}

std::string GuidToString(const GUID& g) {
    // 32 digits, 4 hyphens and 2 braces make 38 characters, plus the NUL.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return text;
}
