// The Mandarin word table: how long it takes to load, what it adds to the process (the file's
// bytes, held in memory, and the index beside them), and what looking words up over 1 MB of
// Simplified prose costs: the longest word at each step, and every word at every position as
// segmentation asks.
// bench_lexicon [TABLE [PROSE.txt]]: the prose is Traditional UTF-8, made Simplified with
// OpenCC's t2s; its lines are drawn in a fixed pseudo-random order until the text reaches 1 MB.

#include "bench/Timing.h"
#include "mandarin/Lexicon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <opencc/SimpleConverter.hpp>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unicode/unistr.h>
#include <vector>

using mandarin::Lexicon;

namespace {

constexpr std::size_t kTargetBytes = 1'000'000;
constexpr int kRuns = 5;

using bench::Clock;
using bench::Seconds;

long ResidentKb() { return bench::StatusKiB("VmRSS:"); }

// Bytes malloc has handed out, the large blocks it maps on its own included.
std::size_t HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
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
    const std::size_t heapBefore = HeapBytes();
    std::string error;
    auto start = Clock::now();
    std::unique_ptr<Lexicon> lexicon = Lexicon::open(table, error);
    const double firstLoad = Seconds(start);
    if (!lexicon) {
        std::fprintf(stderr, "bench_lexicon: %s\n", error.c_str());
        return 1;
    }
    const long loaded = ResidentKb();
    const std::size_t heapAdded = HeapBytes() - heapBefore;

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

    // Every word at every position: what segmentation by likelihood asks of the table.
    std::size_t lattice = 0;
    double bestLattice = 1e30;
    std::vector<Lexicon::Word> at;
    for (int run = 0; run < kRuns; ++run) {
        lattice = 0;
        start = Clock::now();
        for (std::size_t i = 0; i < prose.size(); ++i) {
            lexicon->wordsAt(std::u32string_view(prose).substr(i), at);
            lattice += at.size();
        }
        bestLattice = std::min(bestLattice, Seconds(start));
    }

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
    std::printf("%-44s %8.1f MB: the file's bytes %.1f MB, the index %.1f MB (nothing mapped)\n",
                "  of it on the heap", heapAdded / 1e6, st.st_size / 1e6,
                (heapAdded - double(st.st_size)) / 1e6);
    std::printf("%-44s %8.1f ms  target well under 200 ms\n", "longest match over 1 MB of Simplified prose",
                bestMatch * 1e3);
    std::printf("  %zu characters, %zu words covering %.1f %% of them\n", prose.size(), words,
                100.0 * inWords / prose.size());
    std::printf("%-44s %8.1f ms  (%zu words of two or more characters)\n", "every word at every position",
                bestLattice * 1e3, lattice);
    return 0;
}
