#pragma once
// The polyphone model (polyphones.tsv, trained by model/train_polyphones.py): each listed
// character's default reading on its own and its decision list of context rules. Lines, UTF-8:
//   CHAR<TAB>*<TAB>READING                          the default, at most one per character
//   CHAR<TAB>FROM<TAB>TO<TAB>CONTEXT<TAB>READING    a rule, tried in file order
// FROM <= TO are offsets from the character (-3..3); CONTEXT is the exact text at those
// offsets, ^ before the text's start and $ after its end; READING one tone-digit syllable.
// Lines starting with # are comments, blank lines are ignored; a line may end in CR LF. Two rules
// for one character and one context are refused, as two defaults are: only the first would apply.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mandarin {

class Model {
public:
    static constexpr std::size_t kMaxBytes = 4u << 20;
    static constexpr int kReach = 3;  // the farthest offset a rule looks at

    struct Rule {
        int from = 0, to = 0;
        std::u32string context;
        std::string reading;
    };
    struct Character {
        std::string reading;  // the default; empty when the model gives none
        std::vector<Rule> rules;
    };

    // nullptr, with `error` saying why, when the file cannot be read or is malformed.
    static std::unique_ptr<Model> open(const std::string& path, std::string& error);
    static std::unique_ptr<Model> parse(std::string_view contents, const std::string& name,
                                        std::string& error);

    // What the model says of `c`; null when it does not list it.
    const Character* find(char32_t c) const;

private:
    class Seen;
    std::string addLine(std::string_view line, std::size_t number, Seen& seen);

    std::unordered_map<char32_t, Character> characters_;
};

}  // namespace mandarin
