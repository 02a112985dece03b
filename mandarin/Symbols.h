#pragma once
// How Mandarin says the symbols that Chinese text writes among its characters and that espeak-ng
// would spell or leave silent: degrees (30℃), Roman numerals (第Ⅱ卷), Greek letters (α粒子) and
// a percent sign standing alone. A small table of our own, from the names in common use.

#include <string_view>

namespace mandarin {

// The tone-digit syllables of `c`, space-separated and static; empty when it is not listed.
std::string_view symbolReading(char32_t c);

}  // namespace mandarin
