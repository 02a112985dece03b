#include "mandarin/Lexicon.h"

#include "mandarin/DataFile.h"
#include "mandarin/Syllable.h"
#include "platform/files/SmallFile.h"
#include "platform/strings/Utf.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace mandarin {

using strings::appendUtf8;
using strings::nextUtf8;

namespace {

// One line of the file, found again through its offset. Twelve bytes each: the real table has a
// quarter of a million of them.
struct Entry {
    std::uint32_t offset = 0;  // of the word's first byte
    std::uint16_t wordBytes = 0;
    std::uint16_t lineBytes = 0;  // without the newline
    std::uint32_t count = 0;      // the line's, parsed once; at most kMaxCount
};

struct Range {
    std::uint32_t begin = 0, end = 0;
};

// Far above any count of jieba's (的: 318,825), and what an entry holds.
constexpr std::uint64_t kMaxCount = 4'000'000'000ull;

// A count of digits only, at most kMaxCount; false otherwise.
bool parseCount(std::string_view text, std::uint64_t& count) {
    if (text.empty() || text.size() > 10)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
    return ec == std::errc() && end == text.data() + text.size() && count <= kMaxCount;
}

// Why the word before the tab is malformed, or empty; counts its characters, yields its first.
std::string checkWord(std::string_view word, std::size_t& characters, char32_t& first) {
    if (word.empty())
        return "no word before the tab";
    characters = 0;
    for (std::size_t i = 0; i < word.size();) {
        const char32_t c = nextUtf8(word, i);
        if (c == 0)
            return "the word is not valid UTF-8";
        if (c <= 0x20 || c == 0x7F)
            return "a space or control character in the word";
        if (characters++ == 0)
            first = c;
    }
    if (characters > Lexicon::kMaxWordCharacters)
        return "a word of more than " + std::to_string(Lexicon::kMaxWordCharacters) + " characters";
    return {};
}

// Why the syllables are malformed, or empty; counts them.
std::string checkSyllables(std::string_view text, std::size_t& syllables) {
    syllables = 0;
    for (std::size_t i = 0;;) {
        const std::size_t space = std::min(text.find(' ', i), text.size());
        const std::string_view syllable = text.substr(i, space - i);
        if (std::string why = Syllable::whyNot(syllable); !why.empty())
            return why;
        ++syllables;
        if (space == text.size())
            return {};
        i = space + 1;
    }
}

// Why a line is malformed, or empty when it is fine. Gives the word's bytes, its first character
// and its count (0 when there is none).
std::string checkLine(std::string_view line, std::size_t& wordBytes, char32_t& first, std::uint64_t& count) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return "no tab between word and syllables";
    std::size_t characters = 0, syllables = 0;
    if (std::string why = checkWord(line.substr(0, tab), characters, first); !why.empty())
        return why;
    const std::size_t second = std::min(line.find('\t', tab + 1), line.size());
    if (std::string why = checkSyllables(line.substr(tab + 1, second - tab - 1), syllables); !why.empty())
        return why;
    if (syllables != characters)
        return std::to_string(syllables) + " syllables for " + std::to_string(characters) + " characters";
    count = 0;
    if (second < line.size() && !parseCount(line.substr(second + 1), count))
        return "the count is not a number of at most " + std::to_string(kMaxCount);
    wordBytes = tab;
    return {};
}

}  // namespace

struct Lexicon::Data {
    std::string file;
    std::uint64_t total = 0;
    std::vector<Entry> entries;  // sorted by word bytes
    // The entries whose word starts with a character: a table for the Basic Multilingual Plane,
    // a sorted list for the rest.
    std::vector<Range> bmp;
    std::vector<std::pair<char32_t, Range>> astral;

    std::string_view line(const Entry& e) const {
        return std::string_view(file).substr(e.offset, e.lineBytes);
    }
    std::string_view word(const Entry& e) const { return line(e).substr(0, e.wordBytes); }
    std::string_view syllables(const Entry& e) const {
        const std::string_view rest = line(e).substr(e.wordBytes + 1);
        return rest.substr(0, rest.find('\t'));
    }
    Range startingWith(char32_t c) const {
        if (c < bmp.size())
            return bmp[c];
        const auto it = std::lower_bound(astral.begin(), astral.end(), c,
                                         [](const auto& a, char32_t v) { return a.first < v; });
        return it != astral.end() && it->first == c ? it->second : Range{};
    }

    Word wordOf(const Entry& e, std::size_t length) const {
        Word word;
        word.length = length;
        word.count = e.count;
        word.syllables.reserve(length);
        std::string_view text = syllables(e);
        for (std::size_t space; (space = text.find(' ')) != std::string_view::npos;) {
            word.syllables.push_back(text.substr(0, space));
            text.remove_prefix(space + 1);
        }
        word.syllables.push_back(text);
        return word;
    }

