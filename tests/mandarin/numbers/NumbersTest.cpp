#include "mandarin/Numbers.h"

#include "mandarin/FrontEnd.h"
#include "tests/mandarin/frontend/Fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace mandarin {
namespace {

using test::u16;

// The number that starts at text[at] (UTF-16 units), as a speaker reads it: tone-digit syllables,
// "yi1*" for a 一 whose tone the next syllable decides (一个 yi2, 一点 yi4); the units read;
// whether it is said digit by digit.
struct Row {
    std::string text;
    std::size_t at;
    std::string said;
    std::size_t length;
    bool spelled = false;
};

void expectRead(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        std::vector<Syllable> syllables;
        const NumberReading r = readNumber(u16(row.text), row.at, syllables);
        std::string said;
        for (const Syllable& s : syllables) {
            if (!said.empty())
                said += ' ';
            s.appendTo(said);
            if (s.role == Syllable::Role::kYi)
                said += '*';
        }
        EXPECT_EQ(said, row.said) << row.text << " at " << row.at;
        EXPECT_EQ(r.length, row.length) << row.text << " at " << row.at;
        EXPECT_EQ(r.spelled, row.spelled) << row.text << " at " << row.at;
    }
}

TEST(Cardinal, PlacesZerosAndOnesAsSpoken) {
    expectRead({
        {"0", 0, "ling2", 1},
        {"7", 0, "qi1", 1},
        {"10", 0, "shi2", 2},  // 十, not 一十, at the start
        {"15", 0, "shi2 wu3", 2},
        {"20", 0, "er4 shi2", 2},
        {"22", 0, "er4 shi2 er4", 2},
        {"100", 0, "yi4 bai3", 3},
        {"101", 0, "yi4 bai3 ling2 yi1", 3},
        {"110", 0, "yi4 bai3 yi1 shi2", 3},  // 一十 inside a number
        {"1001", 0, "yi4 qian1 ling2 yi1", 4},
        {"1100", 0, "yi4 qian1 yi4 bai3", 4},
        {"2008", 0, "liang3 qian1 ling2 ba1", 4},
        {"10000", 0, "yi2 wan4", 5},
        {"10080", 0, "yi2 wan4 ling2 ba1 shi2", 5},
        {"11000", 0, "yi2 wan4 yi4 qian1", 5},
        {"12000", 0, "yi2 wan4 er4 qian1", 5},
        {"20000", 0, "liang3 wan4", 5},
        {"100100", 0, "shi2 wan4 ling2 yi4 bai3", 6},
        {"120000", 0, "shi2 er4 wan4", 6},
        // The 一 of 十一 and 零一 before 万 and 亿 is that of 十一月: yi1.
        {"110000", 0, "shi2 yi1 wan4", 6},
        {"1,010,000", 0, "yi4 bai3 ling2 yi1 wan4", 9},
        {"1,100,000,000", 0, "shi2 yi1 yi4", 13},
        {"10001000", 0, "yi4 qian1 wan4 yi4 qian1", 8},
        {"200000000", 0, "liang3 yi4", 9},
        {"350000000", 0, "san1 yi4 wu3 qian1 wan4", 9},  // round: a count, not a code
        {"1,000,000", 0, "yi4 bai3 wan4", 9},
        {"100,000,005", 0, "yi2 yi4 ling2 wu3", 11},
        {"1,23", 0, "yi1*", 1},  // not a group of three
        {"有12个", 1, "shi2 er4", 2},
    });
}

TEST(Decimal, ReadsTheFractionDigitByDigit) {
    expectRead({
        {"3.5", 0, "san1 dian3 wu3", 3},
        {"0.5", 0, "ling2 dian3 wu3", 3},
        {"3.14", 0, "san1 dian3 yi1 si4", 4},
        {"10.05", 0, "shi2 dian3 ling2 wu3", 5},
        {"1.5", 0, "yi1 dian3 wu3", 3},
        {"2.5个", 0, "er4 dian3 wu3", 3},  // 二点五个: 两 only for a whole 2
        {"1,234.5", 0, "yi4 qian1 er4 bai3 san1 shi2 si4 dian3 wu3", 7},
        {"3.", 0, "san1", 1},  // a full stop
    });
}

