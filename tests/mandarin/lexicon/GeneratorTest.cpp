// The table generator on small dictionaries of the Debian formats: each tie-breaking rule
// shown by a word the dictionaries' first reading gets wrong, and its errors.

#include "mandarin/Lexicon.h"
#include "tests/mandarin/lexicon/Lookup.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Each test runs the generator script as a child process on dictionaries written to a scratch
// directory, then judges it by its exit status, its stderr and the out.lex it leaves. The fixture
// writes a full set of good inputs before each test; a test then overwrites one or passes further
// options, so a refusal can be traced to a single change. Tables are checked through Lexicon where
// the readings matter, and as raw text where the counts or the exact bytes do. out.lex exists only
// after a successful run, so run() has to come before anything that opens it.
extern char** environ;

using mandarin::Lexicon;
using mandarin::test::longestWord;

namespace {

namespace fs = std::filesystem;

// Readings listed first where the rules must pick another one.
constexpr const char* kTerraTable = "# syllabary:\n"
                                    "# - a1\n"
                                    "信息\txin4 xi2\t50\n"
                                    "一樣\tyi2 yang4\t80\n"
                                    "銀行\tyin2 xing2\t60\n"
                                    "銀行\tyin2 hang2\t60\n"
                                    "朋友\tpeng2 you3\t70\n"
                                    "朋友\tpeng2 you5\t70\n"
                                    "什麼\tshi2 me5\t90\n"
                                    "什麼\tshen2 me5\t90\n"
                                    "什麼樣\tshi2 me5 yang4\t40\n"
                                    "頭髮\ttou2 fa3\t50\n"
                                    "發現\tfa3 xian4\t50\n";
// What terra lists itself; 什麼樣 it only composed from its characters.
constexpr const char* kTerraDict = "---\nname: terra_pinyin\n...\n\n"
                                   "信息\txin4 xi2\n"
                                   "銀行\tyin2 xing2\n"
                                   "銀行\tyin2 hang2\n"
                                   "朋友\tpeng2 you3\n"
                                   "朋友\tpeng2 you5\n"
                                   "什麼\tshi2 me5\n"
                                   "什麼\tshen2 me5\n";
// Syllables here carry no tones, so the counts can only choose between toneless forms: 500 against
// 5 picks yin hang, and the tones of yin2 hang2 then come from the terra entry.
constexpr const char* kSimpDict = "---\nname: pinyin_simp\n...\n\n"
                                  "银行\tyin hang\t500\n"
                                  "银行\tyin xing\t5\n"
                                  "朋友\tpeng you\t300\n";
// Readings carry tone marks, and some entries disagree on purpose. 息 counts the neutral xi 392
// times and xī 105, yet xi1 is expected; 李 has a count for li alone, and its tone comes from
// kMandarin. 发 lists both fā and fà, so only 發 and 髮, each with its own entry, can tell 发现 from
// 头发.
constexpr const char* kUnihan = "# Unihan_Readings.txt\n"
                                "U+5462\tkHanyuPinlu\tne(2307) ní(21)\n"
                                "U+5462\tkMandarin\tne\n"
                                "U+606F\tkHanyuPinlu\txi(392) xī(105)\n"
                                "U+606F\tkMandarin\txī\n"
                                "U+606F\tkTGHZ2013\t391.180:xī\n"
                                "U+674E\tkHanyuPinlu\tli(36)\n"
                                "U+674E\tkMandarin\tlǐ\n"
                                "U+7EFF\tkMandarin\tlǜ\n"
                                "U+884C\tkMandarin\txíng\n"
                                "U+884C\tkTGHZ2013\t131.140:háng 408.120:xíng\n"
                                "U+53D1\tkMandarin\tfā\n"
                                "U+53D1\tkTGHZ2013\t090.010:fā 090.100:fà\n"
                                "U+767C\tkMandarin\tfā\n"
                                "U+9AEE\tkMandarin\tfà fǎ\n";
// jieba's dict.txt: a word listed twice counts the sum.
constexpr const char* kJieba = "银行 500 n\n的 1000 uj\n银行 20 n\n什么 300 r\n";
// Keyed by the Simplified word, though terra writes 什麼. It also reaches 什么样, which terra's table
// gives only as shi2 me5 yang4.
constexpr const char* kOverrides = "# our own\n"
                                   "什么\tshen2 me5\tthe mainland reading\n";

// Reading through rdbuf() leaves the state of `in` as opening set it, so false means the file
// could not be opened; an empty file gives true and an empty string.
bool fileContents(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return bool(in);
}

class Generator : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory. Tests within one process reuse the name in turn, since TearDown removes the
        // whole directory.
        dir_ = fs::temp_directory_path() / ("make-table-test-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        write("terra.table.txt", kTerraTable);
        write("terra.dict.yaml", kTerraDict);
        write("simp.dict.yaml", kSimpDict);
        write("Unihan_Readings.txt", kUnihan);
        write("overrides.tsv", kOverrides);
        write("jieba.txt", kJieba);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces the file if it is there. The temporary stream closes at the end of the statement,
    // so the contents are on disk before a later run() starts the child.
    void write(const std::string& name, const std::string& contents) {
        std::ofstream(dir_ / name, std::ios::binary) << contents;
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the generator with the fixture's inputs, `extra` replacing or adding options;
    // its exit status, with what it said on stderr.
    int run(std::vector<std::string> extra, std::string& said) {
        std::vector<std::string> args = {FAYIN_PYTHON3,
                                         FAYIN_TABLE_GENERATOR,
                                         "--terra-table",
                                         path("terra.table.txt"),
                                         "--terra-dict",
                                         path("terra.dict.yaml"),
                                         "--simp-dict",
                                         path("simp.dict.yaml"),
                                         "--unihan",
                                         path("Unihan_Readings.txt"),
                                         "--opencc",
                                         FAYIN_OPENCC,
                                         "--overrides",
                                         path("overrides.tsv"),
                                         "--jieba-dict",
                                         path("jieba.txt"),
                                         "-o",
                                         path("out.lex")};
        args.insert(args.end(), extra.begin(), extra.end());  // argparse: the last one counts
        // posix_spawn wants pointers to mutable characters. They point into the strings of args,
        // so args must not change from here until the spawn.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stderr goes to a file, not a pipe, so it can't block on a full pipe while
        // the parent waits. O_TRUNC drops what an earlier run in the same test said.
        posix_spawn_file_actions_addopen(&actions, 2, path("stderr.txt").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        // Does not search PATH, so FAYIN_PYTHON3 has to be a path to the interpreter. It returns
        // an error number, and 0 on success.
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        int status = 0;
        // Has to come before the read below: stderr.txt is complete only once the child has ended.
        waitpid(pid, &status, 0);
        std::ifstream in(path("stderr.txt"));
        std::ostringstream text;
        text << in.rdbuf();
        said = text.str();
        // A child ended by a signal gives -1. That is also non-zero, so tests that expect a
        // failure check the message too.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

std::string readingOf(const Lexicon& lexicon, std::u32string word) {
    std::string out;
    const Lexicon::Word found = longestWord(lexicon, word);
    // A shorter match means the table lacks the whole word. The text returned can't equal any
    // syllables, so the comparison fails visibly.
    if (found.length != word.size())
        return "(no word)";
    for (std::string_view s : found.syllables)
        out += (out.empty() ? "" : " ") + std::string(s);
    return out;
}

TEST_F(Generator, RulesChooseTheMainlandReading) {
    std::string said;
    ASSERT_EQ(run({}, said), 0) << said;
    std::string error;
    const auto lexicon = Lexicon::open(path("out.lex"), error);
    ASSERT_NE(lexicon, nullptr) << error;

    struct Case {
        std::u32string word;
        const char* syllables;
        const char* rule;
    } cases[] = {
        {U"信息", "xin4 xi1", "a Taiwan tone the mainland dictionary does not list"},
        {U"一样", "yi1 yang4", "一 keeps its own tone"},
        {U"银行", "yin2 hang2", "the more frequent toneless form"},
        {U"朋友", "peng2 you5", "the neutral tone"},
        {U"什么", "shen2 me5", "our override"},
        {U"什么样", "shen2 me5 yang4", "composed by terra, begins with an override"},
        // 发 is 髮 (hair) and 發 alike; the mainland lists fā and fà: the Traditional form decides.
        {U"头发", "tou2 fa4", "a Taiwan tone, the mainland one of the character it was written with"},
        {U"发现", "fa1 xian4", "a Taiwan tone, the mainland one of the character it was written with"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readingOf(*lexicon, c.word), c.syllables) << c.rule;

    EXPECT_EQ(lexicon->reading(U'息'), "xi1");  // its full tone, not the neutral of 消息
    EXPECT_EQ(lexicon->reading(U'呢'), "ne5");  // a particle
    EXPECT_EQ(lexicon->reading(U'李'), "li3");  // the counts list only the li of 行李
    // kTGHZ2013 lists háng first, but kMandarin's xíng is the one expected.
    EXPECT_EQ(lexicon->reading(U'行'), "xing2");
    // The table spells ü as v.
    EXPECT_EQ(lexicon->reading(U'绿'), "lv4");

    // Without the rules, the first reading stands.
    ASSERT_EQ(run({"--rules", ""}, said), 0) << said;
    const auto first = Lexicon::open(path("out.lex"), error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(readingOf(*first, U"信息"), "xin4 xi2");
    EXPECT_EQ(readingOf(*first, U"银行"), "yin2 xing2");
}

TEST_F(Generator, ErrorsNameTheInput) {
    std::string said;
    EXPECT_NE(run({"--simp-dict", path("missing.yaml")}, said), 0);
    EXPECT_NE(said.find(path("missing.yaml") + ": No such file or directory"), std::string::npos) << said;

    write("overrides.tsv", "# ours\n什么\tshen2\tthe mainland reading\n");
    EXPECT_NE(run({}, said), 0);
    EXPECT_NE(said.find(path("overrides.tsv") + ":2: want one tone-digit syllable per character"),
              std::string::npos)
        << said;

    write("overrides.tsv", "什么\tshen2 me5\n");
    EXPECT_NE(run({}, said), 0);
    EXPECT_NE(said.find(path("overrides.tsv") + ":1: want WORD<TAB>SYLLABLES<TAB>REASON"), std::string::npos)
        << said;
    // No run so far has succeeded, so not even a partial table may be there.
    EXPECT_FALSE(fs::exists(path("out.lex")));

    // Puts the good overrides back, leaving the jieba count as the only fault.
    write("overrides.tsv", kOverrides);
    write("jieba.txt", "银行 lots n\n");
    EXPECT_NE(run({}, said), 0);
    EXPECT_NE(said.find(path("jieba.txt") + ":1: want WORD COUNT [TAG]"), std::string::npos) << said;
}

// The table is written beside its place and renamed over it: a run that fails while writing
// leaves the table of the run before whole, for the helper that reads it meanwhile.
TEST_F(Generator, NothingHalfWritten) {
    std::string said;
    ASSERT_EQ(run({}, said), 0) << said;
    std::string before;
    ASSERT_TRUE(fileContents(path("out.lex"), before));
    fs::create_directory(path("out.lex.tmp"));  // where the next run must write first
    // With unchanged inputs a rewritten table would have the same bytes, and the comparison below
    // would prove nothing.
    write("overrides.tsv", "什么\tshi2 me5\tanother reading, so the table would change\n");
    EXPECT_NE(run({}, said), 0);
    EXPECT_NE(said.find(path("out.lex.tmp") + ": Is a directory"), std::string::npos) << said;
    std::string after;
    ASSERT_TRUE(fileContents(path("out.lex"), after));
    EXPECT_EQ(after, before);
    fs::remove(path("out.lex.tmp"));
    // The same inputs now succeed, which shows that the directory alone stopped the run before.
    ASSERT_EQ(run({}, said), 0) << said;
    ASSERT_TRUE(fileContents(path("out.lex"), after));
    EXPECT_NE(after, before);
    EXPECT_FALSE(fs::exists(path("out.lex.tmp")));
}

TEST_F(Generator, CountsComeFromJiebaWithTheirTotal) {
    std::string said, text;
    ASSERT_EQ(run({}, said), 0) << said;
    ASSERT_TRUE(fileContents(path("out.lex"), text));
    // 500 + 1000 + 20 + 300: the total takes in every line, the repeated 银行 and the single
    // character 的 included.
    EXPECT_EQ(text.substr(0, text.find('\n')), "#total\t1820");
    // 500 + 20 from its two lines. The line feeds on both sides make the match a whole line, so
    // for 朋友 below they show that no count follows.
    EXPECT_NE(text.find("\n银行\tyin2 hang2\t520\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n什么\tshen2 me5\t300\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n朋友\tpeng2 you5\n"), std::string::npos) << text;  // not in jieba: no count
}

}  // namespace
