// The polyphone model's file and how the front end applies it, with a small model of our own.

#include "mandarin/Model.h"

#include "mandarin/FrontEnd.h"
#include "mandarin/Lexicon.h"
#include "tests/mandarin/frontend/Fixture.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mandarin {
namespace {

using test::u16;
using namespace std::string_literals;

std::unique_ptr<Model> parsed(std::string_view text) {
    std::string error;
    std::unique_ptr<Model> model = Model::parse(text, "m.tsv", error);
    EXPECT_TRUE(model) << error;
    return model;
}

TEST(PolyphoneModel, MalformedLinesAreNamed) {
    struct Case {
        std::string text, why;
    } cases[] = {
        {"长\t*\n", "m.tsv:1: want CHAR, *, READING or CHAR, FROM, TO, CONTEXT, READING separated by tabs"},
        {"# ok\n\n长长\t*\tchang2\n", "m.tsv:3: the first field is not one character"},
        {"长\t*\tzhang\n", "m.tsv:1: \"zhang\" is not a tone-digit syllable"},
        {"长\t*\tzhang3\n长\t*\tchang2\n", "m.tsv:2: a second default for the character"},
        {"长\t+\tzhang3\n", "m.tsv:1: a default is written CHAR, *, READING"},
        {"长\t1\t0\t大\tzhang3\n", "m.tsv:1: want offsets FROM <= TO between -3 and 3"},
        {"长\t0\t4\t长大大大大\tzhang3\n", "m.tsv:1: want offsets FROM <= TO between -3 and 3"},
        {"长\t0\t1\t长\tzhang3\n", "m.tsv:1: the context is not TO - FROM + 1 characters"},
        {"长\t0\tx\t长\tzhang3\n", "m.tsv:1: want offsets FROM <= TO between -3 and 3"},
        {"长\t*\txyzzy1\n", "m.tsv:1: \"xyzzy1\" is not a Mandarin syllable"},
        // What cannot be seen is shown: a CR not before the line feed, a NUL.
        {"长\t*\tchang2\r\r\n", "m.tsv:1: \"chang2\\r\" is not a tone-digit syllable"},
        {"长\t*\tchang\0"
         "2\n"s,
         "m.tsv:1: \"chang\\x002\" is not a tone-digit syllable"},
        // A second rule for one context would never apply.
        {"长\t1\t1\t期\tchang2\n长\t*\tzhang3\n长\t1\t1\t期\tchang2\n", "m.tsv:3: the same rule as line 1"},
        {"长\t1\t1\t期\tchang2\n长\t1\t1\t期\tzhang3\n",
         "m.tsv:2: a second rule for the context of line 1, which reads \"chang2\""},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Model::parse(c.text, "m.tsv", error), nullptr) << c.text;
        EXPECT_EQ(error, c.why);
    }
}

TEST(PolyphoneModel, LinesEndingInCrLfAreRead) {
    const std::unique_ptr<Model> model =
        parsed("# saved on Windows\r\n长\t*\tzhang3\r\n长\t1\t1\t期\tchang2\r\n");
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->find(U'长'));
    EXPECT_EQ(model->find(U'长')->reading, "zhang3");
    ASSERT_EQ(model->find(U'长')->rules.size(), 1u);
    EXPECT_EQ(model->find(U'长')->rules[0].reading, "chang2");
}

TEST(PolyphoneModel, IsReadAsTheTableIs) {
    const std::string fifo = "/tmp/fayin-model-fifo-" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(Model::open(fifo, error), nullptr);  // returns at once, with nobody writing
    EXPECT_EQ(error, fifo + ": is a FIFO, not a regular file");
    std::remove(fifo.c_str());
    EXPECT_EQ(Model::parse(std::string(Model::kMaxBytes + 1, '#'), "m.tsv", error), nullptr);
    EXPECT_EQ(error, "m.tsv: is larger than 4194304 bytes");
}

// The trainer's model passes every check the helper makes (its syllables, no rule given twice),
// or the helper would read without it.
TEST(PolyphoneModel, TheCommittedModelIsRead) {
    std::string error;
    const std::unique_ptr<Model> model = Model::open(FAYIN_MANDARIN_MODEL, error);
    ASSERT_TRUE(model) << error;
    ASSERT_TRUE(model->find(U'差'));
    EXPECT_FALSE(model->find(U'差')->rules.empty());
}

class WithModel : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        lexicon = Lexicon::open(test::fixtureTablePath(), error);
        ASSERT_TRUE(lexicon) << error;
        model = parsed("# a model of our own\n"
                       "长\t*\tzhang3\n"
                       "长\t1\t1\t期\tchang2\n"     // the character after
                       "长\t-1\t-1\t^\tchang2\n"    // at the text's start
                       "长\t-2\t-1\t天,\tchang2\n"  // punctuation counts
                       "长\t-1\t-1\t天\tzhang4\n"   // tried after the rule above
                       "了\t1\t1\t$\tle5\n"         // at the text's end
                       "了\t*\tliao3\n"             // a default after its rules is fine
                       "是\t-1\t-1\t不\tshi4\n"     // would change a neutral tone only
                       "行\t-1\t0\t银行\txing2\n"   // inside a word of the table
                       "𠀀\t*\tqiu1\n");            // beyond the Basic Multilingual Plane
        ASSERT_TRUE(model);
        frontEnd = std::make_unique<FrontEnd>(lexicon.get(), model.get());
    }
    std::unique_ptr<Lexicon> lexicon;
    std::unique_ptr<Model> model;
    std::unique_ptr<FrontEnd> frontEnd;
};

TEST_F(WithModel, DefaultsThenTheFirstMatchingRule) {
    struct Case {
        std::string text, said;
    } cases[] = {
        {"大长", "da4 zhang3"},      // the model's default beats the table's chang2
        {"大长期", "da4 chang2期"},  // 期 has no reading: it is passed on, and still seen
        {"长", "chang2"},            // ^
        {"天,长", "tian1, chang2"}, {"天长", "tian1 zhang4"},  // file order
        {"了了", "liao3 le5"},                                 // $ for the second
        {"不是", "bu4 shi5"},                                  // the table's neutral tone stays
        {"银行", "yin2 xing2"},                                // rules apply inside words too
        {"大𠀀", "da4 qiu1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontEnd->convert(u16(c.text)), c.said) << c.text;
}

TEST_F(WithModel, ContextsSeeTheWholeTextNotThePiece) {
    // The rule for 长 looks at the character before it, across a piece's start.
    const std::u16string text = u16("天长");
    FrontEnd::Reading reading(*frontEnd, text);
    EXPECT_EQ(reading.render(0, 1), "tian1");
    EXPECT_EQ(reading.render(1, 2), "zhang4");
}

}  // namespace
}  // namespace mandarin
