#pragma once
// Byte-wise text helpers for the plain-ASCII names and fields of our own files (layouts, the
// voice catalogue, engine voice names). Bytes beyond ASCII pass unchanged.

#include <algorithm>
#include <string>
#include <string_view>

namespace strings {

// Without the blanks, tabs and carriage returns at either end.
inline std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

inline std::string LowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

}  // namespace strings