TEST(Percent, SaysTheFractionFirst) {
    expectRead({
        {"50%", 0, "bai3 fen1 zhi1 wu3 shi2", 3},
        {"3.5%", 0, "bai3 fen1 zhi1 san1 dian3 wu3", 4},
        {"100%", 0, "bai3 fen1 zhi1 yi4 bai3", 4},
        {"2%", 0, "bai3 fen1 zhi1 er4", 2},
        {"1%", 0, "bai3 fen1 zhi1 yi1", 2},
        {"5‰", 0, "qian1 fen1 zhi1 wu3", 2},
        {"-5%", 0, "fu4 bai3 fen1 zhi1 wu3", 3},
    });
}

TEST(Negative, IsReadWithFu) {
    expectRead({
        {"-5", 0, "fu4 wu3", 2},
        {"−3.5", 0, "fu4 san1 dian3 wu3", 4},  // U+2212
        {"-2", 0, "fu4 er4", 2},
        {"-2000", 0, "fu4 liang3 qian1", 5},
        {"零下-3度", 2, "fu4 san1", 2},
        {"-", 0, "", 0},
        {"-a", 0, "", 0},
    });
}

TEST(Year, BeforeNianIsSaidDigitByDigit) {
    expectRead({
        {"2026年", 0, "er4 ling2 er4 liu4", 4, true},
        {"1998年", 0, "yi1 jiu3 jiu3 ba1", 4, true},
        {"2000年", 0, "er4 ling2 ling2 ling2", 4, true},
        {"在2008年", 1, "er4 ling2 ling2 ba1", 4, true},
        // A count of years, and a plain number.
        {"3年", 0, "san1", 1},
        {"2年", 0, "liang3", 1},
        {"10年", 0, "shi2", 2},
        {"2026", 0, "liang3 qian1 ling2 er4 shi2 liu4", 4},
    });
}

TEST(Date, WithSeparatorsBecomesNianYueRi) {
    expectRead({
        {"2026-12-18", 0, "er4 ling2 er4 liu4 nian2 shi2 er4 yue4 shi2 ba1 ri4", 10},
        {"2026/1/1", 0, "er4 ling2 er4 liu4 nian2 yi1 yue4 yi1 ri4", 8},
        {"2026.02.05", 0, "er4 ling2 er4 liu4 nian2 er4 yue4 wu3 ri4", 10},
        {"2026-13-01", 0, "er4 ling2 er4 liu4", 4, true},  // no 13th month: a code
        // Written with 月 and 日, each number is read on its own, 二 and 一 unchanged.
        {"12月18日", 0, "shi2 er4", 2},
        {"12月18日", 3, "shi2 ba1", 2},
        {"2月2号", 0, "er4", 1},
        {"2月2号", 2, "er4", 1},
        {"1月", 0, "yi1", 1},
    });
}

TEST(Time, ReadsHoursMinutesAndSeconds) {
    expectRead({
        {"10:30", 0, "shi2 dian3 san1 shi2 fen1", 5},
        {"2:05", 0, "liang3 dian3 ling2 wu3 fen1", 4},
        {"1:00", 0, "yi1* dian3", 4},
        {"12:00", 0, "shi2 er4 dian3", 5},
        {"0:30", 0, "ling2 dian3 san1 shi2 fen1", 4},
        {"24:00", 0, "er4 shi2 si4 dian3", 5},
        {"8:05:10", 0, "ba1 dian3 ling2 wu3 fen1 shi2 miao3", 7},
        {"10:00:00", 0, "shi2 dian3", 8},
        // No minutes before seconds: one 零 (八点零分十秒).
        {"8:00:10", 0, "ba1 dian3 ling2 fen1 shi2 miao3", 7},
        {"10:00:05", 0, "shi2 dian3 ling2 fen1 ling2 wu3 miao3", 8},
        {"2:00:30", 0, "liang3 dian3 ling2 fen1 san1 shi2 miao3", 7},
        // Not times: the number before the colon alone.
        {"25:00", 0, "er4 shi2 wu3", 2},
        {"8:60", 0, "ba1", 1},
        {"24:59", 0, "er4 shi2 si4", 2},  // 24:00 ends a day, and nothing comes after it
        {"24:00:30", 0, "er4 shi2 si4", 2},
        {"3:2", 0, "san1", 1},  // a score
    });
}

