// The hand-written rules on their own, as the front end calls them: a character, the run before
// it ending with the word the segmentation put before it, and the rest of the run.

#include "mandarin/HandRules.h"

#include <gtest/gtest.h>
#include <string>

namespace mandarin {
namespace {

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
        } else {
            out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

TEST(HandRules, ReadALoneCharacterByTheWordsBesideIt) {
    struct Row {
        char32_t c;
        std::u32string_view before, word, after;
        std::string_view reading;  // empty: no rule, the default applies
    } rows[] = {
        {U'地', U"慢慢", U"慢慢", U"走", "de5"},
        {U'地', U"这块", U"块", U"很大", ""},  // the ground, after a measure word
        {U'地', U"小心", U"小心", U"滑", ""},  // the sign
        {U'地', U"认真", U"认真", U"", ""},
        {U'得', U"你", U"你", U"去", "dei3"},
        {U'得', U"你", U"你", U"三天", "dei3"},
        {U'得', U"说", U"说", U"对", "de5"},
        {U'得', U"他", U"他", U"了奖", ""},  // obtained: the table's dé
        {U'得', U"妈妈", U"妈妈", U"了病", ""},
        {U'得', U"他", U"他", U"第一名", "de2"},
        {U'得', U"他", U"他", U"三分", "de2"},
        {U'长', U"这条路很", U"很", U"", "chang2"},
        {U'长', U"五公里", U"公里", U"", "chang2"},
        {U'长', U"米", U"米", U"的绳子", "chang2"},  // 3米长: the digits are no part of the run
        {U'长', U"这里", U"这里", U"着一棵树", "zhang3"},
        {U'长', U"他", U"他", U"得很高", "zhang3"},
        {U'教', U"老师", U"老师", U"我们唱歌", "jiao1"},
        {U'教', U"他", U"他", U"了三年书", "jiao1"},
        {U'教', U"宗", U"宗", U"", ""},
        {U'数', U"我", U"我", U"了数人数", "shu3"},
        {U'数', U"我数了", U"了", U"人数", "shu3"},
        {U'数', U"人", U"人", U"", ""},
        {U'为', U"他", U"他", U"我做饭", "wei4"},
        {U'为', U"他被选", U"选", U"我们的代表", ""},
        {U'只', U"这", U"这", U"狗很可爱", "zhi1"},
        {U'只', U"这", U"这", U"是开始", ""},  // the adverb, only
        {U'倒', U"他", U"他", U"水", "dao4"},
        {U'倒', U"他", U"他", U"了一杯水", "dao4"},
        {U'倒', U"车", U"车", U"了", ""},
        {U'还', U"明天", U"明天", U"钱给你", "huan2"},
        {U'还', U"他", U"他", U"钱不够", ""},
        {U'还', U"他", U"他", U"没来", ""},
        {U'弹', U"会", U"会", U"吉他", "tan2"},
        {U'弹', U"子", U"子", U"", ""},
        {U'重', U"", U"", U"来一次", "chong2"},
        {U'重', U"很", U"很", U"", ""},
        {U'单', U"我姓", U"姓", U"", "shan4"},  // a surname
        {U'曾', U"他姓", U"姓", U"", "zeng1"},
        {U'李', U"我姓", U"姓", U"", ""},  // one with no reading of its own as a surname
        {U'单', U"老百姓", U"老百姓", U"", ""},
        {U'好', U"很", U"很", U"", ""},  // no rule for the character
    };
    for (const Row& r : rows) {
        EXPECT_EQ(handReading(r.c, r.before, r.word, r.after), r.reading)
            << utf8(std::u32string(1, r.c)) << " after " << utf8(r.before) << " (" << utf8(r.word)
            << "), before " << utf8(r.after);
    }
}

}  // namespace
}  // namespace mandarin
