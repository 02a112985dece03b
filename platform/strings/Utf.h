#pragma once
// Code points of UTF-16 and UTF-8 text, through ICU's macros, and what counts as a blank: for
// the Mandarin front end and the synthesis helper alike. Header only; its library is ICU.

#include <cstddef>
#include <string>
#include <string_view>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace strings {

// The code point at text[i] (an unpaired surrogate as itself); `units` gets its length.
inline char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t* units = nullptr) {
    std::size_t end = i;
    UChar32 c;
    U16_NEXT(text.data(), end, text.size(), c);
    if (units)
        *units = end - i;
    return static_cast<char32_t>(c);
}

// The code point that ends at text[i - 1]; 0 at the start.
inline char32_t codePointBefore(std::u16string_view text, std::size_t i) {
    if (i == 0)
        return 0;
    UChar32 c;
    U16_PREV(text.data(), 0, i, c);
    return static_cast<char32_t>(c);
}

// The code point of UTF-8 at s[i], moving i past it; 0 for ill-formed UTF-8 (ICU's rules: no
// overlong forms, no surrogates).
inline char32_t nextUtf8(std::string_view s, std::size_t& i) {
    UChar32 c;
    U8_NEXT(s.data(), i, s.size(), c);
    return c < 0 ? 0 : static_cast<char32_t>(c);
}

// Blanks between words and pieces: space, tab, line feed, no-break and ideographic space.
inline bool isBlank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\u00A0' || c == U'\u3000';
}

// Appends the UTF-16 of a code point.
inline void appendUtf16(std::u16string& out, char32_t c) {
    char16_t units[U16_MAX_LENGTH];
    std::size_t n = 0;
    U16_APPEND_UNSAFE(units, n, static_cast<UChar32>(c));
    out.append(units, n);
}

// Appends the UTF-8 of a code point; nothing for a value that is none (a surrogate, > U+10FFFF).
inline void appendUtf8(std::string& out, char32_t c) {
    char bytes[U8_MAX_LENGTH];
    std::size_t n = 0;
    UBool error = false;
    U8_APPEND(bytes, n, sizeof bytes, static_cast<UChar32>(c), error);
    if (!error)
        out.append(bytes, n);
}

}  // namespace strings
