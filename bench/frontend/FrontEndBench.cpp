// The Mandarin front end on 1 MB of Simplified Chinese (UTF-8): the prose of bench/prose.txt made
// Simplified with OpenCC, and sentences with numbers, dates and times of our own, drawn in a fixed
// pseudo-random order. bench_frontend [DATADIR]: the folder of the word table and the polyphone
// model, by default the build's. The front end must convert it in under 0.2 s, and its data load
// in under 50 ms.

#include "bench/Timing.h"
#include "mandarin/FrontEnd.h"
#include "synth/TextPrep.h"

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

constexpr std::size_t kTargetBytes = 1'000'000;
constexpr double kLimitSeconds = 0.2;
constexpr double kLoadLimitSeconds = 0.05;
constexpr int kRuns = 5;

// The text built, and its size in UTF-8 bytes: the figures divide by what was converted.
std::u16string megabyteOfChinese(std::size_t& bytes) {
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
    std::mt19937 pick(20261218);
    std::string utf8;
    while (utf8.size() < kTargetBytes)
        utf8 += sentences[pick() % sentences.size()];
    bytes = utf8.size();
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()),
                          static_cast<std::size_t>(text.length()));
}

}  // namespace

int main(int argc, char** argv) try {
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string dataDir =
        argc > 1 ? argv[1] : (self.parent_path().parent_path() / "share" / "fayin").string();
    std::string warning;
    auto loadStart = bench::Clock::now();
    const std::unique_ptr<mandarin::FrontEnd> loaded = mandarin::FrontEnd::load(dataDir, warning);
    const double firstLoad = bench::Seconds(loadStart);
    // As the helper's loading on a warm system (its files in the page cache), best of the runs.
    const double loadSeconds = std::min(firstLoad, bench::BestOf(kRuns, [&] {
                                            std::string ignored;
                                            mandarin::FrontEnd::load(dataDir, ignored);
                                        }));
    if (!warning.empty())
        std::printf("data missing (%s): the rows with it read without it\n", warning.c_str());

    std::size_t bytes = 0;
    const std::u16string text = synth::cleanText(megabyteOfChinese(bytes));
    std::printf("Mandarin front end on %.2f MB of Chinese (%zu UTF-16 units), best of %d runs\n\n",
                bytes / 1e6, text.size(), kRuns);
    std::printf("%-48s %9s %9s %12s\n", "", "seconds", "MB/s", "out / in");
    auto row = [&](const char* name, const mandarin::FrontEnd& frontEnd, bool pieces) {
        std::size_t said = 0;
        const double seconds = bench::BestOf(kRuns, [&] {
            said = 0;
            if (!pieces) {
                said = frontEnd.convert(text).size();
                return;
            }
            mandarin::FrontEnd::Reading reading(frontEnd, text);
            synth::PieceSplitter splitter(text, 120, [&](std::size_t at) { return reading.mayCut(at); });
            for (std::string piece; splitter.next(piece);)
                said += reading.render(splitter.pieceBegin(), splitter.pieceEnd()).size();
        });
        // Scaled to 1 MB, so the limit reads the same whatever the text's exact size.
        const double perMegabyte = seconds * 1e6 / double(bytes);
        std::printf("%-48s %9.3f %9.1f %11.2fx  %s\n", name, seconds, bytes / 1e6 / seconds,
                    double(said) / double(bytes),
                    perMegabyte < kLimitSeconds ? "within 0.2 s/MB" : "OVER 0.2 s/MB");
        return perMegabyte < kLimitSeconds;
    };
    const mandarin::FrontEnd bare(nullptr);
    bool ok = row("convert, no data", bare, false);
    ok = row("in pieces of 120 units, no data", bare, true) && ok;
    ok = row("convert, with the table and the model", *loaded, false) && ok;
    ok = row("in pieces of 120 units, with the table and the model", *loaded, true) && ok;
    std::printf("\nthe table and the model loaded in %.1f ms, best of %d (first: %.1f ms; %s)\n",
                loadSeconds * 1000, kRuns + 1, firstLoad * 1000,
                loadSeconds < kLoadLimitSeconds ? "within 50 ms" : "OVER 50 ms");
    return ok && loadSeconds < kLoadLimitSeconds ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_frontend: %s\n", e.what());
    return 2;
}
