#include "mandarin/FrontEnd.h"

#include "mandarin/HandRules.h"
#include "mandarin/Lexicon.h"
#include "mandarin/Model.h"
#include "mandarin/Network.h"
#include "mandarin/Numbers.h"
#include "mandarin/Symbols.h"
#include "platform/strings/Utf.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <unicode/uchar.h>
#include <vector>

namespace mandarin {

using strings::appendUtf8;
using strings::codePointAt;
using strings::codePointBefore;
using strings::isBlank;

namespace {

using Role = Syllable::Role;

// A run of Han characters is segmented this many code points at a time; a longer run goes on
// as another. Bounds the work and memory of one segmentation.
constexpr std::size_t kLongestRun = 256;
// A number is read from at most this many units; a longer run of digits goes on as another
// number. Keeps every token far shorter than a piece, so a piece's pinyin stays bounded.
constexpr std::size_t kLongestNumber = 40;
// The polyphone network reads a character in its sentence, as it was trained, but no farther
// than this many code points either way, which bounds its work on a text without full stops.
constexpr std::size_t kSentenceReach = 120;
// Inside a word of the table the network's reading replaces the table's only from this
// probability on, chosen by cross-validation on the training data (it is rarely less sure and
// right where the table is wrong), and never in a word jieba counts this often: the network
// learnt from encyclopaedia sentences and misreads everyday words, as sure as ever (了解 le5,
// 着急 zhe5, 行长 xing2).
constexpr float kSureInWord = 0.9f;
constexpr std::uint64_t kCommonWord = 10;

struct Token {
    enum class Kind : std::uint8_t { kWord, kChar, kNumber, kYiBu, kHan, kLatin, kSpace, kOther };
    Kind kind = Kind::kOther;
    bool code = false;     // a number that names rather than counts (NumberReading::code)
    bool settled = false;  // the tones of 一 and 不 are final
    // The Han character before it is a word of its own, not the end of a longer one: what a
    // repeat (好不好, 想一想) needs before it.
    bool afterLoneCharacter = false;
    std::size_t begin = 0, end = 0;
    std::vector<Syllable> syllables;

