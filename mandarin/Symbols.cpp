#include "mandarin/Symbols.h"

namespace mandarin {
namespace {

struct Said {
    char32_t c;
    std::string_view syllables;
};

constexpr Said kSymbols[] = {
    {U'℃', "she4 shi4 du4"},
    {U'℉', "hua2 shi4 du4"},
    {U'°', "du4"},
    // After a number the number's reader takes these (50% 百分之五十); alone they are named.
    {U'%', "bai3 fen1 hao4"},
    {U'‰', "qian1 fen1 hao4"},
};

// Ⅰ to Ⅻ, and ⅰ to ⅻ, as their numbers.
constexpr std::string_view kRoman[12] = {"yi1", "er4", "san1", "si4",  "wu3",      "liu4",
                                         "qi1", "ba1", "jiu3", "shi2", "shi2 yi1", "shi2 er4"};

// α to ω by the names said in mainland schools (阿尔法, 贝塔, 伽马...); a capital as its small
// letter, ς as σ.
constexpr std::string_view kGreek[25] = {"a1 er3 fa3",
                                         "bei4 ta3",
                                         "ga1 ma3",
                                         "de2 er3 ta3",
                                         "ai4 pu3 xi1 long2",
                                         "ze2 ta3",
                                         "yi1 ta3",
                                         "xi1 ta3",
                                         "yue1 ta3",
                                         "ka3 pa4",
                                         "lan2 mu3 da2",
                                         "miu4",
                                         "niu3",
                                         "ke4 xi1",
                                         "ao4 mi3 ke4 rong2",
                                         "pai4",
                                         "rou4",
                                         "xi1 ge2 ma3",
                                         "xi1 ge2 ma3",
                                         "tao4",
                                         "yu3 pu3 xi1 long2",
                                         "fei4",
                                         "xi1",
                                         "pu3 xi1",
                                         "ou1 mi3 ga1"};

}  // namespace

std::string_view symbolReading(char32_t c) {
    if (c >= U'Ⅰ' && c <= U'Ⅻ')
        return kRoman[c - U'Ⅰ'];
    if (c >= U'ⅰ' && c <= U'ⅻ')
        return kRoman[c - U'ⅰ'];
    // U+03A2 is unassigned: the capitals skip the final sigma the small letters have at U+03C2.
    if (c >= U'Α' && c <= U'Ω' && c != 0x03A2)
        return kGreek[c - U'Α'];
    if (c >= U'α' && c <= U'ω')
        return kGreek[c - U'α'];
    for (const Said& s : kSymbols) {
        if (s.c == c)
            return s.syllables;
    }
    return {};
}

}  // namespace mandarin
