// Big5ToGB on 10 MB of Traditional prose, beside OpenCC's t2s converting the same text as UTF-8.
// bench_big5togb [PROSE.txt]: the prose file is UTF-8; its sentences are drawn in a fixed
// pseudo-random order until the Big5 text reaches 10 MB.

#include "bench/Timing.h"
#include "platform/win/WinNls.h"
#include "textconv/Big5ToGB.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencc/SimpleConverter.hpp>
#include <random>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Counted in Big5 bytes, not in the UTF-8 bytes that MakeCorpus returns.
constexpr size_t kTargetBytes = 10'000'000;
constexpr int kRuns = 3;

using bench::BestOf;
using bench::Clock;
using bench::ReadFile;
using bench::Seconds;

// ICU directly, refusing anything the code page cannot hold, so the corpus is genuine Big5.
std::string Convert(const char* to, const char* from, const std::string& text) {
    // ICU calls do nothing once status holds a failure, so the single check after the conversion
    // covers the opens as well.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* source = ucnv_open(from, &status);
    UConverter* target = ucnv_open(to, &status);
    // By default ICU writes a substitution character for what the target lacks; STOP turns that
    // into an error status.
    ucnv_setFromUCallBack(target, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Ample for the use here: an ideograph of 3 bytes in UTF-8 takes 2 in Big5. Output that did
    // not fit would set a failure status and throw below.
    std::string out(text.size() * 2 + 16, '\0');
    char* outBegin = out.data();
    const char* in = text.data();
    ucnv_convertEx(target, source, &outBegin, out.data() + out.size(), &in, in + text.size(), nullptr,
                   nullptr, nullptr, nullptr, true, true, &status);
    // Closed before the status is checked, so the throw leaks neither converter.
    ucnv_close(source);
    ucnv_close(target);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("ICU conversion failed: ") + u_errorName(status));
    // ucnv_convertEx has moved outBegin just past the last byte written, which gives the real
    // length.
    out.resize(static_cast<size_t>(outBegin - out.data()));
    return out;
}

// Cuts the prose after each full stop, question mark, exclamation mark or newline, then strings
// randomly drawn sentences together. Text after the last such mark is left out.
std::string MakeCorpus(const std::string& prose) {
    std::vector<std::string> sentences;
    size_t start = 0;
    for (size_t i = 0; i < prose.size();) {
        // Tested before i moves on, so the mark itself ends up at the end of its sentence.
        const bool stop = prose.compare(i, 3, "。") == 0 || prose.compare(i, 3, "？") == 0 ||
                          prose.compare(i, 3, "！") == 0 || prose[i] == '\n';
        const auto lead = static_cast<unsigned char>(prose[i]);
        // The lead byte gives the character's length in UTF-8, so i stays on character boundaries:
        // 0xE3, which begins "。", is below 0xF0 and advances i by 3.
        i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (stop) {
            std::string sentence = prose.substr(start, i - start);
            // Drops one-byte pieces, such as the lone newline a blank line leaves.
            if (sentence.size() > 1 && sentence != "\n")
                sentences.push_back(sentence);
            start = i;
        }
    }
    if (sentences.empty())
        throw std::runtime_error("no sentences in the prose");
    // The standard fixes the output of mt19937 for a given seed, and the plain remainder below
    // keeps the draw the same across libraries, which uniform_int_distribution would not promise.
    std::mt19937 random(20261218);
    std::string corpus;
    size_t big5Bytes = 0;
    for (int n = 1; big5Bytes < kTargetBytes; ++n) {
        std::string sentence = sentences[random() % sentences.size()];
        // The source's own line breaks go, so that the corpus has one after every eighth sentence
        // and nowhere else.
        if (sentence.back() == '\n')
            sentence.pop_back();
        if (n % 8 == 0)
            sentence += '\n';
        corpus += sentence;
        // Converted only to learn its Big5 size: six ideographs add 18 bytes to corpus but 12
        // here. A character outside the code page throws at this point.
        big5Bytes += Convert("windows-950-2000", "UTF-8", sentence).size();
    }
    return corpus;
}

