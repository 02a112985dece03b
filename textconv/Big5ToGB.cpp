#include "textconv/Big5ToGB.h"

#include "platform/win/WinNls.h"

#include <memory>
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
