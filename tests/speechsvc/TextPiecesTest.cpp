// How texts are cut for the synthesis helper.

#include "platform/speechsvc/TextPieces.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using speechsvc::kFirstPieceUnits;
using speechsvc::kPieceUnits;
using speechsvc::kWholeTextUnits;
using speechsvc::PieceLength;

// The loop runs before it tests, so an empty text still gives one empty piece and front() below
// has something to read. For any other text it ends only if PieceLength never returns 0 before the
// end.
std::vector<std::u16string> Pieces(const std::u16string& text) {
    std::vector<std::u16string> pieces;
    std::size_t from = 0;
    do {
        const std::size_t n = PieceLength(text, from);
        pieces.push_back(text.substr(from, n));
        from += n;
    } while (from < text.size());
    return pieces;
}

std::u16string Fill(char16_t c, std::size_t n) { return std::u16string(n, c); }

TEST(TextPiecesTest, CutsAfterSentencesAndCoverTheWholeText) {
    const std::u16string sentence = u"Sentence. ";  // 10 units
    std::u16string sentences;
    // One unit past the limit is enough for the text to be cut.
    while (sentences.size() < kWholeTextUnits + 1)
        sentences += sentence;
    const std::u16string noBreak = Fill(u'x', kWholeTextUnits + 1);
    // The pair's high half is the last unit within kFirstPieceUnits, so a cut at the full length
    // would split it; the piece must end one unit sooner.
    const std::u16string pairAtCut =
        Fill(u'x', kFirstPieceUnits - 1) + u"\xD83D\xDE00" + Fill(u'x', kWholeTextUnits);
    // The full stop has index kFirstPieceUnits - 6, so a cut just after it gives kFirstPieceUnits
    // - 5 units, with no blank needed.
    const std::u16string cjk = Fill(u'字', kFirstPieceUnits - 6) + u"。" + Fill(u'字', kWholeTextUnits);
    const std::u16string blanks = Fill(u'x', 500) + u" " + Fill(u'x', kWholeTextUnits);
    const std::u16string noBreakSpace = Fill(u'x', 500) + u"\u00A0" + Fill(u'x', kWholeTextUnits);
    std::u16string huge;
    while (huge.size() < 3 * kPieceUnits)
        huge += sentence;
    // Blanks stay with the piece before them: 500 letters and a blank make 501, and 1020 is 102
    // sentences of 10 units.
    const struct {
        const char* name;
        std::u16string text;
        std::size_t first;  // expected length of the first piece
    } cases[] = {
        {"empty", u"", 0},
        {"a line goes whole", u"Hello there. How are you?", 25},
        {"up to the limit goes whole", Fill(u'x', kWholeTextUnits), kWholeTextUnits},
        {"after the last sentence in reach", sentences, 1020},
        {"no break at all", noBreak, kFirstPieceUnits},
        {"a surrogate pair stays whole", pairAtCut, kFirstPieceUnits - 1},
        {"a full stop of CJK text", cjk, kFirstPieceUnits - 5},
        {"at a blank without a sentence", blanks, 501},
        {"a no-break space is a blank too", noBreakSpace, 501},
        {"a long text", huge, 1020},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pieces = Pieces(c.text);
        EXPECT_EQ(pieces.front().size(), c.first);
        std::u16string joined;
        for (const auto& piece : pieces) {
            EXPECT_LE(piece.size(), std::max(kPieceUnits, kWholeTextUnits));
            // back() needs a unit to read, and a text left whole has no cut to check.
            if (!piece.empty() && piece.size() < c.text.size()) {
                EXPECT_FALSE(piece.back() >= 0xD800 && piece.back() <= 0xDBFF);
            }
            joined += piece;
        }
        // Joined in order, the pieces must neither lose nor repeat a unit.
        EXPECT_EQ(joined, c.text);
    }
}

}  // namespace
