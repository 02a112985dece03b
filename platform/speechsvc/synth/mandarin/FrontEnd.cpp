#include "platform/speechsvc/synth/mandarin/FrontEnd.h"

#include "platform/speechsvc/synth/mandarin/Lexicon.h"
#include "platform/speechsvc/synth/mandarin/Numbers.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace synth::mandarin {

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

using Role = Syllable::Role;

constexpr std::size_t kLongestWord = 32;  // code points offered to the table at once
// A number is read from at most this many units; a longer run of digits goes on as another
// number. Keeps every token far shorter than a piece, so a piece's pinyin stays bounded.
constexpr std::size_t kLongestNumber = 40;

struct Token {
    enum class Kind : std::uint8_t { kWord, kNumber, kYiBu, kHan, kLatin, kSpace, kOther };
    Kind kind = Kind::kOther;
    bool spelled = false;  // a number read digit by digit
    bool settled = false;  // the tones of 一 and 不 are final
    std::size_t begin = 0, end = 0;
    std::vector<Syllable> syllables;

    bool spoken() const { return kind == Kind::kWord || kind == Kind::kNumber || kind == Kind::kYiBu; }
};

bool isHan(char32_t c) {
    return c == U'〇' || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
}
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
// An ASCII character pinyin must be kept apart from by a space, or espeak-ng reads one word.
bool joins(char c) {
    return isDigit(static_cast<unsigned char>(c)) || isLetter(static_cast<unsigned char>(c)) || c == '\'';
}

bool oneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

char32_t codePointAt(std::u16string_view text, std::size_t i, std::size_t* units = nullptr) {
    char32_t c = text[i];
    std::size_t n = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        n = 2;
    }
    if (units)
        *units = n;
    return c;
}

bool pausesBeforeBlank(char32_t c) {
    return c < 0x80 && std::string_view(",.!?;:").find(char(c)) != std::string_view::npos;
}

bool isBlank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\n' || c == U'\u3000'; }

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

struct FrontEnd::Reading::State {
    const Lexicon* lexicon;
    std::u16string_view text;
    std::deque<Token> tokens;  // from the current piece on
    std::size_t analysed = 0;  // the text before this is in `tokens` or spoken
    bool lastWasNumber = false, lastWasSpelled = false;

    char32_t at(std::size_t i) const { return i < text.size() ? codePointAt(text, i) : 0; }
    char32_t before(std::size_t i) const {
        if (i == 0)
            return 0;
        return i >= 2 && text[i - 1] >= 0xDC00 && text[i - 1] <= 0xDFFF ? codePointAt(text, i - 2)
                                                                        : text[i - 1];
    }

    void analyseOne() {
        Token t;
        t.begin = analysed;
        std::size_t units = 1;
        const char32_t c = codePointAt(text, analysed, &units);
        const char32_t prev = before(analysed), next = at(analysed + units);
        using Kind = Token::Kind;
        if (isDigit(c) ||
            ((c == U'-' || c == U'\u2212') && isDigit(next) && !isDigit(prev) && !isLetter(prev))) {
            const std::u16string_view window =
                text.substr(0, std::min(text.size(), analysed + kLongestNumber));
            if (NumberReading r = readNumber(window, analysed, t.syllables); r.length > 0) {
                t.kind = Kind::kNumber;
                t.spelled = r.spelled;
                units = r.length;
            }
        } else if ((c == U'-' || c == U'~') && isDigit(prev) && isDigit(next) && lastWasNumber &&
                   !lastWasSpelled) {
            // 3-5天: a range, 三到五天. Codes such as 010-1234 keep the dash, which is not read.
            t.kind = Kind::kNumber;
            t.syllables.push_back({"dao", 4, Role::kFixed, false, analysed});
        } else if (isHan(c)) {
            if (!analyseWord(t)) {
                t.kind = c == U'一' || c == U'不' ? Kind::kYiBu : Kind::kHan;
                if (t.kind == Kind::kYiBu)
                    t.syllables.push_back(c == U'一' ? Syllable{"yi", 1, Role::kYi, false, analysed}
                                                     : Syllable{"bu", 4, Role::kBu, false, analysed});
            } else {
                units = 0;
            }
        } else if (isLetter(c)) {
            t.kind = Kind::kLatin;
            while (analysed + units < text.size() && isLetter(text[analysed + units]))
                ++units;
        } else if (c == U' ') {
            t.kind = Kind::kSpace;
        }
        if (units > 0)
            t.end = analysed + units;
        analysed = t.end;
        lastWasNumber = t.kind == Token::Kind::kNumber;
        lastWasSpelled = t.spelled;
        tokens.push_back(std::move(t));
    }

