// The real helper speaking Mandarin: what it plays must be what espeak-ng's own program says for
// the right pinyin. Only a fresh helper's first espeak-ng request is sample-identical, so every
// case starts one.

#include "mandarin/Lexicon.h"
#include "tests/mandarin/frontend/Fixture.h"
#include "tests/support/SynthClient.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace synth::test {
namespace {

namespace fs = std::filesystem;
using End = Reply::End;

// A copy of the helper in an installed layout of its own, so that it finds `table` (or none) as
// its word table.
class HelperTree {
public:
    explicit HelperTree(const std::string& table) {
        static int count = 0;
        root_ = fs::temp_directory_path() /
                ("fayin-tree-" + std::to_string(getpid()) + "-" + std::to_string(++count));
        fs::create_directories(root_ / "libexec" / "fayin");
        fs::copy_file(helperPath(), helper());
        if (!table.empty()) {
            fs::create_directories(root_ / "share" / "fayin");
            fs::copy_file(table, root_ / "share" / "fayin" / "mandarin.lex");
        }
    }
    ~HelperTree() { fs::remove_all(root_); }
    std::string helper() const { return (root_ / "libexec" / "fayin" / "fayin-synth").string(); }

private:
    fs::path root_;
};

struct Case {
    std::string text, pinyin;
};

void expectSoundsAs(const std::string& helper, const std::string& voice, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(voice + ": " + c.text + " as " + c.pinyin);
        SynthClient client(0, helper);
        Reply reply = client.speak({Engine::kEspeakNg, voice, mandarin::test::u16(c.text), -2});
        ASSERT_EQ(reply.end, End::kDone) << reply.error;
        auto expected =
            samplesAfterWavHeader(runProgram({"espeak-ng", "-v", voice, "-s", "141", "--stdout", c.pinyin}));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(reply.pcm.size(), expected.size());
        EXPECT_TRUE(reply.pcm == expected) << "samples differ from espeak-ng's for the pinyin";
    }
}

TEST(MandarinHelper, WordsOfTheTableSoundAsTheirPinyin) {
    std::string error;
    ASSERT_TRUE(mandarin::Lexicon::open(mandarin::test::fixtureTablePath(), error)) << error;
    HelperTree tree(mandarin::test::fixtureTablePath());
    expectSoundsAs(tree.helper(), "cmn-latn-pinyin",
                   {
                       {"银行", "yin2 hang2"},
                       {"我们的音乐", "wo3 men5 de5 yin1 yue4"},
                       {"一样不对", "yi2 yang4 bu2 dui4"},
                       {"一天", "yi4 tian1"},
                       {"哪儿", "na3r"},
                       {"新注音输入法 Microsoft", "新注音输入法 Microsoft"},  // the preset sounds as before
                   });
}

TEST(MandarinHelper, WithoutATableNumbersStillApply) {
    HelperTree tree("");
    expectSoundsAs(tree.helper(), "cmn-latn-pinyin",
                   {
                       {"2008年", "er4 ling2 ling2 ba1 nian2"},
                       {"12345", "yi2 wan4 er4 qian1 san1 bai3 si4 shi2 wu3"},
                       {"3.5%", "bai3 fen1 zhi1 san1 dian3 wu3"},
                       {"A4纸", "A si4 zhi3"},
                       {"新注音输入法 Microsoft", "新注音输入法 Microsoft"},
                   });
    expectSoundsAs(tree.helper(), "cmn-latn-pinyin+f2", {{"2008", "liang3 qian1 ling2 ba1"}});
    // Other voices are handed the text as it is.
    expectSoundsAs(tree.helper(), "en-us", {{"A4 2008", "A4 2008"}});
    expectSoundsAs(tree.helper(), "cmn", {{"2008年", "2008年"}});
}

TEST(MandarinHelper, ABrokenTableCostsTheWordsOnly) {
    const fs::path broken = fs::temp_directory_path() / ("fayin-broken-" + std::to_string(getpid()) + ".lex");
    std::ofstream(broken) << "no tab here\n银行\tyin2\n";
    HelperTree tree(broken.string());
    fs::remove(broken);
    expectSoundsAs(tree.helper(), "cmn-latn-pinyin", {{"银行2008", "银行liang3 qian1 ling2 ba1"}});
}