    // kHan is a character the front end has no reading for, passed on as it is.
    bool spoken() const { return !syllables.empty() && kind != Kind::kHan; }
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

bool isNumeral(char32_t c) { return oneOf(c, U"零〇一二三四五六七八九十百千万亿两"); }

bool endsSentence(char32_t c) { return c == U'\n' || oneOf(c, U"。！？!?；;"); }

// The network learnt from text that writes its clause marks full width; ours come ASCII.
char32_t asTrained(char32_t c) {
    constexpr std::u32string_view ascii = U",;:!?()", wide = U"，；：！？（）";
    const std::size_t k = ascii.find(c);
    return k == std::u32string_view::npos ? c : wide[k];
}

// Passed on as it is beside pinyin, a letter, digit or symbol needs a blank between, or espeak-ng
// reads the two as one word and spells it (α粒子, 第Ⅱ卷). Han characters and punctuation do not.
bool keptApart(char32_t c) {
    if (c < 0x80)
        return joins(static_cast<char>(c));
    return !isHan(c) && !isBlank(c) && !u_ispunct(static_cast<UChar32>(c));
}

// The code point `out` ends with; 0 when it is empty.
char32_t lastCodePoint(std::string_view out) {
    if (out.empty())
        return 0;
    auto i = static_cast<std::int32_t>(out.size());
    UChar32 c = 0;
    U8_PREV(out.data(), 0, i, c);
    return c < 0 ? 0 : static_cast<char32_t>(c);
}

bool pausesBeforeBlank(char32_t c) {
    return c < 0x80 && std::string_view(",.!?;:").find(char(c)) != std::string_view::npos;
}

// The tone rules of 一 and 不, one function each. `prev` and `after` are the characters around
// the syllable, `next` the tone spoken after it (0: nothing).

// 好不好, 看一看, 想一想: light between a character and its repeat. One that begins a longer word
// is no repeat of what came before (开心得/不得了), nor one after a character that ends a word
// of its own (不行/不行) or the middle of a word (一动不动), nor one between numerals (一九一九年).
bool lightBetweenRepeats(const Token& t, std::size_t k, char32_t prev, char32_t after) {
    const bool beginsLongWord = t.kind == Token::Kind::kWord && k == 0 && t.syllables.size() >= 3;
    const bool repeatsAWord = k == 1 || (k == 0 && t.afterLoneCharacter);
    return isHan(prev) && prev == after && !beginsLongWord && repeatsAWord && !isNumeral(prev);
}

// 不对 bu2, 不好 bu4: 不 before a fourth tone rises.
int buBeforeFourthTone(int next) { return next == 4 ? 2 : 4; }

// 一 as a rank or in a name: 一楼, 一年级, 一等奖, 一流, 一审, 一季度, 一把手; a school (北京一中, 一小
// as the word), a channel (央视一套), a bus route (一路车), a line (一号线). `before` and `after` are the
// text around it; `word` the word it begins, if any.
bool yiRanks(std::u16string_view before, std::u16string_view after, std::u16string_view word) {
    for (std::u16string_view w :
         {u"楼", u"年级", u"等奖", u"等功", u"等舱", u"等座", u"等品", u"流", u"审", u"季度", u"频道",
          u"号线", u"线城市", u"期工程", u"把手", u"路车", u"路公交", u"路汽车", u"路电车"}) {
        if (after.starts_with(w))
            return true;
    }
    if (word == u"一中" || word == u"一小")
        return true;
    if (before.ends_with(u"月") && after.starts_with(u"日"))  // a date: 一月一日
        return true;
    const bool channel = after.starts_with(u"套") || after.starts_with(u"台");
    return channel && (before.ends_with(u"央视") || before.ends_with(u"中央") || before.ends_with(u"电视"));
}

// 统一, 第一, 十一, 一二三, 一月, 一号, 一2, 之一, 初一, 周一: 一 keeps its own tone at a word's end,
// in counting, ordinals and dates, and at the end of what is said, or before a pause.
bool yiKeepsFirstTone(bool wordEnd, char32_t prev, char32_t after, int next) {
    return wordEnd || isNumeral(prev) || oneOf(prev, U"第之初周期拜") ||
           oneOf(after, U"零〇一二三四五六七八九月号") || isDigit(after) || next == 0;
}

// 一样 yi2, 一个 yi2, 一天 yi4, 一起 yi4: 一 rises before a fourth (or light) tone, else falls.
int yiBeforeFourthTone(int next) { return next >= 4 ? 2 : 4; }

// The syllables of --readings for a spoken token: one per character, an erhua 儿 as r5 (as the table writes
// it) after the syllable it joins.
std::string syllablesOf(const std::vector<Syllable>& syllables) {
    std::string out;
    for (const Syllable& s : syllables) {
        if (!out.empty())
            out += ' ';
        Syllable plain = s;
        plain.erhua = false;
        plain.appendTo(out);
        if (s.erhua)
            out += " r5";
    }
    return out;
}

}  // namespace

struct FrontEnd::Reading::State {
    const Lexicon* lexicon;
    const Model* model;
    const Network* network;
    std::u16string_view text;
    // The network's choices for the sentence text[sentenceFrom, sentenceTo), one per code point,
    // at the offsets in sentenceAt.
    std::size_t sentenceFrom = 0, sentenceTo = 0;
    std::vector<std::size_t> sentenceAt;
    std::vector<Network::Choice> choices;
    std::deque<Token> tokens;  // from the current piece on
    std::size_t analysed = 0;  // the text before this is in `tokens` or spoken
    bool lastWasNumber = false, lastWasCode = false;

    char32_t at(std::size_t i) const { return i < text.size() ? codePointAt(text, i) : 0; }
    char32_t before(std::size_t i) const { return codePointBefore(text, i); }

    void analyseOne() {
        Token t;
        t.begin = analysed;
        std::size_t units = 1;
        const char32_t c = codePointAt(text, analysed, &units);
        using Kind = Token::Kind;
        if (isHan(c)) {
            analyseRun();
            lastWasNumber = lastWasCode = false;
            return;
        }
        if (analyseNumber(t, c, units)) {
        } else if (const std::string_view said = symbolReading(c); !said.empty() && !inGreekWord(units)) {
            t.kind = Kind::kChar;
            parseSyllables(said, t);
        } else if (isLetter(c)) {
            t.kind = Kind::kLatin;
            while (analysed + units < text.size() && isLetter(text[analysed + units]))
                ++units;
        } else if (c == U' ') {
            t.kind = Kind::kSpace;
        }
        t.end = analysed + units;
        analysed = t.end;
        lastWasNumber = t.kind == Token::Kind::kNumber;
        lastWasCode = t.code;
        tokens.push_back(std::move(t));
    }