    // A word of the table starting at t.begin; fills t and says whether there was one.
    bool analyseWord(Token& t) {
        if (!lexicon)
            return false;
        char32_t window[kLongestWord];
        std::size_t offsets[kLongestWord + 1];
        std::size_t count = 0, i = t.begin;
        while (count < kLongestWord && i < text.size()) {
            std::size_t units = 1;
            char32_t c = codePointAt(text, i, &units);
            if (!isHan(c))
                break;
            offsets[count] = i;
            window[count++] = c;
            i += units;
        }
        offsets[count] = i;
        Lexicon::Word word = lexicon->longestWord(std::u32string_view(window, count));
        // The table holds fragments of a pronoun and the 一 or 不 after it (我一, 他不); where
        // that 一 or 不 begins a word, the word is the reading: 我/一定, not 我一/定.
        if (word.length == 2 && count > 2 &&
            std::u32string_view(U"我你他她它这那每哪谁").find(window[0]) != std::u32string_view::npos &&
            (window[1] == U'一' || window[1] == U'不') &&
            lexicon->longestWord(std::u32string_view(window + word.length - 1, count - word.length + 1))
                    .length >= 2)
            word = lexicon->longestWord(std::u32string_view(window, word.length - 1));
        if (word.length < 2)
            return false;
        t.kind = Token::Kind::kWord;
        t.end = offsets[word.length];
        for (std::size_t k = 0; k < word.length; ++k) {
            Syllable s = Syllable::parse(word.syllables[k], offsets[k]);
            // The table writes the 儿 of erhua as a syllable of its own, r (or a neutral er).
            if (window[k] == U'儿' && !t.syllables.empty() &&
                (s.base == "r" || (s.base == "er" && s.tone == 5))) {
                t.syllables.back().erhua = true;
                continue;
            }
            if (window[k] == U'一')
                s.role = Role::kYi;
            else if (window[k] == U'不')
                s.role = Role::kBu;
            t.syllables.push_back(s);
        }
        return true;
    }

    void analyseUpTo(std::size_t end) {
        while (analysed < text.size() && analysed < end)
            analyseOne();
    }

    // The tone that follows token `index`: of the next thing spoken, when it is known.
    int toneAfter(std::size_t index) {
        for (std::size_t j = index + 1;; ++j) {
            if (j >= tokens.size()) {
                if (analysed >= text.size())
                    return 0;
                analyseOne();
            }
            const Token& t = tokens[j];
            if (t.kind == Token::Kind::kSpace)
                continue;
            if (t.spoken())
                return t.syllables.empty() ? 0 : t.syllables.front().tone;
            if (t.kind != Token::Kind::kHan)
                return 0;
            const char32_t c = codePointAt(text, t.begin);
            std::string_view reading = lexicon ? lexicon->reading(c) : std::string_view();
            return reading.empty() ? builtinTone(c) : Syllable::parse(reading, 0).tone;
        }
    }

