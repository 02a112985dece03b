#include "platform/strings/Strings.h"

#include "platform/win/WinNls.h"

#include <algorithm>
#include <new>

WideString::WideString(std::u16string_view units)
    : bstr_(units.empty() ? nullptr : SysAllocStringLen(units.data(), static_cast<UINT>(units.size()))) {}

WideString::WideString(const WideString& other) : WideString(other.view()) {}

BSTR* WideString::Reset() {
    SysFreeString(std::exchange(bstr_, nullptr));
    return &bstr_;
}

void WideString::SetLength(int length) {
    const auto keep = view().substr(0, static_cast<size_t>(std::max(length, 0)));
    *this = WideString(keep);
}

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