    // The letter at text[analysed] is one of a Greek word (Παλαμήδι), not a letter of its own (α粒子).
    bool inGreekWord(std::size_t units) const {
        const auto greek = [](char32_t c) {
            return (c >= 0x370 && c <= 0x3FF) || (c >= 0x1F00 && c <= 0x1FFF);
        };
        return greek(at(analysed)) && (greek(before(analysed)) || greek(at(analysed + units)));
    }

    // A number, or the dash of a range between two, at text[analysed]; false when there is none.
    bool analyseNumber(Token& t, char32_t c, std::size_t& units) {
        const char32_t prev = before(analysed), next = at(analysed + units);
        // A percentage may end a range's near end (5%-10%).
        const bool afterNumber = isDigit(prev) || (lastWasNumber && (prev == U'%' || prev == U'\u2030'));
        if (isDigit(c) ||
            ((c == U'-' || c == U'\u2212') && isDigit(next) && !afterNumber && !isLetter(prev))) {
            const std::u16string_view window =
                text.substr(0, std::min(text.size(), analysed + kLongestNumber));
            if (NumberReading r = readNumber(window, analysed, t.syllables); r.length > 0) {
                t.kind = Token::Kind::kNumber;
                t.code = r.code;
                units = r.length;
                return true;
            }
            return false;
        }
        if ((c == U'-' || c == U'~') && afterNumber && isDigit(next) && lastWasNumber && !lastWasCode) {
            // 3-5天: a range, 三到五天. Codes such as 010-1234 keep the dash, which is not read.
            t.kind = Token::Kind::kNumber;
            t.syllables.push_back({"dao", 4, Role::kFixed, false, analysed});
            return true;
        }
        return false;
    }

    static void parseSyllables(std::string_view said, Token& t) {
        for (std::size_t i = 0; i < said.size();) {
            const std::size_t space = std::min(said.find(' ', i), said.size());
            t.syllables.push_back(Syllable::parse(said.substr(i, space - i), t.begin));
            i = space + 1;
        }
    }

    // The run of Han characters at text[analysed], segmented by likelihood into tokens. An
    // iteration mark 々 in it is read as the character it repeats (人々 as 人人).
    void analyseRun() {
        std::u32string run;
        std::vector<std::size_t> offsets;
        for (std::size_t i = analysed; i < text.size() && run.size() < kLongestRun;) {
            std::size_t units = 1;
            const char32_t c = codePointAt(text, i, &units);
            if (!isHan(c) && c != U'々')
                break;
            offsets.push_back(i);
            run += c == U'々' ? run.back() : c;
            i += units;
        }
        offsets.push_back(offsets.back() + (run.back() >= 0x10000 ? 2 : 1));
        std::vector<std::vector<Lexicon::Match>> words(run.size());
        const std::vector<std::size_t> lengths =
            lexicon ? lexicon->segment(run, words) : std::vector<std::size_t>(run.size(), 1);
        for (std::size_t i = 0, word = 0; i < run.size(); word = i, i += lengths[i]) {
            Token t;
            t.begin = offsets[i];
            t.end = offsets[i + lengths[i]];
            t.afterLoneCharacter = i > 0 && i - word == 1;
            if (lengths[i] > 1) {
                makeWord(t, std::u32string_view(run).substr(i, lengths[i]), offsets.data() + i, words[i]);
                applyRules(t);
            } else if (!makeByHandRule(t, run, i, word)) {
                makeCharacter(t, run[i]);
                applyRules(t);
            }
            tokens.push_back(std::move(t));
        }
        analysed = offsets.back();
    }

    // The character run[at], a word of its own after the word from run[word], where the words
    // around it decide its reading (they decide before the model's contexts of characters);
    // false where they do not.
    bool makeByHandRule(Token& t, std::u32string_view run, std::size_t at, std::size_t word) const {
        const std::string_view reading =
            handReading(run[at], run.substr(0, at), run.substr(word, at - word), run.substr(at + 1));
        if (reading.empty())
            return false;
        t.kind = Token::Kind::kChar;
        t.syllables.push_back(Syllable::parse(reading, t.begin));
        return true;
    }

