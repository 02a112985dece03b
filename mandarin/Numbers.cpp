#include "mandarin/Numbers.h"

#include <optional>
#include <string>

namespace mandarin {
namespace {

using Role = Syllable::Role;

struct Pinyin {
    std::string_view base;
    std::uint8_t tone;
};

constexpr Pinyin kDigits[10] = {{"ling", 2}, {"yi", 1},  {"er", 4}, {"san", 1}, {"si", 4},
                                {"wu", 3},   {"liu", 4}, {"qi", 1}, {"ba", 1},  {"jiu", 3}};
constexpr Pinyin kYao{"yao", 1};  // 1 in phone numbers and codes
constexpr Pinyin kLiang{"liang", 3};
constexpr Pinyin kMinus{"fu", 4};
constexpr Pinyin kTen{"shi", 2}, kHundred{"bai", 3}, kThousand{"qian", 1}, kTenThousand{"wan", 4},
    kHundredMillion{"yi", 4};

// Characters numbers are often followed by, with their tone for the rules of 一. `liang`: a lone
// 2 before it is 两 (两个, 两点); dates and ranks keep 二 (二月, 二号, 二楼).
struct Follower {
    char32_t c;
    std::uint8_t tone;
    bool liang;
};
constexpr Follower kFollowers[] = {
    {U'个', 4, true},  {U'位', 4, true},  {U'只', 1, true},  {U'本', 3, true},  {U'张', 1, true},
    {U'条', 2, true},  {U'件', 4, true},  {U'次', 4, true},  {U'天', 1, true},  {U'年', 2, true},
    {U'岁', 4, true},  {U'人', 2, true},  {U'名', 2, true},  {U'种', 3, true},  {U'块', 4, true},
    {U'元', 2, true},  {U'米', 3, true},  {U'斤', 1, true},  {U'公', 1, true},  {U'百', 3, true},
    {U'千', 1, true},  {U'万', 4, true},  {U'亿', 4, true},  {U'分', 1, true},  {U'小', 3, true},
    {U'周', 1, true},  {U'星', 1, true},  {U'倍', 4, true},  {U'台', 2, true},  {U'辆', 4, true},
    {U'部', 4, true},  {U'家', 1, true},  {U'份', 4, true},  {U'双', 1, true},  {U'套', 4, true},
    {U'片', 4, true},  {U'瓶', 2, true},  {U'杯', 1, true},  {U'碗', 3, true},  {U'句', 4, true},
    {U'遍', 4, true},  {U'层', 2, true},  {U'点', 3, true},  {U'秒', 3, true},  {U'节', 2, true},
    {U'门', 2, true},  {U'架', 4, true},  {U'座', 4, true},  {U'间', 1, true},  {U'把', 3, true},
    {U'封', 1, true},  {U'场', 3, true},  {U'篇', 1, true},  {U'首', 3, true},  {U'支', 1, true},
    {U'头', 2, true},  {U'棵', 1, true},  {U'颗', 1, true},  {U'根', 1, true},  {U'盒', 2, true},
    {U'包', 1, true},  {U'箱', 1, true},  {U'袋', 4, true},  {U'对', 4, true},  {U'副', 4, true},
    {U'排', 2, true},  {U'项', 4, true},  {U'批', 1, true},  {U'届', 4, true},  {U'期', 1, true},
    {U'回', 2, true},  {U'趟', 4, true},  {U'下', 4, true},  {U'样', 4, true},  {U'克', 4, true},
    {U'升', 1, true},  {U'吨', 1, true},  {U'亩', 3, true},  {U'里', 3, true},  {U'角', 3, true},
    {U'毛', 2, true},  {U'成', 2, true},  {U'口', 3, true},  {U'声', 1, true},  {U'所', 3, true},
    {U'股', 3, true},  {U'匹', 3, true},  {U'粒', 4, true},  {U'桶', 3, true},  {U'月', 4, false},
    {U'日', 4, false}, {U'号', 4, false}, {U'楼', 2, false}, {U'路', 4, false}, {U'班', 1, false},
    {U'级', 2, false}, {U'等', 3, false},
};

const Follower* follower(char32_t c) {
    for (const auto& f : kFollowers) {
        if (f.c == c)
            return &f;
    }
    return nullptr;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isMinus(char16_t c) { return c == u'-' || c == u'\u2212'; }

// Beyond 千亿 a run of digits is a code, whatever follows it.
constexpr std::size_t kMostDigits = 12;

// The text a number is read from; 0 past its end, so that the forms can look ahead freely.
class Source {
public:
    explicit Source(std::u16string_view text) : text_(text) {}

    char16_t operator[](std::size_t i) const { return i < text_.size() ? text_[i] : 0; }

    std::size_t digitsEnd(std::size_t from) const {
        while (isDigit((*this)[from]))
            ++from;
        return from;
    }
    std::string ascii(std::size_t begin, std::size_t end) const {
        std::string s;
        for (std::size_t i = begin; i < end; ++i)
            s += static_cast<char>(text_[i]);
        return s;
    }
    int value(std::size_t begin, std::size_t end) const { return std::stoi(ascii(begin, end)); }

private:
    std::u16string_view text_;
};

// Appends syllables, each placed at the number's first character.
class Speller {
public:
    Speller(std::vector<Syllable>& out, std::size_t at) : out_(out), at_(at) {}

    void add(Pinyin p, Role role = Role::kFixed) { out_.push_back({p.base, p.tone, role, false, at_}); }

    void digitByDigit(std::string_view digits, Pinyin one) {
        for (char d : digits)
            add(d == '1' ? one : kDigits[d - '0']);
    }

private:
    std::vector<Syllable>& out_;
    std::size_t at_;
};

// 一 before 百 and 千 is yi4; a leading 一 before 万 and 亿 is yi2 (一万), but one that ends 十一
// or 零一 keeps yi1 there as it does before any other word (十一万, 一百零一万, like 十一月);
// before 十 and at the end it stays yi1.
std::uint8_t oneTone(int pos, std::size_t fromRight, bool leading) {
    if (pos == 0 || pos == 1)
        return 4;
    if (pos == 3 && fromRight > 0 && leading)
        return 2;
    return 1;
}

// What reading a whole number carries from one group of four digits to the next.
struct CardinalState {
    bool liang;         // a leading 2 before 千, 万 or 亿 is 两
    bool any = false;   // a digit other than 0 has been said
    bool zero = false;  // a 零 is owed before the next digit
};

// One group of four digits, `fromRight` groups from the units (1: 万, 2: 亿), without its unit.
void sayGroup(std::string_view group, std::size_t fromRight, CardinalState& st, Speller& say) {
    constexpr Pinyin kPositionUnit[3] = {kThousand, kHundred, kTen};
    for (int pos = 0; pos < 4; ++pos) {
        const int d = group[pos] - '0';
        if (d == 0) {
            st.zero = st.zero || st.any;
            continue;
        }
        if (st.zero)
            say.add(kDigits[0]);
        st.zero = false;
        const bool leading = !st.any;
        st.any = true;
        // 十, 十二, 十万 at the start; 一百一十 inside.
        if (!(leading && pos == 2 && d == 1)) {
            if (d == 2 && leading && st.liang && (pos == 0 || (pos == 3 && fromRight > 0)))
                say.add(kLiang);
            else if (d == 1)
                say.add({"yi", oneTone(pos, fromRight, leading)});
            else
                say.add(kDigits[d]);
        }
        if (pos < 3)
            say.add(kPositionUnit[pos]);
    }
}

// A whole number of at most 12 digits with 万 and 亿; `liang`: a leading 2 before 千, 万 or 亿 is
// 两 (两千零八, 两万); inside a number it stays 二 (一万二千).
void sayCardinal(std::string_view digits, bool liang, Speller& say) {
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    if (digits == "0") {
        say.add(kDigits[0]);
        return;
    }
    std::string padded(((digits.size() + 3) / 4) * 4 - digits.size(), '0');
    padded += digits;
    const std::size_t groups = padded.size() / 4;
    CardinalState st{liang};
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t fromRight = groups - 1 - g;
        const std::string_view group = std::string_view(padded).substr(g * 4, 4);
        if (group == "0000") {
            st.zero = st.any;
            continue;
        }
        if (st.any && group[0] == '0')
            st.zero = true;
        sayGroup(group, fromRight, st, say);
        // Zeros at a group's end say nothing before a full next group (一万二千).
        st.zero = false;
        if (fromRight == 1)
            say.add(kTenThousand);
        else if (fromRight == 2)
            say.add(kHundredMillion);
    }
}

// 2026-12-18, 2026/12/18, 2026.12.18: 年, 月, 日, the year digit by digit. Gives the end of the
// date, or 0 when none starts at `at`.
std::size_t readDate(const Source& s, std::size_t at, Speller& say) {
    const std::size_t yEnd = s.digitsEnd(at);
    const char16_t sep = s[yEnd];
    if (yEnd - at != 4 || (sep != u'-' && sep != u'/' && sep != u'.'))
        return 0;
    const std::size_t mEnd = s.digitsEnd(yEnd + 1);
    if (mEnd - yEnd - 1 < 1 || mEnd - yEnd - 1 > 2 || s[mEnd] != sep)
        return 0;
    const std::size_t dEnd = s.digitsEnd(mEnd + 1);
    if (dEnd - mEnd - 1 < 1 || dEnd - mEnd - 1 > 2)
        return 0;
    const int month = s.value(yEnd + 1, mEnd), day = s.value(mEnd + 1, dEnd);
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return 0;
    say.digitByDigit(s.ascii(at, yEnd), kDigits[1]);
    say.add({"nian", 2});
    sayCardinal(s.ascii(yEnd + 1, mEnd), false, say);
    say.add({"yue", 4});
    sayCardinal(s.ascii(mEnd + 1, dEnd), false, say);
    say.add({"ri", 4});
    return dEnd;
}

// Minutes or seconds of a clock: under ten with a 零 (八点零五分), none as that 零 alone
// (八点零分十秒).
void sayClockField(int value, Pinyin unit, Speller& say) {
    if (value < 10)
        say.add(kDigits[0]);
    if (value > 0)
        sayCardinal(std::to_string(value), false, say);
    say.add(unit);
}

// 10:30, 8:05:10: 点, 分, 秒. Gives the end of the time, or 0 when none starts at `at`.
std::size_t readTime(const Source& s, std::size_t at, Speller& say) {
    const std::size_t hEnd = s.digitsEnd(at);
    if (hEnd - at > 2 || s[hEnd] != u':' || s.digitsEnd(hEnd + 1) != hEnd + 3)
        return 0;
    const int hour = s.value(at, hEnd), minute = s.value(hEnd + 1, hEnd + 3);
    // 24:00 ends a day; 24:59 is no time of day.
    if (hour > 24 || minute > 59 || (hour == 24 && minute > 0))
        return 0;
    std::size_t end = hEnd + 3;
    int second = 0;
    if (s[end] == u':' && s.digitsEnd(end + 1) == end + 3 && s.value(end + 1, end + 3) <= 59) {
        second = s.value(end + 1, end + 3);
        end += 3;
    }
    if (hour == 24 && second > 0)
        return 0;
    if (hour == 1)
        say.add(kDigits[1], Role::kYi);
    else if (hour == 2)
        say.add(kLiang);
    else
        sayCardinal(s.ascii(at, hEnd), true, say);
    say.add({"dian", 3});
    if (minute > 0 || second > 0)
        sayClockField(minute, {"fen", 1}, say);
    if (second > 0)
        sayClockField(second, {"miao", 3}, say);
    return end;
}

// A number as written from its first character, and the characters around it.
struct WrittenNumber {
    bool negative = false;
    bool grouped = false;       // 1,234,567
    std::string whole;          // its integer digits, without the group commas
    std::string fraction;       // the digits after a decimal point
    char16_t per = 0;           // a percent or per-mille sign after it
    char16_t before = 0;        // the character before it
    char16_t next = 0;          // the character after it; 0 after a percent sign
    char16_t counted = 0;       // what it counts: `next`, or after a range the far end's (2-3个)
    std::size_t farDigits = 0;  // the digits of a range's far end (1998-2008年)
    bool code = false;          // a group of a code written with dashes (400-800-8888, 010-8888)
    std::size_t end = 0;        // after its last character

