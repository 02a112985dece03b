#include "mandarin/Syllable.h"

#include "mandarin/DataFile.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mandarin {
namespace {

struct Initial {
    std::string_view initial;
    std::string_view finals;  // space-separated
};

// The syllables of Mandarin as the tables write them (ü as v), by initial: the standard ones, the
// rare ones Unihan gives (biang, fiao, den, shei), the interjections (m, n, ng, hm, hng) and
// the r of an erhua 儿. A syllable outside them is spelled out letter by letter by espeak-ng.
constexpr Initial kSyllables[] = {
    {"", "a ai an ang ao e ei en eng er m n ng o ou r"},
    {"b", "a ai an ang ao ei en eng i ian iang iao ie in ing o u"},
    {"p", "a ai an ang ao ei en eng i ian iao ie in ing o ou u"},
    {"m", "a ai an ang ao e ei en eng i ian iao ie in ing iu o ou u"},
    {"f", "a an ang ei en eng iao o ou u"},
    {"d", "a ai an ang ao e ei en eng i ia ian iao ie in ing iu ong ou u uan ui un uo"},
    {"t", "a ai an ang ao e eng i ian iao ie ing ong ou u uan ui un uo"},
    {"n", "a ai an ang ao e ei en eng i ian iang iao ie in ing iu ong ou u uan un uo v ve"},
    {"l", "a ai an ang ao e ei eng i ia ian iang iao ie in ing iu o ong ou u uan un uo v van ve"},
    {"g", "a ai an ang ao e ei en eng ong ou u ua uai uan uang ui un uo"},
    {"k", "a ai an ang ao e ei en eng ong ou u ua uai uan uang ui un uo"},
    {"h", "a ai an ang ao e ei en eng m ng ong ou u ua uai uan uang ui un uo"},
    {"j", "i ia ian iang iao ie in ing iong iu u uan ue un"},
    {"q", "i ia ian iang iao ie in ing iong iu u uan ue un"},
    {"x", "i ia ian iang iao ie in ing iong iu u uan ue un"},
    {"zh", "a ai an ang ao e en eng i ong ou u ua uai uan uang ui un uo"},
    {"ch", "a ai an ang ao e en eng i ong ou u ua uai uan uang ui un uo"},
    {"sh", "a ai an ang ao e ei en eng i ou u ua uai uan uang ui un uo"},
    {"r", "an ang ao e en eng i ong ou u ua uan ui un uo"},
    {"z", "a ai an ang ao e ei en eng i ong ou u uan ui un uo"},
    {"c", "a ai an ang ao e ei en eng i ong ou u uan ui un uo"},
    {"s", "a ai an ang ao e en eng i ong ou u uan ui un uo"},
    {"y", "a an ang ao e i in ing o ong ou u uan ue un"},
    {"w", "a ai an ang ei en eng o ong u"},
};

// A base of lower-case letters, short enough for a syllable, as a number of five bits a letter:
// what the set is searched by. 0 when it is no such base.
std::uint32_t keyOfLetters(std::string_view base) {
    if (base.empty() || base.size() >= Syllable::kMaxBytes)
        return 0;
    std::uint32_t k = 0;
    for (char c : base) {
        if (c < 'a' || c > 'z')
            return 0;
        k = k << 5 | std::uint32_t(c - 'a' + 1);
    }
    return k;
}

// Every syllable's key in an open-addressed table a fifth full: the tables check hundreds of
// thousands of syllables as they load, each in one or two probes.
class Keys {
public:
    Keys() {
        for (const Initial& i : kSyllables) {
            for (std::size_t at = 0; at <= i.finals.size();) {
                const std::size_t space = std::min(i.finals.find(' ', at), i.finals.size());
                const std::uint32_t k =
                    keyOfLetters(std::string(i.initial) + std::string(i.finals.substr(at, space - at)));
                std::size_t slot = first(k);
                while (slots_[slot] != 0)
                    slot = (slot + 1) % slots_.size();
                slots_[slot] = k;
                at = space + 1;
            }
        }
    }
    bool has(std::uint32_t k) const {
        for (std::size_t slot = first(k);; slot = (slot + 1) % slots_.size()) {
            if (slots_[slot] == k)
                return true;
            if (slots_[slot] == 0)
                return false;
        }
    }

private:
    static std::size_t first(std::uint32_t k) { return (k * 2654435761u) >> 21; }
    std::array<std::uint32_t, 2048> slots_{};  // 0: empty, which no syllable's key is
};

}  // namespace

Syllable Syllable::parse(std::string_view pinyin, std::size_t at) {
    Syllable s;
    s.at = at;
    s.base = pinyin;
    if (!pinyin.empty() && pinyin.back() >= '0' && pinyin.back() <= '5') {
        s.tone = pinyin.back() == '0' ? 5 : static_cast<std::uint8_t>(pinyin.back() - '0');
        s.base.remove_suffix(1);
    }
    return s;
}

void Syllable::appendTo(std::string& out) const {
    out += base;
    out += static_cast<char>('0' + tone);
    // Written after the tone digit, espeak-ng joins the r to the syllable without a stress of its
    // own, the nearest it comes to a rhotacised final (ge4r becomes one syllable "ger").
    if (erhua)
        out += 'r';
}

namespace {

const Keys& syllables() {
    static const Keys keys;
    return keys;
}

}  // namespace

bool Syllable::isMandarin(std::string_view base) {
    const std::uint32_t k = keyOfLetters(base);
    return k != 0 && syllables().has(k);
}

std::string Syllable::whyNot(std::string_view s) {
    const bool toned = s.size() >= 2 && s.back() >= '1' && s.back() <= '5';
    const std::uint32_t k = toned ? keyOfLetters(s.substr(0, s.size() - 1)) : 0;
    if (k == 0)
        return quoted(s) + " is not a tone-digit syllable";
    if (!syllables().has(k))
        return quoted(s) + " is not a Mandarin syllable";
    return {};
}

}  // namespace mandarin
