// The real helper speaking Mandarin: what it plays must be what espeak-ng's own program says for
// the right pinyin. Only a fresh helper's first espeak-ng request is sample-identical, so every
// case starts one.

#include "platform/speechsvc/synth/mandarin/Lexicon.h"
#include "tests/mandarin/frontend/Fixture.h"
#include "tests/speechsvc/synth/SynthClient.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace synth::test