// Times `opencc -c t2s` on a file, as a user would run it; returns its output.
std::string RunOpenccCommand(const std::string& utf8, double& seconds) {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char directory[] = "/tmp/fayin-bench-XXXXXX";
    if (!mkdtemp(directory))
        throw std::runtime_error("cannot make a temporary directory");
    const std::filesystem::path dir(directory);
    const std::string input = (dir / "in.txt").string(), output = (dir / "out.txt").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before opencc opens it.
    std::ofstream(input, std::ios::binary) << utf8;

    const char* argv[] = {"opencc", "-c", "t2s", "-i", input.c_str(), "-o", output.c_str(), nullptr};
    // The time covers process start and file reading and writing, as well as the conversion.
    const auto start = Clock::now();
    pid_t pid = 0;
    // posix_spawnp looks the command up in PATH and returns the error number itself, so nonzero
    // means failure.
    if (posix_spawnp(&pid, "opencc", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        throw std::runtime_error("cannot start opencc");
    int status = 0;
    waitpid(pid, &status, 0);
    seconds = Seconds(start);
    std::string result = ReadFile(output);
    std::filesystem::remove_all(dir);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("opencc failed");
    return result;
}

// Calls the conversion twice, first without a buffer to get the size, then to fill it. The length
// is passed explicitly, so no terminating null is counted or written.
std::string ToUtf8(const WideString& text) {
    const int n = text.Length();
    const int m = WideCharToMultiByte(CP_UTF8, 0, text.c_bstr(), n, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(m), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_bstr(), n, utf8.data(), m, nullptr, nullptr);
    return utf8;
}

}  // namespace

// The try block is the whole function body, so a std::exception from any helper ends in exit code
// 2; 0 means the results agree and 1 that they differ.
int main(int argc, char** argv) try {
    // First: the cost a click pays on a fresh process (ICU tables, OpenCC dictionaries).
    const std::string preset = Convert("windows-950-2000", "UTF-8", "新注音輸入法 Microsoft");
    auto start = Clock::now();
    Big5ToGB(AnsiString(preset));
    const double firstCall = Seconds(start);
    const double secondCall = BestOf(1, [&] { Big5ToGB(AnsiString(preset)); });

    const std::string utf8 = MakeCorpus(ReadFile(argc > 1 ? argv[1] : FAYIN_BENCH_PROSE));
    const AnsiString big5(Convert("windows-950-2000", "UTF-8", utf8));
    const double megabytes = big5.Length() / 1e6;

    AnsiString gb;
    const double ours = BestOf(kRuns, [&] { gb = Big5ToGB(big5); });

    // Sizing and decoding stay outside the timer, so the row for LCMapStringW measures the mapping
    // alone. The mapping gets an output buffer of the same n UTF-16 units as its input.
    const int n = MultiByteToWideChar(950, 0, big5.c_str(), big5.Length(), nullptr, 0);
    std::u16string decoded(static_cast<size_t>(n), u'\0'), mapped(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(950, 0, big5.c_str(), big5.Length(), decoded.data(), n);
    const double mapping = BestOf(kRuns, [&] {
        LCMapStringW(LOCALE_ZH_TW, LCMAP_SIMPLIFIED_CHINESE, decoded.data(), n, mapped.data(), n);
    });

    const opencc::SimpleConverter library("/usr/share/opencc/t2s.json");
    std::string openccLibraryResult;
    const double inProcess = BestOf(1, [&] { openccLibraryResult = library.Convert(utf8); });
    double command = 0;
    const std::string openccResult = RunOpenccCommand(utf8, command);

    const std::string oursUtf8 = ToUtf8(Big5ToGBUnicode(big5));
    // Our text must equal the command's and the command's the library's, so a disagreement between
    // the two OpenCC runs also counts as a difference.
    const bool same = oursUtf8 == openccResult && openccResult == openccLibraryResult;

    std::printf("Big5ToGB on %.1f MB of Big5 prose (%d characters; opencc reads the same text as %.1f MB of "
                "UTF-8)\n\n",
                megabytes, n, utf8.size() / 1e6);
    std::printf("%-36s %9s %9s %14s\n", "", "seconds", "MB/s", "time / ours");
    const auto row = [&](const char* name, double seconds) {
        // Every rate divides the Big5 size, even for opencc, which reads UTF-8, so the rows
        // compare directly. With 10 MB and ours at 0.25 s, a row of 0.5 s shows 20.0 MB/s and
        // 2.0x.
        std::printf("%-36s %9.3f %9.1f %13.1fx\n", name, seconds, megabytes / seconds, seconds / ours);
    };
    row("Big5ToGB (best of 3)", ours);
    row("  of which LCMapStringW (best of 3)", mapping);
    row("opencc -c t2s (command)", command);
    row("OpenCC t2s library, in process", inProcess);
    std::printf("\nfirst call on the preset text (loads ICU and OpenCC): %.2f ms; second call: %.3f ms\n",
                firstCall * 1e3, secondCall * 1e3);
    std::printf("same result as opencc: %s\n", same ? "yes" : "NO");
    if (!same) {
        const auto diff =
            std::mismatch(oursUtf8.begin(), oursUtf8.end(), openccResult.begin(), openccResult.end());
        // The offset counts UTF-8 bytes. The excerpt starts up to 12 bytes earlier and runs for
        // 40, so a difference at 100 prints bytes 88 to 127, and either end may split a character.
        const size_t at = static_cast<size_t>(diff.first - oursUtf8.begin());
        std::printf("first difference at byte %zu: ours \"%s\" opencc \"%s\"\n", at,
                    oursUtf8.substr(at > 12 ? at - 12 : 0, 40).c_str(),
                    openccResult.substr(at > 12 ? at - 12 : 0, 40).c_str());
    }
    return same ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_big5togb: %s\n", e.what());
    return 2;
}
