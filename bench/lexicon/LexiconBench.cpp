// The Mandarin word table: how long it takes to load, what it adds to the process, and what
// forward longest match over 1 MB of Simplified prose costs.
// bench_lexicon [TABLE [PROSE.txt]]: the prose is Traditional UTF-8, made Simplified with
// OpenCC's t2s; its lines are drawn in a fixed pseudo-random order until the text reaches 1 MB.

#include "platform/speechsvc/synth/mandarin/Lexicon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <opencc/SimpleConverter.hpp>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <vector>

using synth::mandarin::Lexicon;

namespace {

constexpr std::size_t kTargetBytes = 1'000'000;
constexpr int kRuns = 5;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of this process in kB, from the kernel's own count.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

std::u32string Prose(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "bench_lexicon: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    const opencc::SimpleConverter t2s("/usr/share/opencc/t2s.json");
    std::mt19937 random(42);
    std::string text;
    while (text.size() < kTargetBytes)
        text += t2s.Convert(lines[random() % lines.size()]);
    std::u32string out;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
        out.push_back(u.char32At(i));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string table = argc > 1 ? argv[1] : FAYIN_MANDARIN_TABLE;
    const std::string prosePath = argc > 2 ? argv[2] : FAYIN_BENCH_PROSE;
    const std::u32string prose = Prose(prosePath);

    const long before = ResidentKb();
    std::string error;
    auto start = Clock::now();
    std::unique_ptr<Lexicon> lexicon = Lexicon::open(table, error);
    const double firstLoad = Seconds(start);
    if (!lexicon) {
        std::fprintf(stderr, "bench_lexicon: %s\n", error.c_str());
        return 1;
    }
    const long loaded = ResidentKb();

    // Forward longest match as the front end walks the text: past a word, or one character on.
    std::size_t words = 0, inWords = 0;
    double bestMatch = 1e30;
    for (int run = 0; run < kRuns; ++run) {
        words = inWords = 0;
        start = Clock::now();
        for (std::size_t i = 0; i < prose.size();) {
            const Lexicon::Word word = lexicon->longestWord(std::u32string_view(prose).substr(i));
            if (word.length > 0) {
                ++words;
                inWords += word.length;
                i += word.length;
            } else {
                ++i;
            }
        }
        bestMatch = std::min(bestMatch, Seconds(start));
    }
    const long used = ResidentKb();

    double bestLoad = firstLoad;
    for (int i = 1; i < kRuns; ++i) {
        start = Clock::now();
        auto again = Lexicon::open(table, error);
        bestLoad = std::min(bestLoad, Seconds(start));
    }

    struct stat st {};
    stat(table.c_str(), &st);
    std::printf("word table %s: %.1f MB\n", table.c_str(), st.st_size / 1e6);
    std::printf("%-44s %8.1f ms (first of %d: %.1f ms)  target < 50 ms\n", "load (best)", bestLoad * 1e3,
                kRuns, firstLoad * 1e3);
    std::printf("%-44s %8.1f MB (after the lookups: %.1f MB)  target < 20 MB\n",
                "resident memory added by load", (loaded - before) / 1024.0, (used - before) / 1024.0);
    std::printf("%-44s %8.1f ms  target well under 200 ms\n", "longest match over 1 MB of Simplified prose",
                bestMatch * 1e3);
    std::printf("  %zu characters, %zu words covering %.1f %% of them\n", prose.size(), words,
                100.0 * inWords / prose.size());
    return 0;
}
