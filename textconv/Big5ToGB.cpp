#include "textconv/Big5ToGB.h"

#include "platform/win/WinNls.h"

#include <string_view>
#include <vector>

namespace {
constexpr UINT kBig5 = 950;
constexpr UINT kGB = 936;
}  // namespace

AnsiString Big5ToGB(const AnsiString& text) {
    const char* bytes = text.c_str();
    const int length = text.Length();
    if (length == 0)
        return {};

    const int n = MultiByteToWideChar(kBig5, 0, bytes, length, nullptr, 0);
    if (n <= 0)
        return {};
    // Zero-filled, so that a mapping that writes nothing leaves NULs, which encode to an empty
    // result instead of whatever the memory held.
    std::vector<WCHAR> decoded(static_cast<size_t>(n) + 1);
    MultiByteToWideChar(kBig5, 0, bytes, length, decoded.data(), n);
    std::vector<WCHAR> mapped(static_cast<size_t>(n) + 1);
    LCMapStringW(LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE, decoded.data(), n, mapped.data(), n);

    const int m = WideCharToMultiByte(kGB, 0, mapped.data(), n, nullptr, 0, nullptr, nullptr);
    if (m <= 0)
        return {};
    std::vector<char> encoded(static_cast<size_t>(m) + 1);
    WideCharToMultiByte(kGB, 0, mapped.data(), n, encoded.data(), m, nullptr, nullptr);
    encoded[static_cast<size_t>(m)] = '\0';
    return AnsiString(encoded.data());
}

WideString Big5ToGBUnicode(const AnsiString& text) {
    const AnsiString gb = Big5ToGB(text);
    // Code page 936 decodes to at most one unit per byte, so k units hold the text and its terminator.
    const int k = gb.Length() + 1;
    WideString wide(std::u16string(static_cast<size_t>(k), u'\0'));
    const int r = MultiByteToWideChar(kGB, 0, gb.c_str(), -1, wide.c_bstr(), k);
    wide.SetLength(r - 1);
    return wide;
}