    // A word of the table: its syllables, 一 and 不 marked for their tone rules.
    void makeWord(Token& t, std::u32string_view chars, const std::size_t* offsets,
                  const std::vector<Lexicon::Match>& candidates) {
        const auto match = std::find_if(candidates.begin(), candidates.end(),
                                        [&](const Lexicon::Match& w) { return w.length == chars.size(); });
        const Lexicon::Word word = lexicon->word(*match);
        const Lexicon::Word inner = wordAfterDegree(chars);
        const std::size_t innerFrom = chars.size() - inner.length;
        t.kind = Token::Kind::kWord;
        for (std::size_t k = 0; k < chars.size(); ++k) {
            Syllable s = Syllable::parse(word.syllables[k], offsets[k]);
            if (k >= innerFrom) {
                // The entry writes in full what the word says light (很漂亮 piao4 liang5); a
                // syllable of its own (not the same base) is its own reading and stays.
                const Syllable light = Syllable::parse(inner.syllables[k - innerFrom], offsets[k]);
                if (light.tone == 5 && light.base == s.base)
                    s.tone = 5;
            }
            // The table writes the 儿 of erhua as a syllable of its own, r (or a neutral er).
            if (chars[k] == U'儿' && !t.syllables.empty() &&
                (s.base == "r" || (s.base == "er" && s.tone == 5))) {
                t.syllables.back().erhua = true;
                continue;
            }
            if (chars[k] == U'一')
                s.role = Role::kYi;
            else if (chars[k] == U'不')
                s.role = Role::kBu;
            else if (word.count < kCommonWord)
                rereadInWord(s);
            t.syllables.push_back(s);
        }
    }

    // The network's reading of a character inside a word, where it is all but sure and does not
    // only take the syllable to or from its neutral tone (the table writes 认识 as speech says it).
    void rereadInWord(Syllable& s) {
        const Network::Choice choice = choiceAt(s.at);
        if (choice.reading.empty() || choice.probability < kSureInWord)
            return;
        const Syllable chosen = Syllable::parse(choice.reading, s.at);
        if (chosen.base == s.base && (chosen.tone == 5 || s.tone == 5))
            return;
        s.base = chosen.base;
        s.tone = chosen.tone;
    }

    // The network's choice for the character at text[i], reading the sentence around it once.
    Network::Choice choiceAt(std::size_t i) {
        if (!network || !network->chooses(at(i)))
            return {};
        if (i < sentenceFrom || i >= sentenceTo)
            readSentence(i);
        const auto k = std::lower_bound(sentenceAt.begin(), sentenceAt.end(), i);
        return k != sentenceAt.end() && *k == i ? choices[std::size_t(k - sentenceAt.begin())]
                                                : Network::Choice{};
    }

    void readSentence(std::size_t i) {
        std::size_t from = i, to = i;
        for (std::size_t n = 0; from > 0 && n < kSentenceReach && !endsSentence(before(from)); ++n)
            from -= before(from) >= 0x10000 ? 2 : 1;
        for (std::size_t n = 0; to < text.size() && n < kSentenceReach; ++n) {
            const char32_t c = at(to);
            to += c >= 0x10000 ? 2 : 1;
            if (endsSentence(c))
                break;
        }
        std::u32string sentence;
        sentenceAt.clear();
        for (std::size_t k = from; k < to; k += at(k) >= 0x10000 ? 2 : 1) {
            sentenceAt.push_back(k);
            sentence += asTrained(at(k));
        }
        choices = network->read(sentence);
        sentenceFrom = from;
        sentenceTo = to;
    }

    // The word of the table that `chars` ends with after a word of degree (很漂亮: 漂亮); none
    // when it is not such an entry.
    Lexicon::Word wordAfterDegree(std::u32string_view chars) const {
        for (std::size_t degree = 1; degree + 2 <= chars.size() && degree <= 3; ++degree) {
            // 太 before a noun is a title's great- (太夫人, 太老爷), no word of degree.
            if (!isDegreeWord(chars.substr(0, degree)) || chars.front() == U'太')
                continue;
            std::vector<Lexicon::Match> inner;
            lexicon->matchesAt(chars.substr(degree), inner);
            if (!inner.empty() && inner.back().length == chars.size() - degree)
                return lexicon->word(inner.back());
        }
        return {};
    }

