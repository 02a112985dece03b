// The code-page and mapping functions on any bytes and any units, in every code page offered:
// a size query and the conversion into a buffer of exactly that size agree, a buffer one
// short is refused without a byte written past it, and nothing crashes. The first input byte
// picks the code page; the rest is the text (read as bytes, and as UTF-16 units).
#include "platform/win/WinNls.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void Broken() { std::abort(); }

constexpr std::array<UINT, 5> kCodePages{950, 936, 1252, CP_UTF8, CP_ACP};
constexpr char16_t kGuardUnit = 0xBEEF;
constexpr char kGuardByte = '\x5A';

// Converts with `run(destination, capacity)`: a query, then exactly that size, then one short
// (which must fail and leave the unit past the capacity untouched). A capacity of 0 is a query
// whatever the destination, so "one short" needs a size of 2 or more.
template <class Unit, class Run> void CheckCounts(const Run& run, Unit guard) {
    const int needed = run(nullptr, 0);
    if (needed < 0)
        Broken();
    if (needed == 0)
        return;
    std::vector<Unit> buffer(std::size_t(needed) + 1, guard);
    if (run(buffer.data(), needed) != needed || buffer[std::size_t(needed)] != guard)
        Broken();
    if (needed < 2)
        return;
    std::vector<Unit> shorter(std::size_t(needed), guard);
    if (run(shorter.data(), needed - 1) != 0 || shorter[std::size_t(needed) - 1] != guard)
        Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > (1u << 16))
        return 0;
    const UINT codePage = kCodePages[data[0] % kCodePages.size()];
    const auto* bytes = reinterpret_cast<const char*>(data + 1);
    const int byteCount = int(size - 1);
    CheckCounts<char16_t>(
        [&](char16_t* out, int capacity) {
            return MultiByteToWideChar(codePage, 0, bytes, byteCount, out, capacity);
        },
        kGuardUnit);

    std::vector<char16_t> units(std::size_t(byteCount) / 2);
    if (units.empty())
        return 0;
    std::memcpy(units.data(), bytes, units.size() * 2);
    const int unitCount = int(units.size());
    CheckCounts<char>(
        [&](char* out, int capacity) {
            return WideCharToMultiByte(codePage, 0, units.data(), unitCount, out, capacity, nullptr, nullptr);
        },
        kGuardByte);
    CheckCounts<char16_t>(
        [&](char16_t* out, int capacity) {
            return LCMapStringW(LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE, units.data(), unitCount, out,
                                capacity);
        },
        kGuardUnit);
    return 0;
}
