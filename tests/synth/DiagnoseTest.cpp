// The helper's diagnostic modes as a person or a trainer meets them: the real fayin-synth with
// files on its stdin and stdout, and the installed word table.

#include "platform/speechsvc/TextPieces.h"
#include "tests/support/SynthClient.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace synth::test {
namespace {

struct Outcome {
    int status = -1;  // the exit status, or -1 if a signal ended it
    std::string out, err;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `fayin-synth MODE` reading `input`, writing to `output` (a file of the run's folder when
// empty, nothing at all when "-": a closed stdout), with at most `addressSpace` bytes of memory.
Outcome diagnose(const std::string& mode, const std::string& input, const std::string& output = {},
                 rlim_t addressSpace = RLIM_INFINITY) {
    const testsupport::TempDir dir;
    const auto in = dir / "in", out = dir / "out", err = dir / "err";
    std::ofstream(in, std::ios::binary) << input;
    const std::string helper = helperPath();
    const std::string target = output.empty() ? out.string() : output;
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit limit{addressSpace, addressSpace};
        if (dup2(open(in.c_str(), O_RDONLY), STDIN_FILENO) < 0 ||
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO) < 0 ||
            (output == "-"
                 ? close(STDOUT_FILENO)
                 : dup2(open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO)) < 0 ||
            setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(127);
        execl(helper.c_str(), helper.c_str(), mode.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (output.empty())
        run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

struct Token {
    std::string text, syllables;
};

// A --readings line as a reader of its documented format takes it apart: tokens at a TAB, a
// token's text up to its first | that no backslash escapes.
std::vector<Token> tokensOf(const std::string& line) {
    std::vector<Token> tokens(1);
    bool inText = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            tokens.emplace_back();
            inText = true;
        } else if (inText && c == '\\' && i + 1 < line.size()) {
            c = line[++i];
            tokens.back().text += c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else if (inText && c == '|') {
            inText = false;
        } else {
            (inText ? tokens.back().text : tokens.back().syllables) += c;
        }
    }
    return tokens;
}

std::string spelled(const std::string& line) {
    std::string text;
    for (const Token& t : tokensOf(line))
        text += t.text;
    return text;
}

TEST(Readings, TextsWithSeparatorsInThemAreEscaped) {
    struct Case {
        std::string line, printed;
    } cases[] = {
        {"银行\t行长", "银行|yin2 hang2\t\\t|\t行长|hang2 zhang3"},
        {"a|b", "a|\t\\||\tb|"},
        {"C:\\dir 说", "C|\t:|\t\\\\|\tdir|\t |\t说|shuo1"},
        {"好\r", "好|hao3\t\\r|"},
        {"|||", "\\||\t\\||\t\\||"},
    };
    std::string input;
    for (const auto& c : cases)
        input += c.line + '\n';
    const Outcome run = diagnose("--readings", input);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = linesOf(run.out);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], cases[i].printed);
        EXPECT_EQ(spelled(lines[i]), cases[i].line);
    }
}

TEST(Readings, EveryLineInGivesOneLineOut) {
    using namespace std::string_literals;
    // Empty lines, a NUL, bytes that are no UTF-8, a sequence cut by the end of the input, and
    // a last line without a line feed.
    const std::string input = "\n\n一\0二\n\xE4\xB8"s + "\n\xFF\xC0\x80 ok\n\n末\xE4\xB8";
    for (const char* mode : {"--readings", "--espeak-text"}) {
        SCOPED_TRACE(mode);
        const Outcome run = diagnose(mode, input);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 7) << run.out;
    }
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    while (n-- > 0)
        out += s;
    return out;
}

std::u16string u16(const std::string& utf8) {
    const auto s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                          static_cast<std::size_t>(s.length()));
}

std::string utf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()))
        .toUTF8String(out);
    return out;
}

TEST(Readings, ALongLineIsReadInTheServicesPieces) {
    // Sentences with and without the blank after their mark, and a run of Han characters with
    // no break at all, so that pieces are cut after a sentence and inside a run; three-byte
    // characters lie across every read of the input.
    const std::string line = repeat("银行行长说：一样。", 300) + repeat("Dr. Smith is here. ", 100) +
                             repeat("中", 70000) + repeat("他得去。", 2000);
    const std::u16string text = u16(line);
    std::string pieces;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t length = speechsvc::PieceLength(text, from);
        pieces += utf8(std::u16string_view(text).substr(from, length)) + '\n';
        from += length;
    }
    const Outcome whole = diagnose("--readings", line + "\n" + line + "\n");
    const Outcome apart = diagnose("--readings", pieces);
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(apart.status, 0) << apart.err;
    const std::vector<std::string> lines = linesOf(whole.out), pieceLines = linesOf(apart.out);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_GT(pieceLines.size(), 3u);
    std::string joined;
    for (const std::string& p : pieceLines)
        joined += (joined.empty() ? "" : "\t") + p;
    EXPECT_TRUE(lines[0] == joined);
    EXPECT_TRUE(lines[1] == joined);
    EXPECT_TRUE(spelled(lines[0]) == line);
}

TEST(Readings, SequencesCutByAReadConvertAsInOneLine) {
    // A file is read 64 KiB at a time: whole and broken sequences lie across that edge, and each
    // token's text is still what the line says, invalid UTF-8 as U+FFFD.
    const std::string tail = "\xE4\xB8\xE4\xB8\xAD\xF0\x9F\x98\x80\xF0\x9F\x98 \x80\xC3 \xE4";
    for (std::size_t before : {65532, 65533, 65534, 65535, 65536}) {
        SCOPED_TRACE(before);
        const std::string line = std::string(before, 'a') + tail;
        const Outcome run = diagnose("--readings", line + "\n");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = linesOf(run.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(spelled(lines[0]) == utf8(u16(line)));
    }
}

#if !defined(__SANITIZE_ADDRESS__)
TEST(Readings, ALineLargerThanMemoryAllowsWholeIsRead) {
    // 16 MB of text in one line, where the helper may have 256 MB: read whole, as it was, the line
    // would take 30 bytes of memory for each of its bytes.
    const std::string line = repeat("银行行长说：一样。我们的音乐不错 Microsoft。", 16 << 20 >> 6);
    for (const char* mode : {"--readings", "--espeak-text"}) {
        SCOPED_TRACE(mode);
        const Outcome run = diagnose(mode, line + "\n好\n", {}, rlim_t{256} << 20);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
        EXPECT_TRUE(run.out.ends_with(mode == std::string("--readings") ? "\n好|hao3\n" : "\nhao3\n"));
    }
}
#endif

TEST(Readings, AnOutputThatCannotBeWrittenIsSaid) {
    struct Case {
        std::string output, says;
    } cases[] = {
        {"/dev/full", "cannot write to stdout: No space left on device"},
        {"-", "cannot write to stdout: Bad file descriptor"},
    };
    for (const char* mode : {"--readings", "--espeak-text"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(mode) + " > " + c.output);
            const Outcome run = diagnose(mode, "银行\n", c.output);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "fayin-synth " + std::string(mode) + ": " + c.says + "\n");
        }
    }
}

}  // namespace
}  // namespace synth::test
