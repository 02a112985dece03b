#include "mandarin/HandRules.h"

#include <algorithm>
#include <initializer_list>

namespace mandarin {
namespace {

using Words = std::initializer_list<std::u32string_view>;

bool startsWithAny(std::u32string_view text, std::u32string_view chars) {
    return !text.empty() && chars.find(text.front()) != std::u32string_view::npos;
}

bool endsWithAny(std::u32string_view text, std::u32string_view chars) {
    return !text.empty() && chars.find(text.back()) != std::u32string_view::npos;
}

bool isOneOf(std::u32string_view word, Words words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The length of the first of `words` that `text` begins with; 0 when it begins with none.
std::size_t startsWithOneOf(std::u32string_view text, Words words) {
    const auto w =
        std::find_if(words.begin(), words.end(), [&](std::u32string_view w) { return text.starts_with(w); });
    return w == words.end() ? 0 : w->size();
}

bool isPronoun(std::u32string_view word) {
    return isOneOf(word, {U"我", U"你", U"您", U"他", U"她", U"它", U"咱", U"我们", U"你们", U"他们", U"她们",
                          U"它们", U"咱们", U"大家", U"谁", U"自己"});
}

// A numeral, or a word that counts as one does (几, 多, 半).
bool isCounting(char32_t c) {
    return std::u32string_view(U"一二三四五六七八九十百千万两几多半").find(c) != std::u32string_view::npos;
}

// 地 after a word and before a verb marks an adverb (慢慢地走, 高兴地说); after a measure word
// or a particle it is the noun, ground (这块地, 我的地), and so it is in the sign 小心地滑.
std::string_view di(std::u32string_view word, std::u32string_view after) {
    if (word.size() < 2 || after.empty() || endsWithAny(word, U"个块片的这那") || after == U"滑")
        return {};
    return "de5";
}

// 得 after a pronoun is "must" (我得走了); after a verb of one character it joins the verb to its
// complement (说得对, 跑得很快, 跑得了), as after any other word, except before 了, where a
// person or a thing obtained (他得了奖, 妈妈得了病: the table's dé), and before a rank or a
// count, what a person gained (他得第一名, 他得了三分).
std::string_view de(std::u32string_view word, std::u32string_view after) {
    if (word.empty() || after.empty())
        return {};
    const bool obtained = after.front() == U'了' && (word.size() >= 2 || isPronoun(word));
    if (obtained)
        return {};
    if (!isPronoun(word))
        return "de5";
    std::size_t counted = 0;
    while (counted < after.size() && isCounting(after[counted]))
        ++counted;
    const bool ranked =
        after.front() == U'第' || (counted > 0 && startsWithAny(after.substr(counted), U"分名等"));
    return ranked ? "de2" : "dei3";
}

// The run before ends with a unit of length counted by a numeral (五公里, 三米) or by digits
// before the run (3米); not with a place word that ends alike (这里, 手里, 大米).
bool isLength(std::u32string_view before) {
    for (std::u32string_view unit :
         {U"米", U"里", U"尺", U"寸", U"丈", U"公里", U"千米", U"厘米", U"毫米", U"英里", U"公尺", U"英尺"}) {
        const std::size_t counted = before.size() - unit.size();
        if (before.ends_with(unit) && (counted == 0 || isCounting(before[counted - 1])))
            return true;
    }
    return false;
}

// 长 after a word of degree or a length is the adjective, long (很长, 这么长, 五公里长); before 得,
// 出 or 着 the verb, grow (长得高, 长出, 长着一棵树).
std::string_view chang(std::u32string_view before, std::u32string_view word, std::u32string_view after) {
    if (startsWithAny(after, U"得出着"))
        return "zhang3";
    return isLength(before) || isDegreeWord(word) ? "chang2" : std::string_view();
}

// 教 before whom it teaches, or before an aspect, is the verb (教我们, 教孩子, 教了三年书).
std::string_view jiao(std::u32string_view after) {
    if (startsWithAny(after, U"了过着"))
        return "jiao1";
    const bool taught =
        startsWithOneOf(after, {U"我", U"你", U"您", U"他", U"她", U"大家", U"孩子", U"学生", U"人"}) > 0;
    return taught ? "jiao1" : std::string_view();
}

// 数 is the verb, count, before an aspect or a result (数了, 数一数, 数不清) and as the second of
// 数了数 / 数一数.
std::string_view shu(std::u32string_view before, std::u32string_view after) {
    if (startsWithAny(after, U"了一不着过完清到") || before.ends_with(U"数了") || before.ends_with(U"数一"))
        return "shu3";
    return {};
}

// 为 before whom something is done for is wèi (他为我做饭, 为大家服务); the model's lone default,
// from encyclopedia text, is wéi (to be, as).
std::string_view wei(std::u32string_view word, std::u32string_view after) {
    if (endsWithAny(word, U"选称改分成作变当"))  // 选为, 称为: wéi, as
        return {};
    const bool forWhom = startsWithOneOf(after, {U"我", U"你", U"您", U"他", U"她", U"它", U"咱", U"大家",
                                                 U"自己", U"人民", U"国家"}) > 0;
    return forWhom ? "wei4" : std::string_view();
}

// 只 after a demonstrative or a number is the measure word zhī (这只狗, 两只猫), unless a verb
// follows and it is the adverb "only" (这只有一个 is cut 只有 anyway).
std::string_view zhi(std::u32string_view word, std::u32string_view after) {
    if (after.empty() || startsWithAny(after, U"是有要能会想好在"))
        return {};
    return endsWithAny(word, U"这那哪几两每一二三四五六七八九十百千多") ? "zhi1" : std::string_view();
}

// 倒 before what is poured is dào (倒水, 倒了一杯茶); before anything else the table's dǎo, fall.
std::string_view dao(std::u32string_view after) {
    const bool poured =
        startsWithAny(after, U"水茶酒") || startsWithOneOf(after, {U"垃圾", U"了一杯", U"了一碗"}) > 0;
    return poured ? "dao4" : std::string_view();
}

// 还 before what is given back, ending the phrase or before 了 or 给, is huán (还钱, 还书了, 还钱给我);
// elsewhere the table's hái, still (还钱不够 is hái).
std::string_view huan(std::u32string_view after) {
    const std::size_t owed = startsWithOneOf(after, {U"钱", U"书", U"债", U"款", U"贷款"});
    const bool givenBack = owed > 0 && (after.size() == owed || startsWithAny(after.substr(owed), U"了给"));
    return givenBack ? "huan2" : std::string_view();
}

// 弹 standing alone is the verb, play or flick (弹吉他, 弹了一下); the noun dàn, a shell, lives in
// words (子弹, 炸弹).
std::string_view tan(std::u32string_view after) { return after.empty() ? std::string_view() : "tan2"; }

// 重 before a verb it repeats is chóng, again (重来, 重做一遍); elsewhere the table's zhòng, heavy.
std::string_view chong(std::u32string_view after) {
    return startsWithAny(after, U"来做写读说唱画建修装开") ? "chong2" : std::string_view();
}

// A character named by 姓 is a surname, and surnames keep readings of their own (我姓单 shàn,
// 他姓曾 zēng, 她姓解 xiè): those of the common surnames whose lone reading is another.
std::string_view surname(char32_t c) {
    static constexpr struct {
        char32_t c;
        std::string_view reading;
    } kSurnames[] = {
        {U'单', "shan4"}, {U'曾', "zeng1"}, {U'解', "xie4"},  {U'仇', "qiu2"},   {U'朴', "piao2"},
        {U'查', "zha1"},  {U'盖', "ge3"},   {U'乐', "yue4"},  {U'区', "ou1"},    {U'任', "ren2"},
        {U'缪', "miao4"}, {U'覃', "qin2"},  {U'繁', "po2"},   {U'种', "chong2"}, {U'秘', "bi4"},
        {U'黑', "he4"},   {U'宁', "ning4"}, {U'召', "shao4"}, {U'员', "yun4"},   {U'华', "hua4"},
        {U'纪', "ji3"},   {U'葛', "ge3"},   {U'柏', "bai3"},  {U'薄', "bo2"},    {U'折', "she2"},
        {U'那', "na1"},   {U'过', "guo1"},  {U'句', "gou1"},  {U'冼', "xian3"},  {U'谌', "chen2"},
        {U'莘', "shen1"}, {U'尉', "yu4"},   {U'翟', "zhai2"}, {U'隗', "wei3"},
    };
    for (const auto& s : kSurnames) {
        if (s.c == c)
            return s.reading;
    }
    return {};
}

}  // namespace

bool isDegreeWord(std::u32string_view word) {
    return isOneOf(word, {U"很", U"太", U"多", U"最", U"更", U"较", U"挺", U"真", U"好", U"非常", U"特别",
                          U"比较", U"这么", U"那么", U"多么", U"越来越"});
}

std::string_view handReading(char32_t c, std::u32string_view before, std::u32string_view word,
                             std::u32string_view after) {
    if (before.ends_with(U"姓") && !before.ends_with(U"百姓")) {
        if (const std::string_view name = surname(c); !name.empty())
            return name;
    }
    switch (c) {
    case U'地':
        return di(word, after);
    case U'得':
        return de(word, after);
    case U'长':
        return chang(before, word, after);
    case U'教':
        return jiao(after);
    case U'数':
        return shu(before, after);
    case U'为':
        return wei(word, after);
    case U'只':
        return zhi(word, after);
    case U'倒':
        return dao(after);
    case U'还':
        return huan(after);
    case U'弹':
        return tan(after);
    case U'重':
        return chong(after);
    default:
        return {};
    }
}

}  // namespace mandarin