TEST(MandarinHelper, AFifoAtTheTablesPathIsRefusedNotWaitedOn) {
    HelperTree tree("");
    const fs::path data =
        fs::path(tree.helper()).parent_path().parent_path().parent_path() / "share" / "fayin";
    fs::create_directories(data);
    for (const char* name : {"mandarin.lex", "polyphones.tsv"})
        ASSERT_EQ(mkfifo((data / name).c_str(), 0600), 0);
    // Nobody writes to them: a blocking open would hang the helper for good.
    expectSoundsAs(tree.helper(), "cmn-latn-pinyin", {{"2008年", "er4 ling2 ling2 ba1 nian2"}});
}

TEST(MandarinHelper, TheBuiltTableReadsCommonWords) {
    const fs::path table =
        fs::path(helperPath()).parent_path().parent_path().parent_path() / "share" / "fayin" / "mandarin.lex";
    std::string error;
    // The helper's target builds the table, so it is always there.
    ASSERT_TRUE(mandarin::Lexicon::open(table.string(), error)) << error;
    expectSoundsAs(
        helperPath(), "cmn-latn-pinyin",
        {{"银行", "yin2 hang2"}, {"音乐", "yin1 yue4"}, {"重新", "chong2 xin1"}, {"首都", "shou3 du1"}});
}

// The lines of what `helper MODE` prints for `lines` on its stdin.
std::vector<std::string> diagnose(const std::string& helper, const std::string& mode,
                                  const std::vector<std::string>& lines) {
    const fs::path input = fs::temp_directory_path() / ("fayin-lines-" + std::to_string(getpid()));
    {
        std::ofstream f(input);
        for (const auto& line : lines)
            f << line << '\n';
    }
    // Positional arguments: nothing of the paths is parsed by the shell.
    const std::string out =
        runProgram({"sh", "-c", "exec \"$0\" \"$1\" < \"$2\"", helper, mode, input.string()});
    fs::remove(input);
    std::vector<std::string> printed;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);)
        printed.push_back(line);
    return printed;
}

struct Token {
    std::string text, syllables;
};

std::vector<Token> tokensOf(const std::string& readingsLine) {
    std::vector<Token> tokens;
    std::istringstream stream(readingsLine);
    for (std::string field; std::getline(stream, field, '\t');) {
        const auto bar = field.rfind('|');
        tokens.push_back({field.substr(0, bar), bar == std::string::npos ? "?" : field.substr(bar + 1)});
    }
    return tokens;
}

// Lines of real text: clause marks, a number, a date, a Latin word, 一 and 不, erhua.
const std::vector<std::string> kLines = {
    "重新开始，银行行长说：一样。",
    "我们的音乐不错，2008年12月18日 Microsoft 发布了一个新版本。",
    "他一点儿也不知道这件事情。",
    "新注音输入法 Microsoft",
};

TEST(MandarinHelper, EspeakTextIsWhatTheVoiceIsHanded) {
    const std::vector<std::string> printed = diagnose(helperPath(), "--espeak-text", kLines);
    ASSERT_EQ(printed.size(), kLines.size());
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        expectSoundsAs(helperPath(), "cmn-latn-pinyin", {{kLines[i], printed[i]}});
        // Every Han character is read by the front end, none by espeak-ng's own word list.
        for (char16_t c : mandarin::test::u16(printed[i]))
            EXPECT_FALSE(c >= 0x3400 && c <= 0x9FFF) << printed[i];
    }
}

