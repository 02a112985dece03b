/*
 * Maps a word table into memory, checks each line and answers two questions from it: the longest
 * word a text starts with, and the reading of one character. Lexicon::open maps the file before
 * indexing it, and a problem reported by either step gives nullptr with the reason in `error`. The
 * index keeps offsets, not copies, so the syllables handed out are views into the mapping and last
 * only as long as the Lexicon. Both lookups start from the run of entries sharing a first
 * character, and both depend on the entries being in byte order.
 */
#include "platform/speechsvc/synth/mandarin/Lexicon.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace synth::mandarin {

namespace {

// One line of the file, found again through its offset. Eight bytes each: the real table has a
// quarter of a million of them.
struct Entry {
    // The narrow fields suffice because MappedFile::open refuses files past the 32-bit maximum and
    // index() refuses lines over 65535 bytes before it casts.
    std::uint32_t offset = 0;  // of the word's first byte
    std::uint16_t wordBytes = 0;
    std::uint16_t lineBytes = 0;  // without the newline
};

// Half-open positions in `entries`; begin == end means no entry. Reordering the entries would make
// them stale, so index() builds the ranges after its sort.
struct Range {
    std::uint32_t begin = 0, end = 0;
};

// Sole owner of the mapping. Copying is deleted because two owners would unmap the same pages
// twice.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (data_)
            munmap(const_cast<char*>(data_), size_);
    }

    bool open(const std::string& path, std::string& error) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        bool ok = fstat(fd, &st) == 0;
        if (!ok) {
            error = path + ": " + std::strerror(errno);
        } else if (!S_ISREG(st.st_mode)) {
            error = path + ": not a regular file";
            ok = false;
        } else if (static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<std::uint32_t>::max()) {
            error = path + ": too large for a word table";
            ok = false;
        } else if (st.st_size > 0) {
            // mmap refuses a zero length, so an empty file skips it and passes as a table with no
            // entries. A mapping outlives its descriptor, which is why `fd` can be closed on
            // success too.
            void* p = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p == MAP_FAILED) {
                error = path + ": " + std::strerror(errno);
                ok = false;
            } else {
                data_ = static_cast<const char*>(p);
                size_ = st.st_size;
            }
        }
        ::close(fd);
        return ok;
    }

    std::string_view text() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Decodes one code point of well-formed UTF-8 (no overlongs, no surrogates); 0 when malformed.
char32_t decode(std::string_view s, std::size_t& i) {
    // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative and pass
    // the ASCII test.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    int n;
    char32_t cp, min;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        n = 1, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 2, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 3, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte or anything from 0xF8 up cannot start a character. `i` does not move
        // on failure, so a caller that went on looping would never end.
        return 0;
    }
    // The last continuation byte sits at i + n, so that index must lie inside the view.
    if (i + n >= s.size())
        return 0;
    for (int k = 1; k <= n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // `min` catches overlong forms: C1 81 decodes to 0x41, below the 0x80 that two bytes must
    // reach.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    i += n + 1;
    return cp;
}

// UTF-8 of one code point into `out`; its length, 0 for a value that is no code point.
std::size_t encode(char32_t c, char* out) {
    // `out` needs room for four bytes. 一 (U+4E00) takes the three-byte branch and becomes E4 B8
    // 80.
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Tested before the three-byte branch, whose range would otherwise take in the surrogates.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// The size test comes first because back() needs a non-empty view. "lv4" passes; "5", "ma", "Ma5"
// and "lü4" do not.
bool validSyllable(std::string_view s) {
    if (s.size() < 2 || s.back() < '1' || s.back() > '5')
        return false;
    return std::all_of(s.begin(), s.end() - 1, [](char c) { return c >= 'a' && c <= 'z'; });
}

// Why a line is malformed, or empty when it is fine. Counts the word's characters and yields
// its first one.
std::string checkLine(std::string_view line, std::size_t& wordBytes, char32_t& first) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return "no tab between word and syllables";
    if (tab == 0)
        return "no word before the tab";
    std::size_t characters = 0;
    for (std::size_t i = 0; i < tab;) {
        const char32_t c = decode(line.substr(0, tab), i);
        if (c == 0)
            return "the word is not valid UTF-8";
        // With these bytes barred, the tab sorts below every byte of a word, so sorting whole
        // lines and sorting words give the same order.
        if (c <= 0x20 || c == 0x7F)
            return "a space or control character in the word";
        if (characters++ == 0)
            first = c;
    }
    std::size_t syllables = 0;
    for (std::size_t i = tab + 1;;) {
        // min() turns "no more spaces" into the end of the line. A doubled or trailing space
        // yields an empty syllable, which validSyllable refuses, as it does one ending in a
        // carriage return.
        const std::size_t space = std::min(line.find(' ', i), line.size());
        const std::string_view syllable = line.substr(i, space - i);
        if (!validSyllable(syllable))
            return "\"" + std::string(syllable) + "\" is not a tone-digit syllable";
        ++syllables;
        if (space == line.size())
            break;
        i = space + 1;
    }
    // longestWord relies on this match when it reserves one syllable per code point.
    if (syllables != characters)
        return std::to_string(syllables) + " syllables for " + std::to_string(characters) + " characters";
    wordBytes = tab;
    return {};
}

}  // namespace

