#include "mandarin/FrontEnd.h"

#include "mandarin/Lexicon.h"
#include "synth/TextPrep.h"
#include "tests/mandarin/frontend/Fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace mandarin {
namespace {

using test::u16;

struct Case {
    std::string text, said;
};

// A mismatch does not stop the loop, so one run reports all the wrong cases, each with its source
// text.
void expectSaid(const FrontEnd& frontEnd, std::initializer_list<Case> cases) {
    for (const auto& c : cases)
        EXPECT_EQ(frontEnd.convert(u16(c.text)), c.said) << c.text;
}

// The fixture table's words.
class WithTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Each test opens the table anew, though the file behind it is written once per process. A
        // failed assertion here keeps the test's body from running, so the bodies may dereference
        // frontEnd unchecked.
        lexicon = Lexicon::open(test::fixtureTablePath(), error);
        ASSERT_TRUE(lexicon) << error;
        frontEnd = std::make_unique<FrontEnd>(lexicon.get());
    }
    // Declared before frontEnd, which is given a bare pointer to it, so that it is destroyed after
    // it.
    std::unique_ptr<Lexicon> lexicon;
    std::unique_ptr<FrontEnd> frontEnd;
};

// What the front end adds to the number reader's own readings (NumbersTest): the tone of a 一
// by what follows, the dash of a range, the dashes of a code, the letters and marks around.
TEST(FrontEndNumbers, AreReadWithWhatIsAroundThem) {
    FrontEnd noTable(nullptr);
    expectSaid(noTable, {
                            {"1个", "yi2个"},
                            {"1:00", "yi4 dian3"},
                            {"2个", "liang3个"},
                            {"3-5天", "san1 dao4 wu3天"},
                            {"零下-3.5度", "零下fu4 san1 dian3 wu3度"},
                            {"010-8888", "ling2 yao1 ling2-ba1 ba1 ba1 ba1"},
                            {"A4纸", "A si4纸"},
                            {"A380", "A san1 ba1 ling2"},
                            {"3D", "san1 D"},
                            {"3:2", "san1:er4"},
                            {"24:59", "er4 shi2 si4:wu3 shi2 jiu3"},
                        });
}

// Blanks appear where pinyin meets Latin letters or an ASCII comma, but not beside characters left
// as they are or full-width marks. a,b keeps its comma tight because no pinyin touches it.
TEST_F(WithTable, WordsBecomePinyinAndTheRestStays) {
    expectSaid(*frontEnd, {
                              // Characters the table has no reading for are passed on.
                              {"新注音输入法 Microsoft", "新zhu4 yin1 shu1 ru4 fa3 Microsoft"},
                              {"我们银行", "我们yin2 hang2"},
                              {"Microsoft银行", "Microsoft yin2 hang2"},
                              {"银行Microsoft", "yin2 hang2 Microsoft"},
                              {"银行，音乐。", "yin2 hang2，yin1 yue4。"},
                              // What the helper's cleaning makes of 银行，音乐。: without the blank
                              // espeak-ng makes no pause at the comma.
                              {"银行,音乐.", "yin2 hang2, yin1 yue4."},
                              {"Microsoft,银行", "Microsoft, yin2 hang2"},
                              {"a,b 3:2", "a,b san1:er4"},
                              {"e.g. 重新", "e.g. chong2 xin1"},
                          });
}

// The tone rules of 一 and 不, each with its rows; the readings are the language's, written
// by hand.
TEST_F(WithTable, YiKeepsItsFirstToneAtAWordsEndInCountingAndDates) {
    expectSaid(*frontEnd, {
                              {"统一", "tong3 yi1"},
                              {"第一", "di4 yi1"},
                              {"一一", "yi1 yi1"},
                              {"十一", "十yi1"},
                              {"一二三", "yi1二三"},
                              {"一", "yi1"},
                              {"一，", "yi1，"},
                              {"一2", "yi1 er4"},
                              {"一月一号", "yi1月yi1号"},
                              // A blank is a pause, as a clause mark is.
                              {"一 天", "yi1 tian1"},
                              {"不 去", "bu4 qu4"},
                              {"一楼", "yi1楼"},  // a rank
                          });
}

