#pragma once
// espeak-ng voice names as a catalogue may spell them, and what the one name rule makes of
// each: the catalogue test loads them, the helper test sends them, and both must agree.

#include <string_view>

namespace fixture {

struct EspeakName {
    std::string_view name;
    std::string_view sent;  // the name a request carries; empty when the name is refused
    std::string_view why;   // for a refused name, part of the reason given
};

inline constexpr EspeakName kEspeakNames[] = {
    {"cmn-latn-pinyin", "cmn-latn-pinyin", ""},
    {"cmn-Latn-pinyin", "cmn-latn-pinyin", ""},
    {"CMN", "cmn", ""},
    {"en+f3", "en+f3", ""},
    {"en-us+Alex", "en-us+Alex", ""},
    {"sit/cmn", "", "the espeak-ng voice \"sit/cmn\" is a path; name it by its file alone, as \"cmn\""},
    {"sit/cmn-Latn-pinyin", "", "is a path; name it by its file alone, as \"cmn-Latn-pinyin\""},
    {"en+F3", "", "espeak-ng has no variant \"F3\"; variant names are spelt as their files: \"f3\""},
    {"en-us+alex", "", "spelt as their files: \"Alex\""},
    {"English (America)", "", "espeak-ng has no voice \"English (America)\""},
    {"cmn-xx", "", "espeak-ng has no voice \"cmn-xx\""},
    {"cmn-latn-pinyin+nosuch", "", "espeak-ng has no variant \"nosuch\""},
    {"cmn+", "", "espeak-ng has no variant \"\""},
    {"cmn-latn-pinyin+aaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "", "is longer than 39 bytes"},
};

}  // namespace fixture
