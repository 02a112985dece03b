#pragma once
// The longest word of the table that a text starts with: what the table's tests look words up by,
// through the calls segmentation makes.

#include "mandarin/Lexicon.h"

#include <string_view>
#include <vector>

namespace mandarin::test {

inline Lexicon::Word longestWord(const Lexicon& lexicon, std::u32string_view text) {
    std::vector<Lexicon::Match> matches;
    lexicon.matchesAt(text, matches);
    return matches.empty() ? Lexicon::Word{} : lexicon.word(matches.back());
}

}  // namespace mandarin::test
