/*
 * Builds a pronunciation test set: each line of a tab-separated list becomes an item paired with
 * the pinyin expected of it. The dictionary and the hand-written syllables of 一 and 不 are loaded
 * first, and LoadItems takes both. Numbers bring their own reading; other texts become one Token
 * per character, are checked against their class, have 一 and 不 replaced and are joined into the
 * expected string. A line that fails adds an error and no item, and reading goes on.
 */
#include "bench/mandarin/Reference.h"

#include "platform/strings/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace mandarinbench {
namespace {

// Keeps empty parts, so "a\t\tb" cut at tabs gives three fields and an empty text gives one empty
// part. The separator must not be empty, or `from` would stop advancing.
std::vector<std::string> Split(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        std::size_t at = text.find(separator, from);
        parts.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos)
            return parts;
        from = at + separator.size();
    }
}

// CC-CEDICT writes ü as u: and may capitalise a proper noun's syllables; espeak-ng wants v.
std::string Normalised(std::string_view pinyin) {
    std::string lowered = strings::LowerAscii(pinyin);
    std::string out;
    for (std::size_t i = 0; i < lowered.size(); ++i) {
        bool umlaut = lowered[i] == 'u' && i + 1 < lowered.size() && lowered[i + 1] == ':';
        // "lu:4" comes out as "lv4": the u becomes v, and the extra step below skips the colon.
        out += umlaut ? 'v' : lowered[i];
        i += umlaut;
    }
    return out;
}

// One sense that matches no prefix is enough for false, so "variant of X / to run" stays an
// ordinary entry. Prefixes must be given in lower case, since only the sense is lowered.
bool AllSensesStartWith(std::string_view senses, std::initializer_list<std::string_view> prefixes) {
    for (const std::string& sense : Split(senses, " / ")) {
        std::string lowered = strings::LowerAscii(sense);
        if (std::none_of(prefixes.begin(), prefixes.end(),
                         [&](std::string_view p) { return lowered.starts_with(p); }))
            return false;
    }
    return true;
}

// An entry that only points to another form, or gives a reading that is not the mainland one,
// is no reading at all.
bool IsPointer(std::string_view senses) {
    return AllSensesStartWith(senses, {"variant of", "old variant of", "archaic variant of",
                                       "unofficial variant of", "japanese variant of", "erhua variant of",
                                       "surname ", "taiwan pr.", "(tw)", "also pr.", "also written"});
}

// A character's reading that it has only inside the words named ("used in 便宜", "see 大夫"):
// a reading of that character, but not of it standing alone.
bool IsBoundForm(std::string_view senses) { return AllSensesStartWith(senses, {"used in", "see "}); }

int Tone(std::string_view syllable) {
    char last = syllable.empty() ? '5' : syllable.back();
    return last >= '1' && last <= '5' ? last - '0' : 5;
}

// One character of an item as it is read: its syllable, or a punctuation mark.
struct Token {
    char32_t ch = 0;
    std::string syllable;   // empty for punctuation
    bool endsWord = false;  // the last character of a word of two or more characters
};

// Puts the syllables of 一 and 不 written by hand for the item in place of CC-CEDICT's; why
// not, when they are missing or do not fit.
std::string ApplySaid(const std::string& text, std::vector<Token>& tokens, const YiBuSaid& said) {
    // A text with no entry is a fault only once a 一 or 不 turns up in it; a text with neither
    // passes unchanged.
    const auto found = said.find(text);
    std::size_t used = 0;
    for (Token& t : tokens) {
        if (t.ch != U'一' && t.ch != U'不')
            continue;
        if (found == said.end())
            return "its 一 and 不 are not in yibu-said.txt";
        if (used == found->second.size())
            return "yibu-said.txt gives fewer syllables than it has 一 and 不";
        // Syllables are taken in order of appearance, whichever of the two characters comes next:
        // for 不要一个, "bu2 yi2" gives bu2 to 不 and yi2 to 一. Comparing the first two letters catches
        // a swapped pair.
        const std::string& syllable = found->second[used++];
        if (syllable.substr(0, 2) != (t.ch == U'一' ? "yi" : "bu"))
            return "yibu-said.txt reads its " + ToUtf8(std::u32string(1, t.ch)) + " " + syllable;
        t.syllable = syllable;
    }
    if (found != said.end() && used != found->second.size())
        return "yibu-said.txt gives more syllables than it has 一 and 不";
    return {};
}

// A mark is attached to what precedes it and a syllable is set off by a space, so 你好，我 becomes
// "ni3 hao3， wo3".
std::string Joined(const std::vector<Token>& tokens) {
    std::string out;
    for (const Token& t : tokens) {
        if (t.syllable.empty()) {
            out += ToUtf8(std::u32string(1, t.ch));
            continue;
        }
        if (!out.empty())
            out += ' ';
        out += t.syllable;
    }
    return out;
}