    bool plain() const { return !negative && !grouped && fraction.empty() && per == 0; }
};

// Whether the digits at [begin, end) are a group of a code written with dashes.
bool isDashedGroup(const Source& s, std::size_t begin, std::size_t end) {
    int groups = 1;
    while (begin >= 2 && s[begin - 1] == u'-' && isDigit(s[begin - 2])) {
        for (begin -= 1; begin > 0 && isDigit(s[begin - 1]);)
            --begin;
        ++groups;
    }
    while (s[end] == u'-' && isDigit(s[end + 1])) {
        end = s.digitsEnd(end + 1);
        ++groups;
    }
    // Two groups are a code when the first has a leading 0, as an area code has (010-8888); a
    // lone 0 is the near end of a range (0-10度).
    return groups >= 3 || (groups == 2 && s[begin] == u'0' && isDigit(s[begin + 1]));
}

// What the number ending at s[end] counts: what follows it, or after a range the far end's.
void scanFarEnd(const Source& s, std::size_t end, WrittenNumber& w) {
    w.counted = w.next;
    if ((w.next == u'-' || w.next == u'~') && isDigit(s[end + 1])) {
        const std::size_t farEnd = s.digitsEnd(end + 1);
        w.counted = s[farEnd];
        w.farDigits = farEnd - (end + 1);
    }
}

WrittenNumber scanNumber(const Source& s, std::size_t at) {
    WrittenNumber w;
    w.negative = isMinus(s[at]);
    w.before = at > 0 ? s[at - 1] : 0;
    const std::size_t i = at + (w.negative ? 1 : 0);
    std::size_t end = s.digitsEnd(i);
    w.whole = s.ascii(i, end);
    if (end - i <= 3) {
        while (s[end] == u',' && s.digitsEnd(end + 1) == end + 4) {
            w.whole += s.ascii(end + 1, end + 4);
            end += 4;
            w.grouped = true;
        }
    }
    w.end = end;
    if (w.whole.size() > kMostDigits)
        return w;
    if (s[end] == u'.' && isDigit(s[end + 1])) {
        const std::size_t fractionEnd = s.digitsEnd(end + 1);
        w.fraction = s.ascii(end + 1, fractionEnd);
        end = fractionEnd;
    }
    if (s[end] == u'%' || s[end] == u'\u2030')
        w.per = s[end++];
    else
        w.next = s[end];
    scanFarEnd(s, end, w);
    w.code = !w.negative && w.fraction.empty() && w.per == 0 && isDashedGroup(s, i, w.end);
    w.end = end;
    return w;
}

// 2026年, and 1998 in 1998-2008年: a year, digit by digit with 〇 for 0.
bool isYear(const WrittenNumber& w) {
    return w.plain() && w.whole.size() == 4 && w.counted == u'年' && (w.next == u'年' || w.farDigits == 4);
}

// A phone number or a code, read digit by digit with 幺 for 1: beyond 千亿; a long plain number
// unless it is round or counts something (一亿, 三亿五千万, 1500000元); one with a leading 0.
bool isDigitString(const WrittenNumber& w) {
    if (w.whole.size() > kMostDigits || w.code)
        return true;
    if (!w.plain())
        return false;
    const bool round = w.whole.size() >= 4 && w.whole.ends_with("000");
    const bool counted = follower(w.next) != nullptr;
    return (w.whole.size() >= 7 && !round && !counted) || (w.whole.size() >= 2 && w.whole[0] == '0');
}

// A380: digits after a letter name a model, read digit by digit.
bool isModelNumber(const WrittenNumber& w) { return w.plain() && isLetter(w.before) && w.whole.size() >= 3; }

// Which 1 a number read digit by digit says; none when it is not read so.
std::optional<Pinyin> spelledOne(const WrittenNumber& w) {
    if (isYear(w))
        return kDigits[1];
    if (isDigitString(w))
        return kYao;
    if (isModelNumber(w))
        return kDigits[1];
    return std::nullopt;
}

// 2个 is 两个; a lone 1 is a 一 whose tone the next syllable decides. False when neither applies.
bool sayBeforeMeasureWord(std::string_view whole, const Follower* f, Speller& say) {
    if (whole == "2" && f && f->liang) {
        say.add(kLiang);
        return true;
    }
    if (whole == "1") {
        say.add(kDigits[1], Role::kYi);
        return true;
    }
    return false;
}

// The integer part of an amount. Ordinals (第2, 2月, 2号) keep 二 and 一; so do digits after a
// letter (A4) and numbers with a sign, a fraction or a percent sign.
void sayWhole(const WrittenNumber& w, Speller& say) {
    const Follower* f = follower(w.counted);
    const bool ordinal = w.before == u'第' || (f && !f->liang);
    const bool afterLetter = isLetter(w.before);
    if (w.plain() && !ordinal && !afterLetter && sayBeforeMeasureWord(w.whole, f, say))
        return;
    sayCardinal(w.whole, !ordinal && !afterLetter && w.fraction.empty(), say);
}

// -5, 50%, 3.5‰, 1,234.5: an amount, its sign and its percent first (负百分之三点五). The near
// end of a range to a percentage is one too (10-20%: 百分之十到百分之二十).
void sayAmount(const WrittenNumber& w, Speller& say) {
    if (w.negative)
        say.add(kMinus);
    const char16_t per = w.per != 0                                                         ? w.per
                         : w.farDigits > 0 && (w.counted == u'%' || w.counted == u'\u2030') ? w.counted
                                                                                            : 0;
    if (per != 0) {
        say.add(per == u'%' ? kHundred : kThousand);
        say.add({"fen", 1});
        say.add({"zhi", 1});
    }
    sayWhole(w, say);
    if (!w.fraction.empty()) {
        say.add({"dian", 3});
        say.digitByDigit(w.fraction, kDigits[1]);
    }
}

}  // namespace

int builtinTone(char32_t c) {
    const Follower* f = follower(c);
    return f ? f->tone : 0;
}

NumberReading readNumber(std::u16string_view text, std::size_t at, std::vector<Syllable>& out) {
    const Source s(text);
    const bool negative = isMinus(s[at]);
    if (!isDigit(s[negative ? at + 1 : at]))
        return {};
    Speller say(out, at);
    if (!negative) {
        if (const std::size_t end = readDate(s, at, say))
            return {end - at, false};
        if (const std::size_t end = readTime(s, at, say))
            return {end - at, false};
    }
    const WrittenNumber w = scanNumber(s, at);
    if (const std::optional<Pinyin> one = spelledOne(w)) {
        if (w.negative)  // a run beyond 千亿, the one spelled form with a sign
            say.add(kMinus);
        say.digitByDigit(w.whole, *one);
        return {w.end - at, true, !isYear(w)};
    }
    sayAmount(w, say);
    return {w.end - at, false};
}

}  // namespace mandarin
