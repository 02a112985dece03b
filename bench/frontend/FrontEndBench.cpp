// The Mandarin front end on 1 MB of Simplified Chinese (UTF-8): the prose of bench/prose.txt made
// Simplified with OpenCC, and sentences with numbers, dates and times of our own, drawn in a fixed
// pseudo-random order. bench_frontend [TABLE]: TABLE defaults to the built word table.
// The front end must convert it in under 0.2 s.

#include "bench/Timing.h"
#include "platform/speechsvc/synth/TextPrep.h"
#include "platform/speechsvc/synth/mandarin/FrontEnd.h"
#include "platform/speechsvc/synth/mandarin/Lexicon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <opencc/SimpleConverter.hpp>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unicode/unistr.h>
#include <vector>

namespace {

// A decimal megabyte and a floor: whole sentences are added until the text reaches it. The MB/s
// and out / in columns divide by this nominal figure, not by the exact length.
constexpr std::size_t kTargetBytes = 1'000'000;
constexpr double kLimitSeconds = 0.2;
constexpr int kRuns = 5;

// Converts the prose to Simplified in one go, then draws from its non-empty lines and the three
// sentences below with equal weight, so each of the three turns up about as often as any one line
// of prose.
std::u16string megabyteOfChinese() {
    const opencc::SimpleConverter t2s("/usr/share/opencc/t2s.json");
    std::vector<std::string> sentences;
    std::istringstream prose(t2s.Convert(bench::ReadFile(FAYIN_BENCH_PROSE)));
    for (std::string line; std::getline(prose, line);) {
        if (!line.empty())
            sentences.push_back(line);
    }
    for (const char* s : {"2026年12月18日10:30，我们在第2会议室开会，一共来了12345人。",
                          "价格上涨了3.5%，从2008元涨到了2,078.28元，他的电话是13812345678。",
                          "这张A4纸上写着-5到3-5度，一点儿也不对，不过一样好看。"})
        sentences.emplace_back(s);
    // The standard fixes the output of mt19937 for a given seed, but not that of its
    // distributions. A plain remainder therefore draws the same text with every standard library.
    std::mt19937 pick(20261218);
    std::string utf8;
    while (utf8.size() < kTargetBytes)
        utf8 += sentences[pick() % sentences.size()];
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()),
                          static_cast<std::size_t>(text.length()));
}

}  // namespace

// Exit status 0 means each row run kept the limit, 1 that one was over it, and 2 that an exception
// ended the run, such as an unreadable link or prose file.
int main(int argc, char** argv) try {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    // Two steps up from the executable: /x/bin/bench_frontend looks for
    // /x/share/fayin/mandarin.lex.
    const std::string tablePath =
        argc > 1 ? argv[1] : (self.parent_path().parent_path() / "share" / "fayin" / "mandarin.lex").string();
    std::string error;
    const auto loadStart = bench::Clock::now();
    std::unique_ptr<synth::mandarin::Lexicon> lexicon = synth::mandarin::Lexicon::open(tablePath, error);
    const double loadSeconds = bench::Seconds(loadStart);
    if (!lexicon)
        std::printf("no word table (%s): the rows with the table are left out\n", error.c_str());

    const std::u16string text = synth::cleanText(megabyteOfChinese());
    std::printf("Mandarin front end on 1.0 MB of Chinese (%zu UTF-16 units), best of %d runs\n\n",
                text.size(), kRuns);
    std::printf("%-44s %9s %9s %12s\n", "", "seconds", "MB/s", "out / in");
    auto row = [&](const char* name, const synth::mandarin::Lexicon* table, bool pieces) {
        const synth::mandarin::FrontEnd frontEnd(table);
        std::size_t said = 0;
        const double seconds = bench::BestOf(kRuns, [&] {
            // The lambda runs once per measurement, so the count restarts here; otherwise the
            // printed ratio would add up several runs.
            said = 0;
            if (!pieces) {
                said = frontEnd.convert(text).size();
                return;
            }
            // The reading and the splitter are built inside the timed lambda, so their set-up
            // counts. The splitter asks the reading where it may cut, and the same reading then
            // renders each range.
            synth::mandarin::FrontEnd::Reading reading(frontEnd, text);
            synth::PieceSplitter splitter(text, 120, [&](std::size_t at) { return reading.mayCut(at); });
            for (std::string piece; splitter.next(piece);)
                said += reading.render(splitter.pieceBegin(), splitter.pieceEnd()).size();
        });
        std::printf("%-44s %9.3f %9.1f %11.2fx  %s\n", name, seconds, kTargetBytes / 1e6 / seconds,
                    double(said) / double(kTargetBytes),
                    seconds < kLimitSeconds ? "within 0.2 s" : "OVER 0.2 s");
        return seconds < kLimitSeconds;
    };
    bool ok = row("convert, no table", nullptr, false);
    // The row stands left of && so that it runs even after an earlier one was too slow; the other
    // way round, the first failure would drop the remaining rows.
    ok = row("in pieces of 120 units, no table", nullptr, true) && ok;
    if (lexicon) {
        ok = row("convert, with the table", lexicon.get(), false) && ok;
        ok = row("in pieces of 120 units, with the table", lexicon.get(), true) && ok;
        std::printf("\nthe table loaded in %.1f ms\n", loadSeconds * 1000);
    }
    return ok ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_frontend: %s\n", e.what());
    return 2;
}
