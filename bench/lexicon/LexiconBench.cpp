// The Mandarin word table: how long it takes to load, what it adds to the process (the file's
// bytes, held in memory, and the index beside them), and what the front end asks of it over 1 MB
// of Simplified prose: every word at every position (matchesAt), and the likeliest words of each
// run of Han characters (segment, which asks matchesAt at each of the run's positions).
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

// The runs of Han characters of `text`, each at most as long as the front end segments at once.
std::vector<std::u32string_view> HanRuns(std::u32string_view text) {
    constexpr std::size_t kLongestRun = 256;
    const auto han = [](char32_t c) {
        return (c >= 0x3400 && c <= 0x9FFF) || (c >= 0x20000 && c <= 0x3134F);
    };
    std::vector<std::u32string_view> runs;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && end - i < kLongestRun && han(text[end]))
            ++end;
        if (end > i)
            runs.push_back(text.substr(i, end - i));
        i = std::max(end, i + 1);
    }
    return runs;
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

    // Every word at every position.
    std::size_t lattice = 0;
    double bestMatches = 1e30;
    std::vector<Lexicon::Match> at;
    for (int run = 0; run < kRuns; ++run) {
        lattice = 0;
        start = Clock::now();
        for (std::size_t i = 0; i < prose.size(); ++i) {
            lexicon->matchesAt(std::u32string_view(prose).substr(i), at);
            lattice += at.size();
        }
        bestMatches = std::min(bestMatches, Seconds(start));
    }

    // The runs of Han characters, cut as the front end cuts them.
    const std::vector<std::u32string_view> runs = HanRuns(prose);
    std::size_t words = 0, inRuns = 0;
    double bestSegment = 1e30;
    std::vector<std::vector<Lexicon::Match>> lattices;
    for (int run = 0; run < kRuns; ++run) {
        words = inRuns = 0;
        start = Clock::now();
        for (std::u32string_view r : runs) {
            const std::vector<std::size_t> lengths = lexicon->segment(r, lattices);
            for (std::size_t i = 0; i < r.size(); i += lengths[i])
                ++words;
            inRuns += r.size();
        }
        bestSegment = std::min(bestSegment, Seconds(start));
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
    std::printf("%-44s %8.1f MB: the file's bytes %.1f MB, the index %.1f MB (nothing mapped)\n",
                "  of it on the heap", heapAdded / 1e6, st.st_size / 1e6,
                (heapAdded - double(st.st_size)) / 1e6);
    std::printf("%-44s %8.1f ms  (%zu words of two or more characters)\n", "every word at every position",
                bestMatches * 1e3, lattice);
    std::printf("%-44s %8.1f ms  target well under 200 ms\n", "segmentation of every run of Han characters",
                bestSegment * 1e3);
    std::printf("  %zu characters, %zu of them in %zu runs, cut into %zu words\n", prose.size(), inRuns,
                runs.size(), words);
    return 0;
}
