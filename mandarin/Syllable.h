#pragma once
// One spoken syllable as the front end builds it, before 一/不 and erhua are settled; what the
// data files may write as one.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mandarin {

struct Syllable {
    // What the tone rules of 一 and 不 may change; kFixed is everything else.
    enum class Role : std::uint8_t { kFixed, kYi, kBu };

    static constexpr std::size_t kMaxBytes = 7;  // zhuang1

    std::string_view base;  // pinyin without its tone digit; static or the word table's storage
    std::uint8_t tone = 5;  // 1-5
    Role role = Role::kFixed;
    bool erhua = false;  // an 儿 that joins this syllable
    std::size_t at = 0;  // where its character lies in the text, in UTF-16 units

    // "ma5" -> {"ma", 5}; a syllable without a digit is neutral.
    static Syllable parse(std::string_view pinyin, std::size_t at);
    void appendTo(std::string& out) const;

    // Whether `base` (without its tone) is a syllable of Mandarin, ü written v; r is an erhua 儿.
    static bool isMandarin(std::string_view base);
    // Why `s` is no syllable a data file may give (lower-case letters of a Mandarin syllable, then a
    // tone 1-5), naming it; empty when it is one.
    static std::string whyNot(std::string_view s);
};

}  // namespace mandarin