// Appends the word `word` read as `pinyin` (one syllable per character) to `tokens`.
bool AppendWord(std::u32string_view word, const std::string& pinyin, std::vector<Token>& tokens) {
    // The counts are compared before anything is pushed, so a failed call leaves `tokens` as it
    // was. The word is UTF-32 so that its size counts characters.
    std::vector<std::string> syllables = Split(pinyin, " ");
    if (syllables.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        tokens.push_back({word[i], syllables[i], word.size() > 1 && i + 1 == word.size()});
    return true;
}

bool ParseClass(std::string_view name, Class& out) {
    static const std::map<std::string_view, Class> kNames{{"poly", Class::kPolyphone},
                                                          {"neutral", Class::kNeutral},
                                                          {"yibu", Class::kYiBu},
                                                          {"number", Class::kNumber},
                                                          {"sentence", Class::kSentence}};
    auto found = kNames.find(name);
    if (found == kNames.end())
        return false;
    out = found->second;
    return true;
}

// The written readings of numbers: syllables of lower-case pinyin with a tone digit, or a
// Latin letter said as itself.
bool IsWrittenReading(std::string_view reading) {
    for (const std::string& s : Split(reading, " ")) {
        bool letter = s.size() == 1 && std::isupper(static_cast<unsigned char>(s[0]));
        // Tone falls back to 5 without a valid digit, so comparing it with the last character
        // rejects "liang" ('g' - '0' is 55, not 5) and "liang6" (6, not 5), while "liang3" passes
        // with 3.
        bool syllable = s.size() >= 2 && Tone(s) == s.back() - '0' &&
                        std::all_of(s.begin(), s.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; });
        if (!letter && !syllable)
            return false;
    }
    return !reading.empty();
}

// Why `item`, read as `tokens`, does not belong to its class; empty when it does.
std::string ClassFault(const Item& item, const std::vector<Token>& tokens, const Dictionary& dictionary) {
    bool hasYiBu = item.text.find("一") != std::string::npos || item.text.find("不") != std::string::npos;
    switch (item.klass) {
    case Class::kYiBu:
        return hasYiBu ? "" : "has neither 一 nor 不";
    case Class::kNeutral:
        if (hasYiBu)
            return "has 一 or 不: it belongs to class yibu";
        return std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return Tone(t.syllable) == 5; })
                   ? ""
                   : "CC-CEDICT gives it no neutral tone";
    case Class::kPolyphone:
        if (hasYiBu)
            return "has 一 or 不: it belongs to class yibu";
        return std::any_of(tokens.begin(), tokens.end(),
                           [&](const Token& t) { return dictionary.readingCount(t.ch) > 1; })
                   ? ""
                   : "no character of it has two readings in CC-CEDICT";
    default:
        return "";
    }
}

}  // namespace

std::u32string ToUtf32(std::string_view utf8) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    // A surrogate pair is one code point, so the size comes from countChar32 and not from
    // length(). ICU fills the buffer exactly and has no room for a terminator, which u32string
    // supplies itself.
    std::u32string out(static_cast<std::size_t>(text.countChar32()), U'\0');
    UErrorCode status = U_ZERO_ERROR;
    text.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<int32_t>(out.size()), status);
    return out;
}

std::string ToUtf8(std::u32string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()),
                                  static_cast<int32_t>(text.size()))
        .toUTF8String(out);
    return out;
}

std::u16string ToUtf16(std::string_view utf8) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    return std::u16string(text.getBuffer(), static_cast<std::size_t>(text.length()));
}

std::unique_ptr<Dictionary> Dictionary::load(const std::string& path, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return nullptr;
    }
    auto dictionary = std::unique_ptr<Dictionary>(new Dictionary);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields = Split(line, "\t");
        if (fields.size() != 4) {
            error = path + ": a line without four fields: " + line;
            return nullptr;
        }
        // Taken from the raw pinyin, because Normalised lowers the capitals that mark a proper
        // noun: "Bei3 jing1" is flagged here and then stored as "bei3 jing1".
        bool properNoun =
            std::any_of(fields[2].begin(), fields[2].end(), [](unsigned char c) { return std::isupper(c); });
        dictionary->entries_[fields[0]].push_back({Normalised(fields[2]), fields[3], properNoun});
        // In code points, the unit longestMatch counts in; it caps the first length tried there.
        dictionary->longest_ = std::max(dictionary->longest_, ToUtf32(fields[0]).size());
    }
    if (dictionary->entries_.empty()) {
        error = path + " has no entries";
        return nullptr;
    }
    return dictionary;
}

