#include "textconv/Big5ToGB.h"

#include "platform/win/WinNls.h"

#include <memory>
#include <new>
#include <string>

namespace {
constexpr UINT kBig5 = 950;
constexpr UINT kGB = 936;

// The text in Simplified Chinese as GB bytes, up to its first NUL as a C string reads it:
// one decoding, the mapping in place, one encoding, so that a long text costs a few passes
// and no more than a few copies. Empty when a step fails.
std::string SimplifiedGB(const AnsiString& text) {
    std::u16string wide = win::WideFromCodePage(kBig5, text.view());
    if (wide.empty())
        return {};
    const int n = static_cast<int>(wide.size());
    if (LCMapStringW(LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE, wide.data(), n, wide.data(), n) != n)
        return {};
    // Code page 936 writes at most two bytes a unit.
    const size_t capacity = wide.size() * 2;
    const std::unique_ptr<char[]> encoded(new char[capacity]);
    const int m = WideCharToMultiByte(kGB, 0, wide.data(), n, encoded.get(), static_cast<int>(capacity),
                                      nullptr, nullptr);
    if (m <= 0)
        return {};
    const std::string_view gb(encoded.get(), static_cast<size_t>(m));
    return std::string(gb.substr(0, gb.find('\0')));
}

}  // namespace

AnsiString Big5ToGB(const AnsiString& text) { return AnsiString(SimplifiedGB(text)); }

WideString Big5ToGBUnicode(const AnsiString& text) { return WideFromBytes(kGB, SimplifiedGB(text)); }

WideString WideFromBytes(UINT codePage, std::string_view bytes) {
    WideString wide;
    if (bytes.empty())
        return wide;
    // Every code page offered decodes to at most one unit a byte, so this holds the text; for a
    // text of one byte a character (ASCII) it is the text's own size and nothing is copied.
    BSTR& units = *wide.Reset();
    units = SysAllocStringLen(nullptr, static_cast<UINT>(bytes.size()));
    if (!units)
        throw std::bad_alloc();
    const int count = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), units,
                                          static_cast<int>(bytes.size()));
    if (count != static_cast<int>(bytes.size()))
        wide.SetLength(count);
    return wide;
}
