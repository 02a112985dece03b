#pragma once
// Turning the text of a request into what an engine may safely be given: cleaned of characters
// the engines misread, then cut into short pieces spoken one after another.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace synth {

// Control characters other than line feed (NUL among them) and unpaired surrogates become spaces
// (espeak-ng acts on \x01 command sequences in plain text); full-width ASCII forms become ASCII (espeak-ng
// drops full-width digits), and 。 becomes . as the full-width marks do (not before a digit, where it
// would make a decimal point); CJK compatibility
// ideographs become their unified forms (espeak-ng reads them as hex codes). The result has the
// same number of code points as the input.
std::u16string cleanText(std::u16string_view text);

// Hands out `text` in pieces of at most `maxUnits` UTF-16 units: one sentence each, a longer
// sentence cut after a clause mark, else at a word break, else anywhere between code points.
// A full stop after a common abbreviation or an initial (Dr., J., U.S.) ends no sentence, and
// nothing is cut inside a URL, so that the engine reads them as it would alone. A , ; or : between
// two ASCII letters or digits ends no clause (1,000, 10:30).
// Whitespace between pieces is dropped and whitespace-only pieces are skipped. `text` must
// outlive the splitter. `mayCut`, when given, vetoes cuts inside a sentence (inside a word the
// caller knows); only where it allows none is a piece cut anyway.
class PieceSplitter {
public:
    PieceSplitter(std::u16string_view text, std::size_t maxUnits,
                  std::function<bool(std::size_t)> mayCut = nullptr);
    ~PieceSplitter();
    PieceSplitter(const PieceSplitter&) = delete;
    PieceSplitter& operator=(const PieceSplitter&) = delete;

    // Before the first next(): the first piece of a sentence longer than `units` ends at its
    // first phrase break within `units`: a clause mark, else before a word that opens a clause
    // (and, whether, which...), else before a preposition. A first sentence with none there
    // is cut as usual.
    void startShort(std::size_t units);
    // The next piece as UTF-8; false when the text is used up.
    bool next(std::string& piece);
    // True when the last piece goes on with the sentence that startShort cut.
    bool goesOnAfterShortStart() const;
    // Where the last piece lay in the text, in UTF-16 units.
    std::size_t pieceBegin() const;
    std::size_t pieceEnd() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

}  // namespace synth
