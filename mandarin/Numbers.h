#pragma once
// Numbers written in digits, read the way Mandarin says them.

#include "mandarin/Syllable.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace mandarin {

struct NumberReading {
    std::size_t length = 0;  // UTF-16 units of the text read; 0 when no number starts here
    bool spelled = false;    // read digit by digit (a code, a phone number, a year)
    bool code = false;       // spelled, and names rather than counts: a dash after it is no range
};

// Reads the number that starts at text[at] (a digit, or a minus sign before one), looking at the
// characters around it for its kind (第, 年, 月, 日, a measure word, letters, the far end of a
// range); appends its syllables.
NumberReading readNumber(std::u16string_view text, std::size_t at, std::vector<Syllable>& out);

// The mainland tone of a measure word or other character numbers are often followed by; 0 when
// not listed. Lets the rules for 一 look ahead when there is no word table.
int builtinTone(char32_t c);

}  // namespace mandarin