TEST_F(WithTable, YiRisesBeforeAFourthToneAndFallsBeforeTheOthers) {
    expectSaid(*frontEnd, {
                              {"一样", "yi2 yang4"},
                              {"一个", "yi2 ge4"},
                              {"一次", "yi2 ci4"},
                              {"一样，", "yi2 yang4，"},
                              {"我一定", "我yi2 ding4"},  // 我 has no reading in the fixture
                              {"1个人", "yi2 ge4 ren2"},
                              {"一起", "yi4 qi3"},
                              {"一天", "yi4 tian1"},
                              {"一不", "yi2 bu4"},
                          });
}

TEST_F(WithTable, BuRisesBeforeAFourthTone) {
    expectSaid(*frontEnd, {
                              {"不对", "bu2 dui4"},
                              {"不要", "bu2 yao4"},
                              {"不去", "bu2 qu4"},
                              {"不看", "bu2 kan4"},
                              {"不好", "bu4 hao3"},
                              {"不一样", "bu4 yi2 yang4"},
                              {"不是", "bu4 shi5"},  // a neutral tone stays
                          });
}

// Light between a verb and its complement, as the table writes it; else 不 changes its tone.
TEST_F(WithTable, BuInsideAWordIsLightWhereTheTableSaysSo) {
    expectSaid(*frontEnd, {{"对不起", "dui4 bu5 qi3"}, {"只不过", "zhi3 bu2 guo4"}});
}

TEST_F(WithTable, YiAndBuAreLightBetweenARepeat) {
    expectSaid(*frontEnd, {{"好不好", "hao3 bu5 hao3"},
                           {"看一看", "kan4 yi5 kan4"},
                           {"听不听", "ting1 bu5 ting1"},
                           {"说一说", "shuo1 yi5 shuo1"},
                           // A 不 that begins a longer word repeats nothing, nor one after a
                           // character that ends a word, nor a 一 between numerals.
                           {"得不得了", "de2 bu4 de2 liao3"},
                           {"不对不对", "bu2 dui4 bu2 dui4"},
                           {"一九一九", "yi1九yi1九"}});
}

TEST(FrontEndYiBu, WithoutATableOnlyNumbersAreKnownAhead) {
    FrontEnd noTable(nullptr);
    expectSaid(noTable, {{"不去", "不去"}, {"一同", "一同"}, {"一个", "yi2个"}});
}

TEST_F(WithTable, TheLikeliestWordsWinOverTheLongestMatch) {
    expectSaid(*frontEnd, {
                              // Rare entries never beat two common words.
                              {"系统中的", "xi4 tong3 zhong1 de5"},
                              {"的是", "de5 shi4"},
                              {"递交了结案", "di4 jiao1 le5 jie2 an4"},
                              {"我一定", "我yi2 ding4"},
                              // A common word does.
                              {"很长大", "hen3 zhang3 da4"},
                              {"银行", "yin2 hang2"},
                          });
}

TEST_F(WithTable, AWordsLightSyllablesStayInALongerEntryAfterAWordOfDegree) {
    expectSaid(*frontEnd, {
                              {"很漂亮", "hen3 piao4 liang5"},
                              {"漂亮", "piao4 liang5"},
                              {"东西方", "dong1 xi1 fang1"},  // no word of degree: the entry's own
                          });
}

