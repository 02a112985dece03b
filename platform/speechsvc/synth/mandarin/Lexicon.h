#pragma once
// Word readings for the Mandarin front end: a table the build makes from Debian's pinyin
// dictionaries, looked up by forward longest match.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace synth::mandarin {

// Syllables are tone-digit pinyin as espeak-ng's cmn-latn-pinyin voice reads them: lower-case
// letters, ü written v, one tone digit 1-5 last ("lv4", "ma5").
//
// The table is UTF-8 text, one entry a line, "WORD<TAB>SYLLABLES" with one space-separated
// syllable per character of WORD (Simplified), lines sorted by their bytes. An entry of two or
// more characters is a word; a one-character entry is only that character's usual mainland
// reading, for rules that look ahead, and never replaces what the engine says for it.
// (open() sorts a table whose lines are out of order, and refuses a word listed twice.)
//
// In the built table, 一 and 不 keep their own tones inside words (一样 "yi1 yang4", 不对
// "bu4 dui4"): the front end changes them by what follows. The 儿 of a rhotacised word is "r5"
// (一下儿 "yi1 xia4 r5"), which espeak-ng says as a neutral-tone r. The one-character entries
// are Unihan's: kHanyuPinlu's most frequent reading (kMandarin's full tone where that is a
// neutral one: 息 xi1, but 呢 ne5), else kMandarin.
class Lexicon {
public:
    struct Word {
        std::size_t length = 0;  // in code points; 0 when no word starts here
        std::vector<std::string_view> syllables;
    };

    // nullptr, with `error` saying why, when the file cannot be read or is malformed.
    static std::unique_ptr<Lexicon> open(const std::string& path, std::string& error);
    ~Lexicon();

    // The longest word of two or more characters that `text` starts with.
    Word longestWord(std::u32string_view text) const;
    // The usual mainland reading of one character; empty when the table has none.
    std::string_view reading(char32_t c) const;

private:
    Lexicon();
    struct Data;
    std::unique_ptr<Data> d;
};

}  // namespace synth::mandarin
