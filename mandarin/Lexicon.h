#pragma once
// The Mandarin word table: Simplified words with their tone-digit readings and how often each
// occurs, in a UTF-8 text file of lines "WORD<TAB>SYLLABLES[<TAB>COUNT]", one syllable per
// character, separated by spaces ("银行	yin2 hang2	5930"). A line starting with # is a
// comment, except "#total<TAB>N", the sum of the counts of every word the counts were taken
// from (jieba's dictionary), listed or not. The table is made at build time (table/): words and
// readings from Debian's rime-data-terra-pinyin, counts from python3-jieba; one-character lines
// give each character's usual mainland reading (Unihan's kHanyuPinlu, its most frequent reading
// in speech, with kMandarin's full tone where that is a neutral one: 息 xi1, but 呢 ne5), else
// kMandarin. The file is read whole into memory and checked before any of it is used: each
// syllable must be one of Mandarin's (Syllable::isMandarin), and a line may end in CR LF.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mandarin {

class Lexicon {
public:
    // Bounds of the file: larger files, longer syllables or words are refused as malformed.
    static constexpr std::size_t kMaxBytes = 32u << 20;
    static constexpr std::size_t kMaxWordCharacters = 32;

    struct Word {
        std::size_t length = 0;  // in code points; 0 when no word starts here
        std::vector<std::string_view> syllables;
        std::uint64_t count = 0;  // 0 when the table gives none
    };

    // nullptr, with `error` saying why, when the file cannot be read or is malformed.
    static std::unique_ptr<Lexicon> open(const std::string& path, std::string& error);
    // The same from the file's bytes; `name` is what messages call it.
    static std::unique_ptr<Lexicon> parse(std::string contents, const std::string& name, std::string& error);
    ~Lexicon();

    // A word found, without its syllables yet: what segmentation weighs.
    struct Match {
        std::size_t length = 0;  // in code points
        std::uint64_t count = 0;
        std::uint32_t entry = 0;
    };

    // Every word of two or more characters that `text` starts with, shortest first.
    void matchesAt(std::u32string_view text, std::vector<Match>& out) const;
    // The word a match found, with its syllables.
    Word word(const Match& match) const;
    // The likeliest words of a run of characters (jieba's rule: the path with the largest sum of
    // log(count / total), an unlisted word counting 1): the length of the word at each position
    // of the path (only those where a word starts are meaningful); `words` gets the table's
    // words at each position.
    std::vector<std::size_t> segment(std::u32string_view run, std::vector<std::vector<Match>>& words) const;
    // The usual mainland reading of one character; empty when the table has none.
    std::string_view reading(char32_t c) const;
    // How often the character occurs on its own; 0 when the table gives no count.
    std::uint64_t count(char32_t c) const;
    // The sum of all counts the table's were taken from; 0 when it gives none.
    std::uint64_t total() const;

private:
    Lexicon();
    struct Data;
    std::unique_ptr<Data> d;
};

}  // namespace mandarin