TEST(MandarinHelper, ReadingsSpellTheLineAndAreTheSyllablesSpoken) {
    const std::vector<std::string> readings = diagnose(helperPath(), "--readings", kLines);
    const std::vector<std::string> spoken = diagnose(helperPath(), "--espeak-text", kLines);
    ASSERT_EQ(readings.size(), kLines.size());
    ASSERT_EQ(spoken.size(), kLines.size());
    const std::regex syllable("[a-z]+[1-5]r?|一|不");
    for (std::size_t i = 0; i < kLines.size(); ++i) {
        SCOPED_TRACE(kLines[i]);
        std::string spelled, said;
        for (const Token& t : tokensOf(readings[i])) {
            spelled += t.text;
            if (!t.syllables.empty())
                said += (said.empty() ? "" : " ") + t.syllables;
        }
        EXPECT_EQ(spelled, kLines[i]);
        // The voice is given an erhua 儿 joined to the syllable before it.
        said = std::regex_replace(said, std::regex(" r5"), "r");
        std::string heard;
        for (std::sregex_iterator it(spoken[i].begin(), spoken[i].end(), syllable), end; it != end; ++it) {
            const std::string s = it->str() == "一" ? "yi1" : it->str() == "不" ? "bu4" : it->str();
            heard += (heard.empty() ? "" : " ") + s;
        }
        EXPECT_EQ(said, heard) << spoken[i];
    }
}

// Each line's syllables as `--readings` gives them, against the expected ones.
void expectReadings(const std::vector<std::pair<std::string, std::string>>& cases) {
    std::vector<std::string> lines;
    for (const auto& [line, expected] : cases)
        lines.push_back(line);
    const std::vector<std::string> readings = diagnose(helperPath(), "--readings", lines);
    ASSERT_EQ(readings.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string said;
        for (const Token& t : tokensOf(readings[i]))
            said += (said.empty() ? "" : " ") + t.syllables;
        EXPECT_EQ(said, cases[i].second) << cases[i].first;
    }
}

TEST(MandarinHelper, ParticlesAndVerbsAreReadByTheWordsBesideThem) {
    // Sentences users type, where the reading the encyclopedia text taught, or the dictionary's
    // full tone, is wrong.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"他慢慢地走", "ta1 man4 man4 de5 zou3"},
        {"认真地工作", "ren4 zhen1 de5 gong1 zuo4"},
        {"这块地很大", "zhe4 kuai4 di4 hen3 da4"},
        {"小心地滑", "xiao3 xin1 di4 hua2"},
        {"你说得对", "ni3 shuo1 de5 dui4"},
        {"他跑得很快", "ta1 pao3 de5 hen3 kuai4"},
        {"你得去看看", "ni3 dei3 qu4 kan4 kan5"},
        {"他得了第一名", "ta1 de2 le5 di4 yi1 ming2"},
        {"我听得见", "wo3 ting1 de5 jian4"},  // the table's words of a verb and its complement
        {"你受得了吗", "ni3 shou4 de5 liao3 ma5"},
        {"我忍不住笑了", "wo3 ren3 bu5 zhu4 xiao4 le5"},  // and of a verb, 不 and its complement
        {"他睡不着", "ta1 shui4 bu5 zhao2"},
        {"这只不过是开始", "zhe4 zhi3 bu2 guo4 shi4 kai1 shi3"},  // 不 that negates what follows
        {"我决不能去", "wo3 jue2 bu4 neng2 qu4"},
        {"这条路很长", "zhe4 tiao2 lu4 hen3 chang2"},
        {"这条路有五公里长", "zhe4 tiao2 lu4 you3 wu3 gong1 li3 chang2"},
        {"3米长的绳子", "san1 mi3 chang2 de5 sheng2 zi5"},
        {"这里长着一棵树", "zhe4 li3 zhang3 zhe5 yi4 ke1 shu4"},
        {"妈妈得了病", "ma1 ma5 de2 le5 bing4"},
        {"他被选为我们的代表", "ta1 bei4 xuan3 wei2 wo3 men5 de5 dai4 biao3"},
        {"他倒水", "ta1 dao4 shui3"},
        {"他长得很高", "ta1 zhang3 de5 hen3 gao1"},
        {"老师教我们唱歌", "lao3 shi1 jiao1 wo3 men5 chang4 ge1"},
        {"他教了三年书", "ta1 jiao1 le5 san1 nian2 shu1"},
        {"我数了数人数", "wo3 shu3 le5 shu3 ren2 shu4"},
        {"他为我做饭", "ta1 wei4 wo3 zuo4 fan4"},
        {"这只狗很可爱", "zhe4 zhi1 gou3 hen3 ke3 ai4"},
        {"他倒了一杯水", "ta1 dao4 le5 yi4 bei1 shui3"},
        {"车倒了", "che1 dao3 le5"},
        {"我明天还钱给你", "wo3 ming2 tian1 huan2 qian2 gei3 ni3"},
        {"他还没来", "ta1 hai2 mei2 lai2"},
        {"他会弹吉他", "ta1 hui4 tan2 ji2 ta1"},
        {"重来一次", "chong2 lai2 yi2 ci4"},
        {"这个很重", "zhe4 ge5 hen3 zhong4"},
        {"好好睡一觉", "hao3 hao3 shui4 yi2 jiao4"},
    };
    expectReadings(cases);
}

