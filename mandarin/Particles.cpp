#include "mandarin/Particles.h"

namespace mandarin {
namespace {

bool startsWithAny(std::u32string_view text, std::u32string_view chars) {
    return !text.empty() && chars.find(text.front()) != std::u32string_view::npos;
}

bool endsWithAny(std::u32string_view text, std::u32string_view chars) {
    return !text.empty() && chars.find(text.back()) != std::u32string_view::npos;
}

bool isPronoun(std::u32string_view word) {
    static constexpr std::u32string_view kPronouns[] = {U"我",   U"你",   U"您",   U"他",   U"她",   U"它",
                                                        U"咱",   U"我们", U"你们", U"他们", U"她们", U"它们",
                                                        U"咱们", U"大家", U"谁",   U"自己"};
    for (std::u32string_view p : kPronouns) {
        if (word == p)
            return true;
    }
    return false;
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
// person or a thing obtained (他得了奖, 妈妈得了病: the table's dé).
std::string_view de(std::u32string_view word, std::u32string_view after) {
    if (word.empty() || after.empty())
        return {};
    const bool obtained = after.front() == U'了' && (word.size() >= 2 || isPronoun(word));
    if (obtained)
        return {};
    return isPronoun(word) ? "dei3" : "de5";
}

// The run before ends with a unit of length counted by a numeral (五公里, 三米) or by digits
// before the run (3米); not with a place word that ends alike (这里, 手里, 大米).
bool isLength(std::u32string_view before) {
    static constexpr std::u32string_view kUnits[] = {U"米",   U"里",   U"尺",   U"寸",   U"丈",   U"公里",
                                                     U"千米", U"厘米", U"毫米", U"英里", U"公尺", U"英尺"};
    for (std::u32string_view unit : kUnits) {
        if (!before.ends_with(unit))
            continue;
        const std::size_t counted = before.size() - unit.size();
        if (counted == 0 ||
            std::u32string_view(U"一二三四五六七八九十百千万两几多半").find(before[counted - 1]) !=
                std::u32string_view::npos)
            return true;
    }
    return false;
}

// 长 after a word of degree or a length is the adjective, long (很长, 这么长, 五公里长); before 得
// or 出 the verb, grow (长得高, 长出).
std::string_view chang(std::u32string_view before, std::u32string_view word, std::u32string_view after) {
    if (startsWithAny(after, U"得出"))
        return "zhang3";
    if (isLength(before))
        return "chang2";
    static constexpr std::u32string_view kDegree[] = {U"很",   U"太",   U"多",   U"最",    U"更",   U"较",
                                                      U"挺",   U"真",   U"好",   U"非常",  U"特别", U"比较",
                                                      U"这么", U"那么", U"多么", U"越来越"};
    for (std::u32string_view d : kDegree) {
        if (word == d)
            return "chang2";
    }
    return {};
}

// 教 before whom it teaches, or before an aspect, is the verb (教我们, 教孩子, 教了三年书).
std::string_view jiao(std::u32string_view after) {
    if (startsWithAny(after, U"了过着"))
        return "jiao1";
    static constexpr std::u32string_view kTaught[] = {U"我",   U"你",   U"您",   U"他", U"她",
                                                      U"大家", U"孩子", U"学生", U"人"};
    for (std::u32string_view w : kTaught) {
        if (after.starts_with(w))
            return "jiao1";
    }
    return {};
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
    static constexpr std::u32string_view kFor[] = {U"我", U"你",   U"您",   U"他",   U"她",  U"它",
                                                   U"咱", U"大家", U"自己", U"人民", U"国家"};
    for (std::u32string_view w : kFor) {
        if (after.starts_with(w))
            return "wei4";
    }
    return {};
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
    if (startsWithAny(after, U"水茶酒") || after.starts_with(U"垃圾") || after.starts_with(U"了一杯") ||
        after.starts_with(U"了一碗"))
        return "dao4";
    return {};
}

// 还 before what is given back, ending the phrase or before 了 or 给, is huán (还钱, 还书了, 还钱给我);
// elsewhere the table's hái, still (还钱不够 is hái).
std::string_view huan(std::u32string_view after) {
    static constexpr std::u32string_view kOwed[] = {U"钱", U"书", U"债", U"款", U"贷款"};
    for (std::u32string_view w : kOwed) {
        if (after.starts_with(w) &&
            (after.size() == w.size() ||
             std::u32string_view(U"了给").find(after[w.size()]) != std::u32string_view::npos))
            return "huan2";
    }
    return {};
}

// 弹 standing alone is the verb, play or flick (弹吉他, 弹了一下); the noun dàn, a shell, lives in
// words (子弹, 炸弹).
std::string_view tan(std::u32string_view after) { return after.empty() ? std::string_view() : "tan2"; }

// 重 before a verb it repeats is chóng, again (重来, 重做一遍); elsewhere the table's zhòng, heavy.
std::string_view chong(std::u32string_view after) {
    return startsWithAny(after, U"来做写读说唱画建修装开") ? "chong2" : std::string_view();
}

}  // namespace

std::string_view particleReading(char32_t c, std::u32string_view before, std::u32string_view word,
                                 std::u32string_view after) {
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