// The entry rule: pointers go, and so do a lone character's bound forms; proper nouns go when a
// common word remains.
std::vector<const Dictionary::Entry*> Dictionary::usable(const std::string& word) const {
    // The pointers lead into entries_, so they are good only while the dictionary lives and its
    // entries stay unchanged.
    std::vector<const Entry*> out;
    auto found = entries_.find(word);
    if (found == entries_.end())
        return out;
    bool alone = ToUtf32(word).size() == 1;
    for (const Entry& e : found->second)
        if (!IsPointer(e.senses) && !(alone && IsBoundForm(e.senses)))
            out.push_back(&e);
    // This runs after the pointers are gone, so a word whose only lower-case entry is "variant of
    // ..." keeps its proper noun instead of ending up with no reading.
    if (std::any_of(out.begin(), out.end(), [](const Entry* e) { return !e->properNoun; }))
        std::erase_if(out, [](const Entry* e) { return e->properNoun; });
    return out;
}

std::string Dictionary::reading(const std::string& word, const std::string& sense, std::string& error) const {
    std::vector<const Entry*> candidates = usable(word);
    if (candidates.empty()) {
        error = word + ": no usable CC-CEDICT entry";
        return {};
    }
    if (!sense.empty()) {
        std::string wanted = strings::LowerAscii(sense);
        std::erase_if(candidates, [&](const Entry* e) {
            return strings::LowerAscii(e->senses).find(wanted) == std::string::npos;
        });
    }
    // A set, because entries with the same pinyin are one reading: two entries both read hao3
    // resolve, hao3 and hao4 do not. A sense that matches nothing leaves zero readings and fails
    // the same way.
    std::set<std::string> readings;
    for (const Entry* e : candidates)
        readings.insert(e->pinyin);
    if (readings.size() == 1)
        return *readings.begin();
    std::ostringstream why;
    why << word << (sense.empty() ? "" : " (" + sense + ")") << ": " << readings.size()
        << " readings, name the sense meant:";
    // Asks again for the full choice, since the sense may have narrowed `candidates` to nothing.
    for (const Entry* e : usable(word))
        why << " [" << e->pinyin << ": " << e->senses.substr(0, 60) << "]";
    error = why.str();
    return {};
}

std::size_t Dictionary::readingCount(char32_t c) const {
    // Does not go through usable(), which would drop a lone character's bound forms. The stored
    // pinyin is lower-case, so Li3 and li3 count once.
    std::set<std::string> readings;
    if (auto found = entries_.find(ToUtf8(std::u32string(1, c))); found != entries_.end())
        for (const Entry& e : found->second)
            if (!IsPointer(e.senses))
                readings.insert(e.pinyin);
    return readings.size();
}

std::size_t Dictionary::longestMatch(std::u32string_view text) const {
    // Uses the same filter as reading(), so a match found here has at least one candidate there. A
    // longer entry whose senses are all pointers is passed over for a shorter one.
    for (std::size_t n = std::min(longest_, text.size()); n > 0; --n)
        if (!usable(ToUtf8(text.substr(0, n))).empty())
            return n;
    return 0;
}

bool IsHeldOut(std::string_view text) {
    // The list an item belongs to depends on its bytes alone, so changing these constants or an
    // item's text can move it, and LoadItems then rejects it where it stands. The multiplication
    // is meant to wrap modulo 2^32, and unsigned bytes keep values above 127 from being
    // sign-extended.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash % 3 == 0;
}

YiBuSaid LoadYiBuSaid(const std::string& path, std::vector<std::string>& errors) {
    YiBuSaid said;
    std::ifstream in(path);
    if (!in)
        errors.push_back("cannot read " + path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.starts_with("#"))
            continue;
        std::vector<std::string> fields = Split(line, "\t");
        // emplace refuses a text already present, so a repeated line is reported and the first
        // one's syllables stay.
        if (fields.size() != 2 || !said.emplace(fields[0], Split(fields[1], " ")).second)
            errors.push_back(path + ":" + std::to_string(number) +
                             ": expected TEXT<TAB>SYLLABLES, once a text");
    }
    return said;
}