TEST(MandarinHelper, LoneCharactersRanksAndSymbolsAreReadAsSaid) {
    expectReadings({
        // Alone, a character takes its citation tone, not the neutral one of 行李 or 清楚.
        {"我姓李", "wo3 xing4 li3"},
        {"他姓伍", "ta1 xing4 wu3"},
        {"我姓单", "wo3 xing4 shan4"},  // a surname's own reading
        {"行李很多", "xing2 li5 hen3 duo1"},
        {"一九一九年", "yi1 jiu3 yi1 jiu3 nian2"},
        {"不行不行", "bu4 xing2 bu4 xing2"},
        {"行不行", "xing2 bu5 xing2"},
        {"他一动不动", "ta1 yi2 dong4 bu2 dong4"},
        {"一月一日", "yi1 yue4 yi1 ri4"},
        // 一 as a rank or in a name keeps yī; a count still changes.
        {"他住在一楼", "ta1 zhu4 zai4 yi1 lou2"},
        {"我上一年级", "wo3 shang4 yi1 nian2 ji2"},
        {"他得了一等奖", "ta1 de2 le5 yi1 deng3 jiang3"},
        {"北京一中", "bei3 jing1 yi1 zhong1"},
        {"央视一套", "yang1 shi4 yi1 tao4"},
        {"坐一路公交车", "zuo4 yi1 lu4 gong1 jiao1 che1"},
        {"一路平安", "yi2 lu4 ping2 an1"},
        {"一小时", "yi4 xiao3 shi2"},
        {"中国是国家之一", "zhong1 guo2 shi4 guo2 jia1 zhi1 yi1"},
        {"他得第一名", "ta1 de2 di4 yi1 ming2"},
        {"他很漂亮", "ta1 hen3 piao4 liang5"},
        {"α粒子", "a1 er3 fa3 li4 zi3"},
        {"第Ⅱ卷", "di4 er4 juan4"},
        {"今天30℃", "jin1 tian1 san1 shi2 she4 shi4 du4"},
        {"二〇〇八年", "er4 ling2 ling2 ba1 nian2"},
        {"人々", "ren2 ren2"},
    });
}

TEST(MandarinHelper, TaiwanSpellingsAreReadAsTheirWords) {
    // Taiwan writes the 着 of 着急 and 睡着 as 著, which the Traditional-to-Simplified conversion
    // keeps; 著 is also the zhù of 著作.
    expectReadings({
        {"别著急", "bie2 zhao2 ji2"},
        {"他睡著了", "ta1 shui4 zhao2 le5"},
        {"很有名的著作", "hen3 you3 ming2 de5 zhu4 zuo4"},
    });
}

TEST(MandarinHelper, DiagnosticModesKeepEmptyAndOddLines) {
    const std::vector<std::string> lines = {"", "   ", "\xff\xfe", "a\tb"};
    const std::vector<std::string> readings = diagnose(helperPath(), "--readings", lines);
    ASSERT_EQ(readings.size(), lines.size());
    EXPECT_EQ(readings[0], "");
    EXPECT_EQ(readings[1], "   |");
    EXPECT_EQ(readings[2], "\uFFFD|\t\uFFFD|");  // invalid UTF-8 is read as U+FFFD, as from the tool
    EXPECT_EQ(diagnose(helperPath(), "--espeak-text", lines).size(), lines.size());
}

}  // namespace
}  // namespace synth::test