    // The line of the character on its own, if any: the first of its run.
    const Entry* single(char32_t c) const {
        const Range range = startingWith(c);
        if (range.begin == range.end)
            return nullptr;
        const Entry& e = entries[range.begin];
        return e.wordBytes == U8_LENGTH(c) ? &e : nullptr;
    }

    std::string index(const std::string& name);
    std::string readLines(const std::string& name, std::vector<char32_t>& firsts);
    void sortEntries(std::vector<char32_t>& firsts);
    std::string findDuplicate(const std::string& name) const;
    void indexFirsts(const std::vector<char32_t>& firsts);
};

namespace {

// Why a comment line is malformed, or empty; "#total<TAB>N" sets the total.
std::string readComment(std::string_view line, std::uint64_t& total) {
    constexpr std::string_view kTotal = "#total\t";
    if (line.substr(0, kTotal.size()) != kTotal)
        return {};
    return parseCount(line.substr(kTotal.size()), total)
               ? std::string()
               : "the total is not a number of at most " + std::to_string(kMaxCount);
}

}  // namespace

std::string Lexicon::Data::readLines(const std::string& name, std::vector<char32_t>& firsts) {
    const std::string_view text = file;
    std::size_t lineNumber = 0;
    for (std::size_t pos = 0, next = 0; pos < text.size(); pos = next) {
        ++lineNumber;
        const std::string_view line = nextLine(text, next);
        std::size_t wordBytes = 0;
        char32_t first = 0;
        std::uint64_t count = 0;
        const bool comment = !line.empty() && line[0] == '#';
        std::string why = line.size() > std::numeric_limits<std::uint16_t>::max() ? "line too long"
                          : comment                                               ? readComment(line, total)
                                    : checkLine(line, wordBytes, first, count);
        if (!why.empty())
            return name + ":" + std::to_string(lineNumber) + ": " + why;
        if (!comment) {
            entries.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint16_t>(wordBytes),
                               static_cast<std::uint16_t>(line.size()), static_cast<std::uint32_t>(count)});
            firsts.push_back(first);
        }
    }
    return {};
}

void Lexicon::Data::sortEntries(std::vector<char32_t>& firsts) {
    // The build writes the lines in order; a hand-written table may not be, and costs a sort.
    const auto byWord = [&](const Entry& a, const Entry& b) { return word(a) < word(b); };
    if (std::is_sorted(entries.begin(), entries.end(), byWord))
        return;
    std::vector<std::uint32_t> order(entries.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return byWord(entries[a], entries[b]); });
    std::vector<Entry> sorted;
    std::vector<char32_t> sortedFirsts;
    sorted.reserve(entries.size());
    sortedFirsts.reserve(entries.size());
    for (std::uint32_t i : order) {
        sorted.push_back(entries[i]);
        sortedFirsts.push_back(firsts[i]);
    }
    entries.swap(sorted);
    firsts.swap(sortedFirsts);
}

std::string Lexicon::Data::findDuplicate(const std::string& name) const {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (word(entries[i]) != word(entries[i - 1]))
            continue;
        const auto lineOf = [&](const Entry& e) {
            return 1 + std::count(file.begin(), file.begin() + e.offset, '\n');
        };
        return name + ":" + std::to_string(lineOf(entries[i])) + ": \"" + std::string(word(entries[i])) +
               "\" is already on line " + std::to_string(lineOf(entries[i - 1]));
    }
    return {};
}

void Lexicon::Data::indexFirsts(const std::vector<char32_t>& firsts) {
    // Words sorted by their bytes are sorted by their first character, so each character's
    // words are one run of entries.
    bmp.assign(0x10000, Range{});
    for (std::uint32_t i = 0; i < entries.size();) {
        std::uint32_t j = i + 1;
        while (j < entries.size() && firsts[j] == firsts[i])
            ++j;
        if (firsts[i] < bmp.size())
            bmp[firsts[i]] = {i, j};
        else
            astral.emplace_back(firsts[i], Range{i, j});
        i = j;
    }
}

std::string Lexicon::Data::index(const std::string& name) {
    const std::size_t lines = std::count(file.begin(), file.end(), '\n') + 1;
    entries.reserve(lines);
    std::vector<char32_t> firsts;
    firsts.reserve(lines);
    if (std::string why = readLines(name, firsts); !why.empty())
        return why;
    sortEntries(firsts);
    if (std::string why = findDuplicate(name); !why.empty())
        return why;
    indexFirsts(firsts);
    return {};
}

