/*
 * Allocates each string as one malloc block and hands out a pointer past its length prefix, so
 * freeing and measuring first step back to the block's start through PrefixOf. SysAllocString
 * counts units up to the first NUL and leaves the allocation to SysAllocStringLen. A pointer from
 * anywhere else has no prefix and must not reach SysFreeString or SysStringLen.
 */
#include "platform/com/Bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// Layout: a 32-bit byte count, then the units, then a NUL unit. The BSTR points at the units.
namespace {
constexpr size_t kPrefix = sizeof(std::uint32_t);

std::uint32_t* PrefixOf(BSTR text) {
    return reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(text) - kPrefix);
}
}  // namespace

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
    // Keeps the whole block's size within 32 bits: the largest length let through, 2147483644,
    // takes 4294967294 bytes.
    if (length > (std::numeric_limits<std::uint32_t>::max() - kPrefix) / sizeof(WCHAR) - 1)
        return nullptr;
    auto* block = static_cast<char*>(std::malloc(kPrefix + (size_t(length) + 1) * sizeof(WCHAR)));
    if (!block)
        return nullptr;
    const std::uint32_t bytes = length * sizeof(WCHAR);
    std::memcpy(block, &bytes, kPrefix);
    auto* units = reinterpret_cast<WCHAR*>(block + kPrefix);
    if (text)
        std::memcpy(units, text, bytes);
    units[length] = u'\0';
    return units;
}

BSTR SysAllocString(const WCHAR* text) {
    if (!text)
        return nullptr;
    UINT length = 0;
    while (text[length])
        ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text)
        std::free(PrefixOf(text));
}

UINT SysStringLen(BSTR text) {
    if (!text)
        return 0;
    std::uint32_t bytes;
    std::memcpy(&bytes, PrefixOf(text), kPrefix);
    return bytes / sizeof(WCHAR);
}