struct Lexicon::Data {
    MappedFile file;
    std::vector<Entry> entries;  // sorted by word bytes
    // The entries whose word starts with a character: a table for the Basic Multilingual Plane,
    // a sorted list for the rest.
    std::vector<Range> bmp;
    std::vector<std::pair<char32_t, Range>> astral;

    std::string_view word(const Entry& e) const { return file.text().substr(e.offset, e.wordBytes); }
    // The extra 1 steps over the tab. For "一样<TAB>yi1 yang4", wordBytes is 6 and lineBytes 16,
    // leaving 9 bytes from offset + 7.
    std::string_view syllables(const Entry& e) const {
        return file.text().substr(e.offset + e.wordBytes + 1, e.lineBytes - e.wordBytes - 1);
    }

    Range startingWith(char32_t c) const {
        if (c < bmp.size())
            return bmp[c];
        // `astral` needs no sort of its own: index() appends to it in entry order, which is
        // code-point order.
        const auto it = std::lower_bound(astral.begin(), astral.end(), c,
                                         [](const auto& a, char32_t v) { return a.first < v; });
        return it != astral.end() && it->first == c ? it->second : Range{};
    }

    bool index(const std::string& path, std::string& error);
};

// Runs in a fixed order: read and check the lines, sort, look for duplicates, build the ranges.
// Each later step needs the sorted order the earlier ones leave behind.
bool Lexicon::Data::index(const std::string& path, std::string& error) {
    const std::string_view text = file.text();
    // One more than the newlines, for a last line that lacks one.
    const std::size_t lines = std::count(text.begin(), text.end(), '\n') + 1;
    entries.reserve(lines);
    std::vector<char32_t> firsts;
    firsts.reserve(lines);
    std::size_t lineNumber = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        ++lineNumber;
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text.substr(pos, end - pos);
        std::size_t wordBytes = 0;
        char32_t first = 0;
        std::string why = line.size() > std::numeric_limits<std::uint16_t>::max()
                              ? "line too long"
                              : checkLine(line, wordBytes, first);
        if (!why.empty()) {
            error = path + ":" + std::to_string(lineNumber) + ": " + why;
            return false;
        }
        entries.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint16_t>(wordBytes),
                           static_cast<std::uint16_t>(line.size())});
        firsts.push_back(first);
        // Goes past text.size() after an unterminated last line, which ends the loop. A blank line
        // is not skipped: it has no tab and so fails.
        pos = end + 1;
    }

    // The build writes the lines in order; a hand-written table may not be, and costs a sort.
    const auto byWord = [&](const Entry& a, const Entry& b) { return word(a) < word(b); };
    // string_view compares chars as unsigned bytes, which for UTF-8 gives code-point order.
    if (!std::is_sorted(entries.begin(), entries.end(), byWord)) {
        std::vector<std::uint32_t> order(entries.size());
        for (std::uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Sorting positions lets `entries` and `firsts` be rearranged alike. The sort is stable so
        // that equal words stay in file order and the error below names the later line as the
        // repeat.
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
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (word(entries[i]) == word(entries[i - 1])) {
            const auto lineOf = [&](const Entry& e) {
                // Sorting loses the line numbers, so the line is counted again from the offset;
                // this scan runs only on the failing path.
                return 1 + std::count(text.begin(), text.begin() + e.offset, '\n');
            };
            error = path + ":" + std::to_string(lineOf(entries[i])) + ": \"" + std::string(word(entries[i])) +
                    "\" is already on line " + std::to_string(lineOf(entries[i - 1]));
            return false;
        }
    }

    // Words sorted by their bytes are sorted by their first character, so each character's
    // words are one run of entries.
    bmp.assign(0x10000, Range{});
    // With 一下, 一下儿, 一样, 不对 as the entries, 一 gets {0, 3} and 不 gets {3, 4}.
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
    return true;
}