Lexicon::Lexicon() : d(std::make_unique<Data>()) {}
Lexicon::~Lexicon() = default;

std::unique_ptr<Lexicon> Lexicon::open(const std::string& path, std::string& error) {
    std::string contents;
    error = files::ReadSmallFile(path, kMaxBytes, contents);
    if (!error.empty())
        return nullptr;
    return parse(std::move(contents), path, error);
}

std::unique_ptr<Lexicon> Lexicon::parse(std::string contents, const std::string& name, std::string& error) {
    error = files::CheckSize(name, contents.size(), kMaxBytes);
    if (!error.empty())
        return nullptr;
    std::unique_ptr<Lexicon> lexicon(new Lexicon());
    lexicon->d->file = std::move(contents);
    error = lexicon->d->index(name);
    if (!error.empty())
        return nullptr;
    return lexicon;
}

void Lexicon::matchesAt(std::u32string_view text, std::vector<Match>& out) const {
    out.clear();
    if (text.empty())
        return;
    Range range = d->startingWith(text[0]);
    std::string prefix;
    prefix.reserve(kMaxWordCharacters * U8_MAX_LENGTH);  // one allocation, however long the word
    appendUtf8(prefix, text[0]);
    // Each step narrows the run of words sharing the first k characters to those sharing k+1;
    // in a run, a word equal to the shared prefix sorts first.
    const std::size_t longest = std::min(text.size(), kMaxWordCharacters);
    for (std::size_t k = 1; k < longest && range.begin < range.end; ++k) {
        const std::size_t prefixBytes = prefix.size();
        appendUtf8(prefix, text[k]);
        const std::string_view next = std::string_view(prefix).substr(prefixBytes);
        if (next.empty())
            break;
        const auto rest = [&](const Entry& e) { return d->word(e).substr(prefixBytes); };
        const auto begin = d->entries.begin() + range.begin;
        const auto end = d->entries.begin() + range.end;
        const auto lo = std::lower_bound(begin, end, next,
                                         [&](const Entry& e, std::string_view v) { return rest(e) < v; });
        const auto hi = std::upper_bound(lo, end, next, [&](std::string_view v, const Entry& e) {
            return v < rest(e).substr(0, v.size());
        });
        range = {static_cast<std::uint32_t>(lo - d->entries.begin()),
                 static_cast<std::uint32_t>(hi - d->entries.begin())};
        if (range.begin < range.end && d->entries[range.begin].wordBytes == prefix.size())
            out.push_back({k + 1, d->entries[range.begin].count, range.begin});
    }
}

Lexicon::Word Lexicon::word(const Match& match) const {
    return d->wordOf(d->entries[match.entry], match.length);
}

namespace {

// The best segmentation of a run of characters from one position on.
struct Path {
    double score = 0;
    std::size_t words = 0;
    std::size_t first = 0;  // the length of its first word

    // Likelier; then fewer words; then a longer first word.
    bool betterThan(const Path& o) const {
        constexpr double kSame = 1e-9;
        if (std::abs(score - o.score) > kSame)
            return score > o.score;
        if (words != o.words)
            return words < o.words;
        return first > o.first;
    }
};

double logLikelihood(std::uint64_t count, double logTotal) {
    return std::log(static_cast<double>(std::max<std::uint64_t>(count, 1))) - logTotal;
}

}  // namespace

std::vector<std::size_t> Lexicon::segment(std::u32string_view run,
                                          std::vector<std::vector<Match>>& words) const {
    const std::size_t n = run.size();
    words.resize(n);
    const double logTotal = d->total > 0 ? std::log(double(d->total)) : 0.0;
    std::vector<Path> best(n + 1);
    std::vector<std::size_t> lengths(n, 1);
    for (std::size_t i = n; i-- > 0;) {
        Path path{logLikelihood(count(run[i]), logTotal) + best[i + 1].score, best[i + 1].words + 1, 1};
        matchesAt(run.substr(i), words[i]);
        for (const Match& w : words[i]) {
            const Path p{logLikelihood(w.count, logTotal) + best[i + w.length].score,
                         best[i + w.length].words + 1, w.length};
            if (p.betterThan(path))
                path = p;
        }
        best[i] = path;
        lengths[i] = path.first;
    }
    return lengths;
}

std::string_view Lexicon::reading(char32_t c) const {
    const Entry* e = d->single(c);
    return e ? d->syllables(*e) : std::string_view{};
}

std::uint64_t Lexicon::count(char32_t c) const {
    const Entry* e = d->single(c);
    return e ? e->count : 0;
}

std::uint64_t Lexicon::total() const { return d->total; }

}  // namespace mandarin