    // A character that is a word of its own: the network's choice, else the model's default for
    // it, else the table's.
    void makeCharacter(Token& t, char32_t c) {
        if (c == U'一' || c == U'不') {
            t.kind = Token::Kind::kYiBu;
            t.syllables.push_back(c == U'一' ? Syllable{"yi", 1, Role::kYi, false, t.begin}
                                             : Syllable{"bu", 4, Role::kBu, false, t.begin});
            return;
        }
        const Model::Character* listed = model ? model->find(c) : nullptr;
        std::string_view reading = choiceAt(t.begin).reading;
        if (reading.empty())
            reading = listed && !listed->reading.empty() ? std::string_view(listed->reading)
                      : lexicon                          ? lexicon->reading(c)
                                                         : std::string_view();
        // The table lists the zero 〇 in numbers only (二〇〇八); standing alone it is still líng.
        if (reading.empty() && c == U'〇')
            reading = "ling2";
        if (reading.empty()) {
            t.kind = Token::Kind::kHan;
            return;
        }
        t.kind = Token::Kind::kChar;
        t.syllables.push_back(Syllable::parse(reading, t.begin));
    }

    // The code point `offset` code points from the one at text[i]: ^ before the start, $ past the end.
    char32_t around(std::size_t i, int offset) const {
        for (; offset < 0; ++offset) {
            if (i == 0)
                return U'^';
            i -= before(i) >= 0x10000 ? 2 : 1;
        }
        for (; offset > 0; --offset) {
            if (i >= text.size())
                return U'$';
            i += at(i) >= 0x10000 ? 2 : 1;
        }
        return i >= text.size() ? U'$' : at(i);
    }

    bool matches(const Model::Rule& rule, std::size_t i) const {
        for (int k = rule.from; k <= rule.to; ++k) {
            if (around(i, k) != rule.context[k - rule.from])
                return false;
        }
        return true;
    }

    // The model's context rules, last: the first that matches gives the reading. A rule never
    // takes a syllable only to or from its neutral tone (丈夫 stays zhang4 fu5).
    void applyRules(Token& t) const {
        if (!model)
            return;
        for (Syllable& s : t.syllables) {
            const Model::Character* listed = model->find(at(s.at));
            if (!listed || s.role != Role::kFixed)
                continue;
            const auto rule = std::find_if(listed->rules.begin(), listed->rules.end(),
                                           [&](const Model::Rule& r) { return matches(r, s.at); });
            if (rule == listed->rules.end())
                continue;
            const Syllable chosen = Syllable::parse(rule->reading, s.at);
            if (chosen.base == s.base && chosen.tone != s.tone && (chosen.tone == 5 || s.tone == 5))
                continue;
            s.base = chosen.base;
            s.tone = chosen.tone;
        }
    }

    // A few characters of the text before `i` (`forward` false) or from it.
    std::u16string_view nearby(std::size_t i, bool forward) const {
        constexpr std::size_t kSeen = 4;
        return forward ? text.substr(std::min(i, text.size()), kSeen)
                       : text.substr(i - std::min(i, kSeen), std::min(i, kSeen));
    }

    void analyseUpTo(std::size_t end) {
        while (analysed < text.size() && analysed < end)
            analyseOne();
    }

    // The tone that follows token `index`: of the next thing spoken, when it is known.
    int toneAfter(std::size_t index) {
        for (std::size_t j = index + 1;; ++j) {
            while (j >= tokens.size()) {
                if (analysed >= text.size())
                    return 0;
                analyseOne();
            }
            const Token& t = tokens[j];
            // A blank is a pause, as a clause mark is: the tone before it is the word's own.
            if (t.kind == Token::Kind::kSpace)
                return 0;
            if (t.spoken())
                return t.syllables.front().tone;
            return t.kind == Token::Kind::kHan ? builtinTone(at(t.begin)) : 0;
        }
    }

    // The tone changes of 一 and 不 in token `index`, once.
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
            if (lightBetweenRepeats(t, k, prev, after))
                s.tone = 5;
            else if (s.role == Role::kBu)
                s.tone = wordEnd ? 4 : buBeforeFourthTone(next);
            else if (yiKeepsFirstTone(wordEnd, prev, after, next) ||
                     yiRanks(nearby(s.at, false), nearby(s.at + 1, true),
                             t.kind == Token::Kind::kWord ? text.substr(t.begin, t.end - t.begin)
                                                          : std::u16string_view()))
                s.tone = 1;
            else
                s.tone = yiBeforeFourthTone(next);
        }
    }

    // Appends a spoken token's pinyin; true when it ends in pinyin.
    bool renderSpoken(const Token& t, std::string& out) const {
        const Syllable& first = t.syllables.front();
        // Without the table the characters around are espeak-ng's to read, and a 一 or 不 in its
        // own tone is left to it too, which reads it with them (一同 as a word of its own list).
        if (!lexicon && t.kind == Token::Kind::kYiBu && first.tone == (first.role == Role::kYi ? 1 : 4)) {
            appendUtf8(out, first.role == Role::kYi ? U'一' : U'不');
            return false;
        }
        for (const Syllable& syllable : t.syllables) {
            if (keptApart(lastCodePoint(out)))
                out += ' ';
            syllable.appendTo(out);
        }
        return true;
    }

