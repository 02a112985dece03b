// The polyphone network's file and how the front end reads with it: a tiny network of our own
// whose answer is known, every way a file is refused, and the real network where the scripts
// fetched it (FAYIN_TEST_POLYPHONE_NET).

#include "mandarin/Network.h"

#include "mandarin/FrontEnd.h"
#include "mandarin/Lexicon.h"
#include "tests/mandarin/frontend/Fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace mandarin {
namespace {

using test::u16;

// A network of one-wide layers over the rows <UNK>, start, end and 重: every LSTM weight is 0, so
// each hidden state is 0 and the dense layer's output is its bias; the output bias alone then
// decides between zhong4 and chong2, with probability 1 / (1 + e^-margin).
struct TinyNetwork {
    std::uint32_t header[10] = {4, 1, 1, 1, 2, 1, 1, 0, 1, 2};  // V E H F C M P unk bos eos
    std::string classes[2] = {"zhong4", "chong2"};
    float margin = 4;  // zhong4's logit over chong2's
    float weight = 0;  // what every float before the output bias is

    std::string bytes() const {
        std::string out = "FYPNET1\n";
        const auto u32 = [&](std::uint32_t v) {
            for (int k = 0; k < 4; ++k)
                out += char(v >> (8 * k) & 0xFF);
        };
        const auto f32 = [&](float f) {
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            u32(bits);
        };
        for (std::uint32_t v : header)
            u32(v);
        u32(U'重');
        u32(3);
        for (const std::string& c : classes)
            out += char(c.size()) + c;
        u32(U'重');
        u32(2);
        u32(0);
        u32(1);
        // embedding 4x1; per direction W_ih 4x1, W_hh 4x1, bias 4; dense 1x2, 1; output 2x1.
        for (int k = 0; k < 4 + 2 * 12 + 2 + 1 + 2; ++k)
            f32(weight);
        f32(margin);
        f32(0);
        return out;
    }
};

// The syllables the front end reads `text` with, blank-separated, what is passed on left out.
std::string readingsOf(const FrontEnd& frontEnd, const char* text) {
    const std::u16string u = u16(text);
    FrontEnd::Reading reading(frontEnd, u);
    std::vector<FrontEnd::Reading::Read> trace;
    reading.render(0, u.size(), &trace);
    std::string got;
    for (const auto& r : trace)
        if (!r.syllables.empty())
            got += (got.empty() ? "" : " ") + r.syllables;
    return got;
}

std::unique_ptr<Network> parsed(const std::string& bytes, std::string& error) {
    return Network::parse(bytes, "p.net", error);
}

TEST(PolyphoneNetwork, ChoosesAmongTheCharactersReadingsWithItsProbability) {
    std::string error;
    const std::unique_ptr<Network> net = parsed(TinyNetwork{}.bytes(), error);
    ASSERT_TRUE(net) << error;
    EXPECT_TRUE(net->chooses(U'重'));
    EXPECT_FALSE(net->chooses(U'新'));
    const std::vector<Network::Choice> choices = net->read(U"重新");
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(choices[0].reading, "zhong4");
    EXPECT_NEAR(choices[0].probability, 1 / (1 + std::exp(-4.0)), 1e-5);
    EXPECT_EQ(choices[1].reading, "");
}

TEST(PolyphoneNetwork, MalformedFilesAreRefusedWithTheirFault) {
    const auto with = [](auto change) {
        TinyNetwork n;
        change(n);
        return n.bytes();
    };
    const std::string good = TinyNetwork{}.bytes();
    struct Case {
        std::string bytes, why;
    } cases[] = {
        {"", "p.net: is no polyphone network (fayin-get-polyphones writes one)"},
        {"FYPNET2\n" + good.substr(8), "p.net: is no polyphone network (fayin-get-polyphones writes one)"},
        {good.substr(0, 20), "p.net: is cut short in its header"},
        {good.substr(0, good.size() - 1),
         "p.net: is cut short, or holds a weight that is not a finite number"},
        {with([](TinyNetwork& n) { n.weight = NAN; }),
         "p.net: is cut short, or holds a weight that is not a finite number"},
        {with([](TinyNetwork& n) { n.margin = INFINITY; }),
         "p.net: is cut short, or holds a weight that is not a finite number"},
        {good + "x", "p.net: has bytes after its weights"},
        {with([](TinyNetwork& n) { n.header[0] = 0; }), "p.net: has sizes out of range in its header"},
        {with([](TinyNetwork& n) { n.header[2] = 5000; }), "p.net: has sizes out of range in its header"},
        {with([](TinyNetwork& n) { n.header[9] = 4; }), "p.net: names a row past its vocabulary"},
        // Row 3 of a vocabulary of 3.
        {with([](TinyNetwork& n) { n.header[0] = 3, n.header[9] = 2; }),
         "p.net: maps a character to a row out of range"},
        // Class 1 of one class.
        {with([](TinyNetwork& n) { n.header[4] = 1; }),
         "p.net: lists a polyphonic character out of order or with fewer than two readings"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(parsed(c.bytes, error), nullptr) << c.why;
        EXPECT_EQ(error, c.why);
    }
}

TEST(PolyphoneNetwork, AClassNoSyllableIsNeverChosen) {
    TinyNetwork n;
    n.classes[0] = "xyzzy2";
    std::string error;
    const std::unique_ptr<Network> net = parsed(n.bytes(), error);
    ASSERT_TRUE(net) << error;
    EXPECT_EQ(net->read(U"重")[0].reading, "chong2");
}

// A lone character takes the network's choice over the table's reading; a word's syllable only
// where the network is all but sure, and never in a word the table counts often.
TEST(PolyphoneNetwork, TheFrontEndTakesItsChoiceAloneAndInRareWordsWhenSure) {
    std::string error;
    const std::unique_ptr<Lexicon> lexicon = Lexicon::open(test::fixtureTablePath(), error);
    ASSERT_TRUE(lexicon) << error;
    struct Case {
        float margin;
        const char* text;
        const char* expected;
    } cases[] = {
        {4, "重", "zhong4"},         {-4, "重", "chong2"},
        {2, "重新", "chong2 xin1"},   // 0.88 in a word: not sure enough
        {4, "重新", "zhong4 xin1"},   // 0.98, and the fixture gives 重新 no count
        {-8, "重要", "zhong4 yao4"},  // all but sure, but the fixture counts 重要 1000 times
    };
    for (const Case& c : cases) {
        TinyNetwork n;
        n.margin = c.margin;
        const std::unique_ptr<Network> net = parsed(n.bytes(), error);
        ASSERT_TRUE(net) << error;
        FrontEnd frontEnd(lexicon.get(), nullptr, net.get());
        EXPECT_EQ(readingsOf(frontEnd, c.text), c.expected) << c.text << " with margin " << c.margin;
    }
}

// The real network with the built table and the model made beside it: everyday sentences keep
// the readings the front end gives them without it, and an encyclopaedia's is read by it.
TEST(PolyphoneNetwork, TheRealNetworkReadsAsTrained) {
    const char* path = std::getenv("FAYIN_TEST_POLYPHONE_NET");
    if (!path || !std::filesystem::exists(path))
        GTEST_SKIP() << "no polyphone network (FAYIN_TEST_POLYPHONE_NET; scripts/test fetches it)";
    const std::string data = std::filesystem::path(FAYIN_MANDARIN_MODEL).parent_path().string();
    std::string warning;
    const std::unique_ptr<FrontEnd> frontEnd = FrontEnd::load(data, warning, path);
    ASSERT_EQ(warning, "");
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"银行行长说他长大了。", "yin2 hang2 hang2 zhang3 shuo1 ta1 zhang3 da4 le5"},
        {"你了解这个地方吗？", "ni3 liao3 jie3 zhe4 ge5 di4 fang5 ma5"},
        {"这里长着一棵树。", "zhe4 li3 zhang3 zhe5 yi4 ke1 shu4"},
        {"他还没还钱。", "ta1 hai2 mei2 huan2 qian2"},
        // Odourless: the table reads 臭 alone chou4, stinking.
        {"在自然状态下空气是无味无臭的。",
         "zai4 zi4 ran5 zhuang4 tai4 xia4 kong1 qi4 shi4 wu2 wei4 wu2 xiu4 de5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readingsOf(*frontEnd, c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace mandarin