Lexicon::Lexicon() : d(std::make_unique<Data>()) {}
Lexicon::~Lexicon() = default;

std::unique_ptr<Lexicon> Lexicon::open(const std::string& path, std::string& error) {
    // The constructor is private, out of reach of make_unique. An early return destroys the
    // object, and the mapping with it.
    std::unique_ptr<Lexicon> lexicon(new Lexicon());
    if (!lexicon->d->file.open(path, error) || !lexicon->d->index(path, error))
        return nullptr;
    error.clear();
    return lexicon;
}

// Narrows by binary search instead of trying each length. For 一下儿 the run of 一 shrinks to words
// starting 一下, then 一下儿, and `found` keeps the last exact match. A missing shorter word does not
// stop it: 一下儿 is found even when 一下 is not listed.
Lexicon::Word Lexicon::longestWord(std::u32string_view text) const {
    if (text.empty())
        return {};
    Range range = d->startingWith(text[0]);
    char first[4];
    std::size_t prefixBytes = encode(text[0], first);
    const Entry* found = nullptr;
    std::size_t foundLength = 0;
    // Each step narrows the run of words sharing the first k characters to those sharing k+1;
    // in a run, a word equal to the shared prefix sorts first.
    for (std::size_t k = 1; k < text.size() && range.begin < range.end; ++k) {
        char bytes[4];
        const std::size_t n = encode(text[k], bytes);
        // No word can contain such a value, so the search ends, keeping any match already made.
        if (n == 0)
            break;
        const std::string_view next(bytes, n);
        // substr() would throw on a word shorter than the prefix; every word in the current range
        // starts with those bytes, so none is.
        const auto rest = [&](const Entry& e) { return d->word(e).substr(prefixBytes); };
        const auto begin = d->entries.begin() + range.begin;
        const auto end = d->entries.begin() + range.end;
        const auto lo = std::lower_bound(begin, end, next,
                                         [&](const Entry& e, std::string_view v) { return rest(e) < v; });
        // Comparing only the first v.size() bytes makes longer words that start with `next` count
        // as equal, so they stay in the run. The lower bound has already dropped the word that
        // ends at the old prefix.
        const auto hi = std::upper_bound(lo, end, next, [&](std::string_view v, const Entry& e) {
            return v < rest(e).substr(0, v.size());
        });
        range = {static_cast<std::uint32_t>(lo - d->entries.begin()),
                 static_cast<std::uint32_t>(hi - d->entries.begin())};
        prefixBytes += n;
        if (range.begin < range.end && d->entries[range.begin].wordBytes == prefixBytes) {
            found = &d->entries[range.begin];
            foundLength = k + 1;
        }
    }
    if (!found)
        return {};
    Word word;
    word.length = foundLength;
    word.syllables.reserve(foundLength);
    std::string_view syllables = d->syllables(*found);
    for (std::size_t space; (space = syllables.find(' ')) != std::string_view::npos;) {
        word.syllables.push_back(syllables.substr(0, space));
        syllables.remove_prefix(space + 1);
    }
    // The last syllable has no space after it, so the loop leaves it over.
    word.syllables.push_back(syllables);
    return word;
}

std::string_view Lexicon::reading(char32_t c) const {
    const Range range = d->startingWith(c);
    if (range.begin == range.end)
        return {};
    // A one-character entry is a prefix of all the others in its run and sorts first, so one
    // length check settles whether it exists.
    const Entry& e = d->entries[range.begin];
    char bytes[4];
    return e.wordBytes == encode(c, bytes) ? d->syllables(e) : std::string_view{};
}

}  // namespace synth::mandarin