    // Appends the code point at text[i] as it stands and moves i past it; false (no pinyin last).
    bool renderAsIs(std::size_t& i, bool afterPinyin, std::string& out) const {
        std::size_t units = 1;
        const char32_t c = codePointAt(text, i, &units);
        if (afterPinyin && keptApart(c))
            out += ' ';
        appendUtf8(out, c);
        // Full-width clause marks reach us as ASCII, and espeak-ng pauses at ASCII ones only
        // when a blank follows (不客气,这是 runs on; 不客气, 这是 pauses), so Chinese keeps it.
        const char32_t next = at(i + units);
        if (pausesBeforeBlank(c) && next && !isBlank(next) && (isHan(before(i)) || isHan(next)))
            out += ' ';
        i += units;
        return false;
    }
};

FrontEnd::FrontEnd(const Lexicon* lexicon, const Model* model, const Network* network)
    : lexicon_(lexicon), model_(model), network_(network) {}

FrontEnd::~FrontEnd() = default;

std::unique_ptr<FrontEnd> FrontEnd::load(const std::string& dataDir, std::string& warning,
                                         const std::string& network) {
    std::string warnings[3];
    std::unique_ptr<const Network> net = network.empty() ? nullptr : Network::open(network, warnings[2]);
    // The model made beside the network corrects the network's readings, the other the table's:
    // neither is right for the other.
    std::unique_ptr<const Lexicon> lexicon = Lexicon::open(dataDir + "/mandarin.lex", warnings[0]);
    std::unique_ptr<const Model> model =
        Model::open(dataDir + "/" + (net ? kModelWithNetworkFile : kModelFile), warnings[1]);
    warning.clear();
    for (const std::string& w : warnings)
        if (!w.empty())
            warning += (warning.empty() ? "" : "; ") + w;
    auto frontEnd = std::make_unique<FrontEnd>(lexicon.get(), model.get(), net.get());
    frontEnd->ownedLexicon_ = std::move(lexicon);
    frontEnd->ownedModel_ = std::move(model);
    frontEnd->ownedNetwork_ = std::move(net);
    return frontEnd;
}

std::string FrontEnd::convert(std::u16string_view text) const {
    Reading reading(*this, text);
    return reading.render(0, text.size());
}

FrontEnd::Reading::Reading(const FrontEnd& frontEnd, std::u16string_view text)
    : d(std::make_unique<State>()) {
    d->lexicon = frontEnd.lexicon_;
    d->model = frontEnd.model_;
    d->network = frontEnd.network_;
    d->text = text;
}

FrontEnd::Reading::~Reading() = default;

bool FrontEnd::Reading::mayCut(std::size_t at) {
    d->analyseUpTo(at + 1);
    // Tokens lie in order and do not overlap: only the last that begins before `at` can hold it.
    const auto after = std::upper_bound(d->tokens.begin(), d->tokens.end(), at,
                                        [](std::size_t where, const Token& t) { return where <= t.begin; });
    return after == d->tokens.begin() || std::prev(after)->end <= at;
}

std::string FrontEnd::Reading::render(std::size_t begin, std::size_t end, std::vector<Read>* trace) {
    State& s = *d;
    s.analyseUpTo(end);
    std::string out;
    bool afterPinyin = false;
    for (std::size_t index = 0; index < s.tokens.size() && s.tokens[index].begin < end; ++index) {
        const Token& t = s.tokens[index];
        if (t.spoken()) {
            // A token is spoken whole, in the piece it starts in.
            if (t.begin < begin)
                continue;
            s.settle(index);
            if (trace)
                trace->push_back({t.begin, t.end, syllablesOf(t.syllables)});
            afterPinyin = s.renderSpoken(t, out);
            continue;
        }
        const std::size_t from = std::max(t.begin, begin), to = std::min(t.end, end);
        for (std::size_t i = from; i < to;)
            afterPinyin = s.renderAsIs(i, afterPinyin, out);
        if (trace && from < to)
            trace->push_back({from, to, {}});
    }
    while (!s.tokens.empty() && s.tokens.front().end <= end)
        s.tokens.pop_front();
    return out;
}

}  // namespace mandarin