TEST_F(WithTable, SymbolsAreSaidOrKeptApartFromThePinyin) {
    expectSaid(*frontEnd, {
                              {"30℃", "san1 shi2 she4 shi4 du4"},
                              {"α的", "a1 er3 fa3 de5"},
                              {"Ωμέγα的", "Ωμέγα de5"},  // a Greek word is no row of letters
                              {"Ω", "ou1 mi3 ga1"},
                              {"Ⅱ个", "er4 ge4"},
                              {"ⅻ", "shi2 er4"},
                              {"x%y", "x bai3 fen1 hao4 y"},
                              {"50%的", "bai3 fen1 zhi1 wu3 shi2 de5"},  // a number's own
                              // Passed on as they are, but never joined to a syllable.
                              {"µ的µ", "µ de5 µ"},
                              {"☃的", "☃ de5"},
                              {"的、的", "de5、de5"},  // punctuation needs no blank
                          });
}

TEST_F(WithTable, AnIterationMarkRepeatsTheCharacterBeforeItAndTheZeroIsLing) {
    expectSaid(*frontEnd,
               {{"人々", "ren2 ren2"}, {"人々々", "ren2 ren2 ren2"}, {"々", "々"}, {"〇", "ling2"}});
}

TEST_F(WithTable, ATonesLookAheadSeesWhatFollowsInOrder) {
    // Rendered before anything after it was analysed: the line break comes before the number.
    const std::u16string text = u16("一\n6");
    FrontEnd::Reading reading(*frontEnd, text);
    EXPECT_EQ(reading.render(0, 1), "yi1");
    EXPECT_EQ(reading.render(2, 3), "liu4");
}

// The table's separate r5 is attached to the syllable before it, so dian3 r5 comes out as dian3r.
// 女儿 is listed with er2 and stays two syllables. The tone change of 一 applies in the same words.
TEST_F(WithTable, ErhuaJoinsTheSyllableBeforeIt) {
    expectSaid(*frontEnd, {
                              {"哪儿", "na3r"},
                              {"这儿", "zhe4r"},
                              {"一点儿", "yi4 dian3r"},
                              {"一会儿", "yi2 hui4r"},
                              {"女儿", "nv3 er2"},  // a full syllable, not erhua
                          });
}

TEST_F(WithTable, PiecesEndBetweenWordsAndStayShort) {
    struct Case {
        std::string name;
        std::u16string text;
    };
    auto repeat = [](const std::u16string& s, int n) {
        std::u16string out;
        while (n-- > 0)
            out += s;
        return out;
    };
    const Case cases[] = {
        {"words across the cap", u"的" + repeat(u"银行", 80)},
        {"a number across the cap", repeat(u"的", 115) + u"13812345678" + repeat(u"的", 20)},
        {"a clause mark in a number", repeat(u"的", 100) + u"1,234,567" + repeat(u"的", 30)},
        {"一 at a piece's end", repeat(u"的", 119) + u"一次" + repeat(u"的", 30)},
        {"Latin words", repeat(u"e.g. ", 60) + u"银行"},
        {"a run of digits", repeat(u"1234567890", 30)},
        {"a long fraction", u"3." + repeat(u"1415926535", 30) + u"%"},
        {"numbers only", repeat(u"1,234,567,890 ", 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrontEnd::Reading reading(*frontEnd, c.text);
        synth::PieceSplitter pieces(c.text, 120, [&](std::size_t at) { return reading.mayCut(at); });
        std::string piece, joined;
        std::size_t count = 0;
        while (pieces.next(piece)) {
            ++count;
            EXPECT_LE(pieces.pieceEnd() - pieces.pieceBegin(), 120u);
            EXPECT_TRUE(reading.mayCut(pieces.pieceEnd()));
            std::string said = reading.render(pieces.pieceBegin(), pieces.pieceEnd());
            // 120 units and a number running past them, at no more than 12 bytes a unit.
            EXPECT_LE(said.size(), 2000u);
            joined += said + " ";
        }
        EXPECT_GT(count, 1u);
        // Nothing lost, nothing said twice: the pieces say what the whole text says.
        std::string whole = frontEnd->convert(c.text);
        auto squeeze = [](std::string s) {
            std::erase(s, ' ');
            return s;
        };
        EXPECT_EQ(squeeze(joined), squeeze(whole));
    }
}

}  // namespace
}  // namespace mandarin
