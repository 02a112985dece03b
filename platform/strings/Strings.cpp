#include "platform/strings/Strings.h"

#include <algorithm>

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