    void settle(std::size_t index) {
        Token& t = tokens[index];
        if (t.settled)
            return;
        t.settled = true;
        const std::size_t last = t.syllables.size() - 1;
        for (std::size_t k = 0; k < t.syllables.size(); ++k) {
            Syllable& s = t.syllables[k];
            if (s.role == Role::kFixed || s.tone == 5)
                continue;
            const bool wordEnd = t.kind == Token::Kind::kWord && k == last;
            const int next = k < last ? t.syllables[k + 1].tone : toneAfter(index);
            const char32_t prev = before(s.at);
            const char32_t after = t.kind == Token::Kind::kNumber ? 0 : at(s.at + 1);
            // Between a repeated character they are light: 好不好, 看一看.
            if (isHan(prev) && prev == after) {
                s.tone = 5;
                continue;
            }
            if (s.role == Role::kBu) {
                // The table keeps 不 in its own tone; in the middle of a three-character word
                // (对不起, 看不见, 差不多) it is light.
                if (t.kind == Token::Kind::kWord && t.syllables.size() == 3 && k == 1)
                    s.tone = 5;
                else if (!wordEnd)
                    s.tone = next == 4 ? 2 : 4;
                continue;
            }
            // 一 keeps its own tone at a word's end, in counting, after 第 or 十, before a digit,
            // and in dates (一月, 一号).
            if (wordEnd || oneOf(prev, U"第十零〇一二三四五六七八九两百千万亿") ||
                oneOf(after, U"零〇一二三四五六七八九月号") || isDigit(after) || next == 0)
                s.tone = 1;
            else
                s.tone = next >= 4 ? 2 : 4;
        }
    }
};

FrontEnd::FrontEnd(const Lexicon* lexicon) : lexicon_(lexicon) {}

std::string FrontEnd::convert(std::u16string_view text) const {
    Reading reading(*this, text);
    return reading.render(0, text.size());
}

FrontEnd::Reading::Reading(const FrontEnd& frontEnd, std::u16string_view text)
    : d(std::make_unique<State>()) {
    d->lexicon = frontEnd.lexicon_;
    d->text = text;
}

FrontEnd::Reading::~Reading() = default;

bool FrontEnd::Reading::mayCut(std::size_t at) {
    d->analyseUpTo(at + 1);
    for (const Token& t : d->tokens) {
        if (t.begin < at && at < t.end)
            return false;
    }
    return true;
}

std::string FrontEnd::Reading::render(std::size_t begin, std::size_t end) {
    State& s = *d;
    s.analyseUpTo(end);
    std::string out;
    bool afterPinyin = false;
    auto pinyin = [&](const Syllable& syllable) {
        if (!out.empty() && joins(out.back()))
            out += ' ';
        syllable.appendTo(out);
        afterPinyin = true;
    };
    for (std::size_t index = 0; index < s.tokens.size() && s.tokens[index].begin < end; ++index) {
        const Token& t = s.tokens[index];
        if (t.spoken()) {
            // A token is spoken whole, in the piece it starts in.
            if (t.begin < begin)
                continue;
            s.settle(index);
            const Syllable& first = t.syllables.front();
            if (t.kind == Token::Kind::kYiBu && first.tone == (first.role == Role::kYi ? 1 : 4)) {
                appendUtf8(out, first.role == Role::kYi ? U'一' : U'不');
                afterPinyin = false;
                continue;
            }
            for (const Syllable& syllable : t.syllables)
                pinyin(syllable);
            continue;
        }
        for (std::size_t i = std::max(t.begin, begin); i < std::min(t.end, end);) {
            std::size_t units = 1;
            const char32_t c = codePointAt(s.text, i, &units);
            if (afterPinyin && c < 0x80 && joins(static_cast<char>(c)))
                out += ' ';
            afterPinyin = false;
            appendUtf8(out, c);
            // Full-width clause marks reach us as ASCII, and espeak-ng pauses at ASCII ones only
            // when a blank follows (不客气,这是 runs on; 不客气, 这是 pauses), so Chinese keeps it.
            const char32_t next = s.at(i + units);
            if (pausesBeforeBlank(c) && next && !isBlank(next) && (isHan(s.before(i)) || isHan(next)))
                out += ' ';
            i += units;
        }
    }
    while (!s.tokens.empty() && s.tokens.front().end <= end)
        s.tokens.pop_front();
    return out;
}

}  // namespace synth::mandarin