std::vector<Item> LoadItems(const std::string& path, bool heldOutList, const Dictionary& dictionary,
                            const YiBuSaid& said, std::vector<std::string>& errors) {
    std::vector<Item> items;
    std::ifstream in(path);
    if (!in) {
        errors.push_back("cannot read " + path);
        return items;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line.starts_with("#"))
            continue;
        std::vector<std::string> fields = Split(line, "\t");
        auto fail = [&](const std::string& why) {
            errors.push_back(path + ":" + std::to_string(number) + ": " + why);
        };
        Item item;
        if (fields.size() < 2 || fields.size() > 3 || !ParseClass(fields[0], item.klass)) {
            fail("expected CLASS<TAB>TEXT[<TAB>READING, SENSE or WORD=SENSE;...]");
            continue;
        }
        item.text = fields[1];
        item.heldOut = heldOutList;
        const std::string extra = fields.size() == 3 ? fields[2] : "";
        // For the dev list heldOutList is false, so a text whose hash divides by 3 is turned away,
        // and the other way round; no text is accepted from both lists.
        if (IsHeldOut(item.text) != heldOutList) {
            fail(item.text + " belongs in the " + (heldOutList ? "dev" : "held-out") + " list");
            continue;
        }

        std::vector<Token> tokens;
        std::u32string text = ToUtf32(item.text);
        std::string error;
        // Numbers finish here: neither the dictionary nor the table of 一 and 不 is consulted, so a
        // 一 in a number is taken as its reading writes it.
        if (item.klass == Class::kNumber) {
            if (!IsWrittenReading(extra)) {
                fail("a number needs its reading written: syllables like liang3, or a capital letter");
                continue;
            }
            item.expected = extra;
            items.push_back(std::move(item));
            continue;
        }
        if (item.klass != Class::kSentence) {
            std::string pinyin = dictionary.reading(item.text, extra, error);
            // An empty reading comes with `error` set; if `error` is still empty, the reading was
            // found but its syllables do not match the characters one to one.
            if (pinyin.empty() || !AppendWord(text, pinyin, tokens)) {
                fail(error.empty() ? item.text + ": CC-CEDICT's reading has not one syllable a character"
                                   : error);
                continue;
            }
        } else {
            // Forward longest match over CC-CEDICT's own words; a sense named for a word picks
            // its entry.
            std::map<std::string, std::string> senses;
            // An absent third field or a trailing semicolon gives an empty choice, which is passed
            // over. A word named twice keeps the later sense.
            for (const std::string& choice : Split(extra, ";")) {
                if (auto eq = choice.find('='); eq != std::string::npos)
                    senses[choice.substr(0, eq)] = choice.substr(eq + 1);
                else if (!choice.empty())
                    error = "a sense for a sentence is written WORD=SENSE: " + choice;
            }
            std::vector<std::string> words;
            std::set<std::string> used;
            // The first error ends the cut. If 我, 喜欢 and 你 are the longest matches at their places
            // in 我喜欢你, `at` goes 0, 1, 3, 4.
            for (std::size_t at = 0; at < text.size() && error.empty();) {
                std::size_t n = dictionary.longestMatch(std::u32string_view(text).substr(at));
                if (n == 0) {
                    // A digit, letter or blank that begins no entry makes the line an error. A
                    // mark gets an empty syllable, by which Joined tells it from a character that
                    // is read.
                    if (!u_ispunct(static_cast<UChar32>(text[at])))
                        error = "no CC-CEDICT word starts at " + ToUtf8(text.substr(at));
                    tokens.push_back({text[at], "", false});
                    ++at;
                    continue;
                }
                std::string word = ToUtf8(text.substr(at, n));
                auto sense = senses.find(word);
                std::string pinyin =
                    dictionary.reading(word, sense == senses.end() ? "" : sense->second, error);
                if (sense != senses.end())
                    used.insert(word);
                if (!pinyin.empty() && !AppendWord(text.substr(at, n), pinyin, tokens))
                    error = word + ": CC-CEDICT's reading has not one syllable a character";
                words.push_back(word);
                at += n;
            }
            // A sense named for 行 has no effect where the text is cut into 银行, so it is reported
            // rather than ignored. An earlier error is kept.
            for (const auto& [word, sense] : senses)
                if (error.empty() && !used.contains(word))
                    error = "a sense named for a word the sentence is not cut into: " + word;
            if (!error.empty()) {
                fail(error);
                continue;
            }
            for (const std::string& w : words)
                item.words += (item.words.empty() ? "" : " / ") + w;
        }
        if (std::any_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.syllable == "r5"; })) {
            fail(item.text + ": erhua is left out of the set (espeak-ng 1.51 cannot say it)");
            continue;
        }
        if (std::string fault = ClassFault(item, tokens, dictionary); !fault.empty()) {
            fail(item.text + ": " + fault);
            continue;
        }
        // Last, since it overwrites the dictionary's tones. Of the classes that get this far, only
        // yibu and sentence can hold 一 or 不, as ClassFault refuses them in the others.
        if (std::string fault = ApplySaid(item.text, tokens, said); !fault.empty()) {
            fail(item.text + ": " + fault);
            continue;
        }
        item.expected = Joined(tokens);
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace mandarinbench
