#include "mandarin/Lexicon.h"

#include "tests/mandarin/lexicon/Lookup.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using mandarin::Lexicon;
using mandarin::test::longestWord;
using namespace std::string_literals;

namespace {

// Puts the syllables back into the form of the table's second column, so that they compare with
// one string; a word of length 0 gives "".
std::string joined(const Lexicon::Word& word) {
    std::string out;
    for (std::string_view s : word.syllables)
        out += (out.empty() ? "" : " ") + std::string(s);
    return out;
}

// Owns one table file per test. A test may call write repeatedly, each call replacing the
// contents, and TearDown is content if no file was ever written.
class LexiconFile : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(path_); }

    // Returns the path so that the call can stand inside Lexicon::open; the temporary stream has
    // closed the file by then.
    const std::string& write(const std::string& contents) {
        std::ofstream(path_, std::ios::binary) << contents;
        return path_;
    }

    std::string path_ =
        (std::filesystem::temp_directory_path() / ("lexicon-test-" + std::to_string(getpid()) + ".lex"))
            .string();
};

TEST_F(LexiconFile, ErrorsNameTheFileAndTheLine) {
    struct Case {
        std::string contents;
        const char* why;
    } cases[] = {
        {"银行\tyin2 hang2\n银\tyin2\n行\n", ":3: no tab between word and syllables"},
        {"银行\tyin2\n", ":1: 1 syllables for 2 characters"},
        {"银行\tyin2 hang2 ke4\n", ":1: 3 syllables for 2 characters"},
        {"绿\tlü4\n", ":1: \"lü4\" is not a tone-digit syllable"},
        {"绿\tlv\n", ":1: \"lv\" is not a tone-digit syllable"},
        {"银行\tyin2  hang2\n", ":1: \"\" is not a tone-digit syllable"},
        // Letters and a tone, but no syllable of Mandarin: espeak-ng would spell it out.
        {"银\tqqq3\n", ":1: \"qqq3\" is not a Mandarin syllable"},
        {"银行\tyin2 xyzzy1\n", ":1: \"xyzzy1\" is not a Mandarin syllable"},
        {"银\tzhin1\n", ":1: \"zhin1\" is not a Mandarin syllable"},
        {"银\tyin2\r\r\n", ":1: \"yin2\\r\" is not a tone-digit syllable"},  // a CR shown, not printed
        {"银\ty\0in2\n"s, ":1: \"y\\x00in2\" is not a tone-digit syllable"},
        {"\xe9\x93\tyin2\n", ":1: the word is not valid UTF-8"},
        {"银 行\tyin2 hang2\n", ":1: a space or control character in the word"},
        {"\tyin2\n", ":1: no word before the tab"},
        {"银行\tyin2 hang2\n\n", ":2: no tab between word and syllables"},
        {"银行\tyin2 hang2\n银\tyin2\n银行\tyin2 xing2\n", ":3: \"银行\" is already on line 1"},
        {"银行\tyin2 hang2\t12x\n", ":1: the count is not a number of at most 4000000000"},
        {"银行\tyin2 hang2\t\n", ":1: the count is not a number of at most 4000000000"},
        {"#total\t-5\n", ":1: the total is not a number of at most 4000000000"},
        // A syllable of 60,000 letters would be spelled out for minutes.
        {"银\t" + std::string(60000, 'a') + "1\n",
         ":1: \"aaaaaaaaaaaaaaaa...\" is not a tone-digit syllable"},
        {"银\tyiiiiin2\n", ":1: \"yiiiiin2\" is not a tone-digit syllable"},
        {"银\t[[x]]5\n", ":1: \"[[x]]5\" is not a tone-digit syllable"},
        {std::string(33, 'x') + "\t" + std::string(33, 'x') + "\n", ":1: a word of more than 32 characters"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(Lexicon::open(write(c.contents), error), nullptr) << c.contents.substr(0, 40);
        EXPECT_EQ(error, path_ + c.why) << c.contents.substr(0, 40);
    }

    std::string error;
    const std::string missing = path_ + ".missing";
    EXPECT_EQ(Lexicon::open(missing, error), nullptr);
    EXPECT_EQ(error, missing + ": No such file or directory");
    const std::string folder = std::filesystem::temp_directory_path().string();
    EXPECT_EQ(Lexicon::open(folder, error), nullptr);
    EXPECT_EQ(error, folder + ": Is a directory");
}

TEST_F(LexiconFile, LongestWordOfTwoOrMoreCharacters) {
    // Out of order on purpose: a hand-written table need not be sorted.
    std::string error;
    const auto lexicon = Lexicon::open(write("银行家\tyin2 hang2 jia1\n"
                                             "银\tyin2\n"
                                             "银行\tyin2 hang2\n"
                                             "行\txing2\n"
                                             "行长\thang2 zhang3\n"
                                             "一\tyi1\n"
                                             "一行\tyi4 xing2\n"
                                             "𠀀𠀁\tqiu1 he1\n"
                                             "绿色\tlv4 se4"),  // no newline at the end
                                       error);
    ASSERT_NE(lexicon, nullptr) << error;
    EXPECT_EQ(error, "");

    struct Case {
        std::u32string text;
        std::size_t length;
        const char* syllables;
    } cases[] = {
        {U"银行家门口", 3, "yin2 hang2 jia1"},
        {U"银行", 2, "yin2 hang2"},
        {U"银行长", 2, "yin2 hang2"},  // 银行 wins, though 行长 is a word too
        {U"银行卡", 2, "yin2 hang2"},
        {U"银家", 0, ""},  // only a character's own reading
        {U"银", 0, ""},
        {U"行长们", 2, "hang2 zhang3"},
        {U"一行人", 2, "yi4 xing2"},
        {U"绿色", 2, "lv4 se4"},
        {U"𠀀𠀁", 2, "qiu1 he1"},  // beyond the Basic Multilingual Plane
        {U"𠀀", 0, ""},
        {U"", 0, ""},
        {U"A4纸", 0, ""},
        {std::u32string{U'银', char32_t(0x110000)}, 0, ""},  // no code point
    };
    for (const Case& c : cases) {
        const Lexicon::Word word = longestWord(*lexicon, c.text);
        EXPECT_EQ(word.length, c.length) << c.syllables;
        EXPECT_EQ(joined(word), c.syllables);
    }

    EXPECT_EQ(lexicon->reading(U'银'), "yin2");
    EXPECT_EQ(lexicon->reading(U'一'), "yi1");
    EXPECT_EQ(lexicon->reading(U'家'), "");  // only inside a word
    EXPECT_EQ(lexicon->reading(U'x'), "");
}

TEST_F(LexiconFile, CountsAndEveryWordAtAPosition) {
    std::string error;
    const auto lexicon = Lexicon::open(write("#total\t1000\n# a comment\n银\tyin2\t7\n银行\tyin2 hang2\t30\n"
                                             "银行家\tyin2 hang2 jia1\n行\txing2\n"),
                                       error);
    ASSERT_NE(lexicon, nullptr) << error;
    EXPECT_EQ(lexicon->total(), 1000u);
    EXPECT_EQ(lexicon->count(U'银'), 7u);
    EXPECT_EQ(lexicon->count(U'行'), 0u);
    std::vector<Lexicon::Match> words;
    lexicon->matchesAt(U"银行家们", words);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].length, 2u);
    EXPECT_EQ(words[0].count, 30u);
    EXPECT_EQ(words[1].length, 3u);
    EXPECT_EQ(words[1].count, 0u);
    EXPECT_EQ(joined(lexicon->word(words[1])), "yin2 hang2 jia1");
}