TEST(Ordinal, KeepsErAndYi) {
    expectRead({
        {"第2名", 1, "er4", 1},
        {"第2个", 1, "er4", 1},
        {"第1", 1, "yi1", 1},
        {"第10", 1, "shi2", 2},
        {"2楼", 0, "er4", 1},
        {"2号", 0, "er4", 1},
    });
}

TEST(MeasureWord, TurnsALoneTwoIntoLiang) {
    expectRead({
        {"2个", 0, "liang3", 1},
        {"2点", 0, "liang3", 1},
        {"2万", 0, "liang3", 1},
        {"1个", 0, "yi1*", 1},
        {"12个", 0, "shi2 er4", 2},
        {"2 个", 0, "er4", 1},
        // The near end of a range counts what its far end counts: 两到三个, 二到三月.
        {"2-3个", 0, "liang3", 1},
        {"2~3天", 0, "liang3", 1},
        {"2-3月", 0, "er4", 1},
    });
}

TEST(DigitString, CodesAndPhoneNumbersAreSpelled) {
    expectRead({
        {"13812345678", 0, "yao1 san1 ba1 yao1 er4 san1 si4 wu3 liu4 qi1 ba1", 11, true},
        {"1234567", 0, "yao1 er4 san1 si4 wu3 liu4 qi1", 7, true},
        {"010", 0, "ling2 yao1 ling2", 3, true},
        {"007", 0, "ling2 ling2 qi1", 3, true},
        {"010-8888", 0, "ling2 yao1 ling2", 3, true},
        // Every group of a code written with dashes: an area code's, or one of three or more.
        {"010-8888", 4, "ba1 ba1 ba1 ba1", 4, true},
        {"400-800-8888", 0, "si4 ling2 ling2", 3, true},
        {"400-800-8888", 4, "ba1 ling2 ling2", 3, true},
        {"400-800-8888", 8, "ba1 ba1 ba1 ba1", 4, true},
        {"1234567890123", 0, "yao1 er4 san1 si4 wu3 liu4 qi1 ba1 jiu3 ling2 yao1 er4 san1", 13, true},
        {"-1234567890123", 0, "fu4 yao1 er4 san1 si4 wu3 liu4 qi1 ba1 jiu3 ling2 yao1 er4 san1", 14, true},
        // Counted, it is an amount.
        {"1234567元", 0, "yi4 bai3 er4 shi2 san1 wan4 si4 qian1 wu3 bai3 liu4 shi2 qi1", 7},
    });
}

TEST(Letters, BeforeDigitsMakeAModelNumber) {
    expectRead({
        {"A380", 1, "san1 ba1 ling2", 3, true},
        {"A4纸", 1, "si4", 1},
        {"B1", 1, "yi1", 1},
        {"3D", 0, "san1", 1},
    });
}

// The dash of a range is read by the front end between two numbers read here.
TEST(Range, DashBetweenNumbersIsDao) {
    expectRead({
        {"3-5天", 0, "san1", 1},
        {"3-5天", 2, "wu3", 1},
    });
    const FrontEnd frontEnd(nullptr);
    EXPECT_EQ(frontEnd.convert(u16("3-5天")), "san1 dao4 wu3天");
    EXPECT_EQ(frontEnd.convert(u16("3~5天")), "san1 dao4 wu3天");
    EXPECT_EQ(frontEnd.convert(u16("1-2天")), "yi2 dao4 liang3天");
    EXPECT_EQ(frontEnd.convert(u16("2-3个")), "liang3 dao4 san1个");
    EXPECT_EQ(frontEnd.convert(u16("0-10度")), "ling2 dao4 shi2度");  // a lone 0 is no area code
    // The near end takes the far end's kind: a percentage, a year.
    EXPECT_EQ(frontEnd.convert(u16("5%-10%")), "bai3 fen1 zhi1 wu3 dao4 bai3 fen1 zhi1 shi2");
    EXPECT_EQ(frontEnd.convert(u16("10-20%")), "bai3 fen1 zhi1 shi2 dao4 bai3 fen1 zhi1 er4 shi2");
    EXPECT_EQ(frontEnd.convert(u16("1998-2008年")), "yi1 jiu3 jiu3 ba1 dao4 er4 ling2 ling2 ba1年");
    // A code's dashes are no range.
    EXPECT_EQ(frontEnd.convert(u16("400-800-8888")), "si4 ling2 ling2-ba1 ling2 ling2-ba1 ba1 ba1 ba1");
}

}  // namespace
}  // namespace mandarin
