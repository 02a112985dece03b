/*
 * Turns a number written in digits into Mandarin syllables, trying the most specific readings
 * first. readNumber tests for a date, then a clock time, then gathers comma groups, a fraction and
 * a percent or permille sign, and last chooses between spelling digits and saying a cardinal. The
 * order matters: 2026.12.18 would otherwise start as the decimal 2026.12. Speller appends to the
 * caller's vector, while the follower table decides between 二 and 两 and also feeds builtinTone.
 * When no number is found, nothing has been appended.
 */
#include "platform/speechsvc/synth/mandarin/Numbers.h"

#include <algorithm>
#include <string>

namespace synth::mandarin {
namespace {

using Role = Syllable::Role;

// `base` views string literals here, so a Syllable that takes it over stays valid after the
// number's temporary strings are gone.
struct Pinyin {
    std::string_view base;
    std::uint8_t tone;
};

constexpr Pinyin kDigits[10] = {{"ling", 2}, {"yi", 1},  {"er", 4}, {"san", 1}, {"si", 4},
                                {"wu", 3},   {"liu", 4}, {"qi", 1}, {"ba", 1},  {"jiu", 3}};
constexpr Pinyin kYao{"yao", 1};  // 1 in phone numbers and codes
constexpr Pinyin kLiang{"liang", 3};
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

// Null when not listed, and also for 0, which readNumber passes at the end of the text or after a
// percent sign.
const Follower* follower(char32_t c) {
    for (const auto& f : kFollowers) {
        if (f.c == c)
            return &f;
    }
    return nullptr;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Each syllable it adds carries the same `at`, the start of the whole number, not the place of its
// own digit.
class Speller {
public:
    Speller(std::vector<Syllable>& out, std::size_t at) : out_(out), at_(at) {}

    // Fixed by default, because the tones of 一 inside a number are settled here; only a lone 1 is
    // passed as kYi and left to the later tone rules.
    void add(Pinyin p, Role role = Role::kFixed) { out_.push_back({p.base, p.tone, role, false, at_}); }

    // `digits` must hold only '0' to '9', since each one indexes kDigits. `one` lets codes say
    // yao1 where years and fractions say yi1.
    void digitByDigit(std::string_view digits, Pinyin one) {
        for (char d : digits)
            add(d == '1' ? one : kDigits[d - '0']);
    }

    // A whole number of at most 12 digits with 万 and 亿; `liang`: a leading 2 before 千, 万 or
    // 亿 is 两 (两千零八, 两万); inside a number it stays 二 (一万二千).
    void cardinal(std::string_view digits, bool liang) {
        while (digits.size() > 1 && digits.front() == '0')
            digits.remove_prefix(1);
        if (digits == "0") {
            add(kDigits[0]);
            return;
        }
        // Zeros on the left make whole groups of four, one per 万 step: 10500 becomes 0001 0500.
        std::string padded(((digits.size() + 3) / 4) * 4 - digits.size(), '0');
        padded += digits;
        const std::size_t groups = padded.size() / 4;
        const Pinyin positionUnit[4] = {kThousand, kHundred, kTen, {}};
        // `any` means a digit has been said; `zero` means a 零 is owed before the next one. For
        // 10500, 0001 gives yi2 wan4, then the 0 opening 0500 sets `zero`, giving ling2 wu3 bai3.
        bool any = false, zero = false;
        for (std::size_t g = 0; g < groups; ++g) {
            const std::size_t fromRight = groups - 1 - g;  // 0: units, 1: 万, 2: 亿
            std::string_view group = std::string_view(padded).substr(g * 4, 4);
            // An empty group says no unit but still owes a 零: 100000005 is yi2 yi4 ling2 wu3.
            if (group == "0000") {
                zero = any;
                continue;
            }
            if (any && group[0] == '0')
                zero = true;
            for (int pos = 0; pos < 4; ++pos) {
                const int d = group[pos] - '0';
                if (d == 0) {
                    // Padding zeros come before any spoken digit and so stay silent; a run of
                    // zeros inside the number leaves just one 零.
                    zero = zero || any;
                    continue;
                }
                if (zero)
                    add(kDigits[0]);
                zero = false;
                // Read before `any` is set, or no digit would count as the first.
                const bool first = !any;
                any = true;
                // 十, 十二, 十万 at the start; 一百一十 inside.
                if (!(first && pos == 2 && d == 1)) {
                    // Only the very first digit can be 两, and not before 百 or 十: 200 stays er4
                    // bai3 and 20 stays er4 shi2.
                    if (d == 2 && first && liang && (pos == 0 || (pos == 3 && fromRight > 0)))
                        add(kLiang);
                    else if (d == 1)
                        add({"yi", oneTone(pos, fromRight)});
                    else
                        add(kDigits[d]);
                }
                if (pos < 3)
                    add(positionUnit[pos]);
            }
            // Zeros at a group's end say nothing before a full next group (一万二千).
            zero = false;
            // Said once per non-empty group, after its last digit: 120000 is yi1... no longer
            // split by digit, giving shi2 er4 wan4.
            if (fromRight == 1)
                add(kTenThousand);
            else if (fromRight == 2)
                add(kHundredMillion);
        }
    }

private:
    // 一 before 百 and 千 is yi4, before 万 and 亿 yi2; before 十 and at the end it stays yi1.
    static std::uint8_t oneTone(int pos, std::size_t fromRight) {
        if (pos == 0 || pos == 1)
            return 4;
        if (pos == 3 && fromRight > 0)
            return 2;
        return 1;
    }

    std::vector<Syllable>& out_;
    std::size_t at_;
};

}  // namespace

// Uses the table that also drives 两, so adding a character there changes both this answer and how
// numbers before it are read.
int builtinTone(char32_t c) {
    const Follower* f = follower(c);
    return f ? f->tone : 0;
}

// `at` must lie inside the text. The length returned covers what was read, sign included, but not
// a following character such as 个, which is left to the caller.
NumberReading readNumber(std::u16string_view text, std::size_t at, std::vector<Syllable>& out) {
    const std::size_t n = text.size();
    auto digitsFrom = [&](std::size_t j) {
        std::size_t e = j;
        while (e < n && isDigit(text[e]))
            ++e;
        return e;
    };
    auto ascii = [&](std::size_t b, std::size_t e) {
        std::string s;
        for (std::size_t j = b; j < e; ++j)
            s += static_cast<char>(text[j]);
        return s;
    };
    // stoi throws on overflow; the callers pass at most two digits.
    auto value = [&](std::size_t b, std::size_t e) { return std::stoi(ascii(b, e)); };

    std::size_t i = at;
    const bool negative = text[i] == u'-' || text[i] == u'\u2212';
    if (negative)
        ++i;
    // A minus with no digit after it is not a number.
    if (i >= n || !isDigit(text[i]))
        return {};
    const std::size_t intEnd = digitsFrom(i);
    const std::size_t intDigits = intEnd - i;
    const char16_t before = at > 0 ? text[at - 1] : 0;
    Speller say(out, at);

    // 2026-12-18, 2026/12/18, 2026.12.18
    if (!negative && intDigits == 4 && intEnd + 1 < n &&
        std::u16string_view(u"-/.").find(text[intEnd]) != std::u16string_view::npos) {
        const char16_t sep = text[intEnd];
        const std::size_t mEnd = digitsFrom(intEnd + 1);
        // The second separator must equal the first, so 2026-12/18 is no date. Anything failing
        // these tests falls through to the readings below.
        if (mEnd - intEnd - 1 >= 1 && mEnd - intEnd - 1 <= 2 && mEnd + 1 < n && text[mEnd] == sep) {
            const std::size_t dEnd = digitsFrom(mEnd + 1);
            const std::size_t dDigits = dEnd - mEnd - 1;
            if (dDigits >= 1 && dDigits <= 2) {
                const int month = value(intEnd + 1, mEnd), day = value(mEnd + 1, dEnd);
                if (month >= 1 && month <= 12 && day >= 1 && day <= 31) {
                    say.digitByDigit(ascii(i, intEnd), kDigits[1]);
                    say.add({"nian", 2});
                    say.cardinal(ascii(intEnd + 1, mEnd), false);
                    say.add({"yue", 4});
                    say.cardinal(ascii(mEnd + 1, dEnd), false);
                    say.add({"ri", 4});
                    return {dEnd - at, false};
                }
            }
        }
    }

    // 10:30, 8:05:10
    if (!negative && intDigits <= 2 && intEnd + 2 < n && text[intEnd] == u':' && isDigit(text[intEnd + 1]) &&
        digitsFrom(intEnd + 1) == intEnd + 3) {
        const int hour = value(i, intEnd), minute = value(intEnd + 1, intEnd + 3);
        if (hour <= 24 && minute <= 59) {
            std::size_t end = intEnd + 3;
            int second = -1;
            // Seconds are optional: if they are malformed or above 59, the time ends after the
            // minutes and the rest stays unread.
            if (end < n && text[end] == u':' && digitsFrom(end + 1) == end + 3 &&
                value(end + 1, end + 3) <= 59) {
                second = value(end + 1, end + 3);
                end += 3;
            }
            if (hour == 1)
                say.add(kDigits[1], Role::kYi);
            else if (hour == 2)
                say.add(kLiang);
            else
                say.cardinal(ascii(i, intEnd), true);
            say.add({"dian", 3});
            // Puts 零 before a single digit: 8:05:10 gives ba1 dian3 ling2 wu3 fen1 shi2 miao3.
            auto twoDigits = [&](int v, Pinyin unit) {
                if (v < 10)
                    say.add(kDigits[0]);
                say.cardinal(std::to_string(v), false);
                say.add(unit);
            };
            // Zero minutes are said only when seconds follow, and zero seconds never, though they
            // still count in the length.
            if (minute > 0 || second > 0)
                twoDigits(minute, {"fen", 1});
            if (second > 0)
                twoDigits(second, {"miao", 3});
            return {end - at, false};
        }
    }

    // 1,234,567
    std::string whole = ascii(i, intEnd);
    std::size_t end = intEnd;
    bool grouped = false;
    if (intDigits <= 3) {
        // digitsFrom takes the whole run of digits, so a comma counts only before exactly three:
        // 1,234 is joined, while 1,2345 stops at 1.
        while (end < n && text[end] == u',' && digitsFrom(end + 1) == end + 4) {
            whole += ascii(end + 1, end + 4);
            end += 4;
            grouped = true;
        }
    }
    // cardinal() has units for three groups of four digits, so longer numbers must leave here.
    if (whole.size() > 12) {
        // Beyond 千亿: a code, whatever follows it.
        say.digitByDigit(whole, kYao);
        return {end - at, true};
    }
    std::string fraction;
    // A point with no digit after it is left unread, as it may end the sentence.
    if (end + 1 < n && text[end] == u'.' && isDigit(text[end + 1])) {
        const std::size_t fracEnd = digitsFrom(end + 1);
        fraction = ascii(end + 1, fracEnd);
        end = fracEnd;
    }
    const bool percent = end < n && text[end] == u'%';
    const bool permille = end < n && text[end] == u'\u2030';
    const char16_t next = percent || permille ? 0 : (end < n ? text[end] : 0);
    // No sign, comma, fraction or percent mark; the readings as year, code or lone digit below
    // apply only to such numbers.
    const bool plain = !negative && !grouped && fraction.empty() && !percent && !permille;

    if (plain && next == u'年' && whole.size() == 4) {
        // A year, digit by digit with 〇 for 0.
        say.digitByDigit(whole, kDigits[1]);
        return {end - at, true};
    }
    // A long plain number is a phone number or a code, read digit by digit, unless it is round
    // or counts something (一亿, 三亿五千万, 1500000元); a leading 0 always makes it a code.
    const bool round = whole.size() >= 4 && whole.ends_with("000");
    const bool counted = follower(next) != nullptr;
    // 0571 is read ling2 wu3 qi1 yao1. Seven digits or more are a code only when they neither end
    // in 000 nor stand before a listed follower.
    if (plain && ((whole.size() >= 7 && !round && !counted) || (whole.size() >= 2 && whole[0] == '0'))) {
        say.digitByDigit(whole, kYao);
        return {end - at, true};
    }
    const bool afterLetter = isLetter(before);
    // Three or more digits after a Latin letter are spelled with yi1, not yao1: G123 gives yi1 er4
    // san1. Shorter ones go on to cardinal(), so A12 is shi2 er4.
    if (plain && afterLetter && whole.size() >= 3) {
        say.digitByDigit(whole, kDigits[1]);
        return {end - at, true};
    }

    const Follower* f = follower(next);
    // Ranks keep 二, whether marked in front (第2个) or by the follower (2号).
    const bool rank = before == u'第' || (f && !f->liang);
    if (negative)
        say.add({"fu", 4});
    // Mandarin says the denominator first: 25% is bai3 fen1 zhi1 er4 shi2 wu3. A minus comes
    // before even that.
    if (percent)
        say.add(kHundred), say.add({"fen", 1}), say.add({"zhi", 1});
    if (permille)
        say.add(kThousand), say.add({"fen", 1}), say.add({"zhi", 1});
    const bool quantity = plain && !rank && !afterLetter;
    // cardinal() never says 两 for a lone 2, so 2个 is handled here.
    if (quantity && whole == "2" && f && f->liang)
        say.add(kLiang);
    else if (quantity && whole == "1")
        say.add(kDigits[1], Role::kYi);
    else
        say.cardinal(whole, !rank && !afterLetter && fraction.empty());
    if (!fraction.empty()) {
        say.add({"dian", 3});
        say.digitByDigit(fraction, kDigits[1]);
    }
    // `end` still points at the sign, whose syllables are already out; stepping over it keeps the
    // caller from reading it again.
    if (percent || permille)
        ++end;
    return {end - at, false};
}

}  // namespace synth::mandarin