// The table is opened as the program's other data files are: nothing that can block, regular
// files of bounded size, and what was checked is what is used.
TEST_F(LexiconFile, HostileFilesAreRefusedAtOnceAndRewritesAreNotSeen) {
    std::string error;
    ASSERT_EQ(mkfifo((path_ + ".fifo").c_str(), 0600), 0);
    EXPECT_EQ(Lexicon::open(path_ + ".fifo", error), nullptr);  // returns, with nobody writing
    EXPECT_EQ(error, path_ + ".fifo: is a FIFO, not a regular file");
    std::filesystem::remove(path_ + ".fifo");

    write("");
    std::filesystem::resize_file(path_, std::uintmax_t{2} << 30);  // sparse: costs no disk
    EXPECT_EQ(Lexicon::open(path_, error), nullptr);
    EXPECT_EQ(error, path_ + ": is larger than 33554432 bytes");

    const auto lexicon = Lexicon::open(write("银行\tyin2 hang2\n"), error);
    ASSERT_NE(lexicon, nullptr) << error;
    {
        std::fstream f(path_, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(7);
        f << "[[x]]5 ";  // in place, as an editor that does not replace the file would
    }
    EXPECT_EQ(joined(longestWord(*lexicon, U"银行")), "yin2 hang2");
}

TEST_F(LexiconFile, LinesEndingInCrLfAreRead) {
    std::string error;
    const auto lexicon = Lexicon::open(write("#total\t100\r\n银行\tyin2 hang2\t30\r\n银\tyin2\r\n"), error);
    ASSERT_NE(lexicon, nullptr) << error;
    EXPECT_EQ(lexicon->total(), 100u);
    EXPECT_EQ(joined(longestWord(*lexicon, U"银行")), "yin2 hang2");
    EXPECT_EQ(longestWord(*lexicon, U"银行").count, 30u);
    EXPECT_EQ(lexicon->reading(U'银'), "yin2");
}

TEST_F(LexiconFile, EmptyTableKnowsNothing) {
    std::string error;
    const auto lexicon = Lexicon::open(write(""), error);
    ASSERT_NE(lexicon, nullptr) << error;
    EXPECT_EQ(longestWord(*lexicon, U"银行").length, 0u);
    EXPECT_EQ(lexicon->reading(U'银'), "");
}

// The built table, on words espeak-ng reads wrong one character at a time.
TEST(BuiltTable, ReadsWordsTheEngineGetsWrong) {
    std::string error;
    const auto lexicon = Lexicon::open(FAYIN_MANDARIN_TABLE, error);
    ASSERT_NE(lexicon, nullptr) << error;

    struct Case {
        std::u32string word;
        const char* syllables;
    } cases[] = {
        {U"银行", "yin2 hang2"},  {U"音乐", "yin1 yue4"},   {U"重新", "chong2 xin1"}, {U"了解", "liao3 jie3"},
        {U"首都", "shou3 du1"},   {U"睡着", "shui4 zhao2"}, {U"空调", "kong1 tiao2"}, {U"朋友", "peng2 you5"},
        {U"倔强", "jue2 jiang4"}, {U"呕吐", "ou3 tu4"},     {U"信息", "xin4 xi1"},    {U"星期", "xing1 qi1"},
    };
    for (const Case& c : cases) {
        const Lexicon::Word word = longestWord(*lexicon, c.word);
        EXPECT_EQ(word.length, c.word.size()) << c.syllables;
        EXPECT_EQ(joined(word), c.syllables);
    }

    // Our override rows, and a word terra composed from the characters of one.
    EXPECT_EQ(joined(longestWord(*lexicon, U"看看")), "kan4 kan5");
    EXPECT_EQ(joined(longestWord(*lexicon, U"什么样")), "shen2 me5 yang4");

    // 一 and 不 keep their own tones in words; the front end changes them.
    EXPECT_EQ(joined(longestWord(*lexicon, U"一样")), "yi1 yang4");
    EXPECT_EQ(joined(longestWord(*lexicon, U"不对")), "bu4 dui4");
    // Mainland readings of single characters, for the look-ahead of 一 and 不.
    EXPECT_EQ(lexicon->reading(U'样'), "yang4");
    EXPECT_EQ(lexicon->reading(U'行'), "xing2");
    EXPECT_EQ(lexicon->reading(U'息'), "xi1");  // not the neutral tone of 消息
    EXPECT_EQ(lexicon->reading(U'呢'), "ne5");  // a particle stays neutral
    EXPECT_EQ(lexicon->reading(U'绿'), "lv4");
}

}  // namespace
