#include "synth/TextPrep.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace synth {
namespace {

TEST(CleanText, ReplacesWhatEnginesMisread) {
    struct Case {
        std::u16string in, out;
    } cases[] = {
        {u"a\x01"
         u"10Sb",
         u"a 10Sb"},  // espeak-ng command sequence
        {std::u16string(u"a\0b", 3), u"a b"},
        {u"a\x7f\x85\tb\r\nc", u"a   b \nc"},                // DEL, C1, tab, CR; line feed stays
        {u"\uFF11\uFF12\uFF01\uFF5E", u"12!~"},              // full-width forms
        {u"\u3000\uFF5F", u"\u3000\uFF5F"},                  // outside the full-width ASCII block
        {u"\uF900\uFA0E\U0002F800", u"\u8C48\uFA0E\u4E3D"},  // FA0E is unified already
        {u"a\xD800"
         u"b\xDC00",
         u"a b "},                               // unpaired surrogates
        {u"\U0001F600", u"\U0001F600"},          // a pair is kept
        {u"\u597D\u3002", u"\u597D."},           // the ideographic full stop
        {u"2023\u30022024", u"2023\u30022024"},  // which before a digit is no decimal point
        {u"", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cleanText(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

std::u16string repeat(std::u16string_view s, int n) {
    std::u16string out;
    while (n-- > 0)
        out += s;
    return out;
}

TEST(PieceSplitter, PiecesAreShortWholeAndInOrder) {
    struct Case {
        std::u16string text;
        std::size_t maxUnits;
        std::size_t expectedPieces;  // 0: not checked
    } cases[] = {
        {u"One. Two! Three?", 100, 3},
        {u"新注音输入法 Microsoft", 120, 1},
        {u"   \n  ", 10, 0},
        {repeat(u"e.g. ", 43), 120, 2},
        {repeat(u"s'", 68), 120, 2},  // no break opportunity at all
        {repeat(u"word, ", 50), 40, 0},
        {repeat(u"中文句子没有空格", 40), 50, 0},
        {repeat(u"\U0001F600", 100), 31, 0},  // must not split a pair
    };
    for (const auto& c : cases) {
        std::u16string rebuilt;
        std::size_t count = 0, last = 0;
        PieceSplitter splitter(c.text, c.maxUnits);
        std::string piece;
        while (splitter.next(piece)) {
            ++count;
            std::size_t b = splitter.pieceBegin(), e = splitter.pieceEnd();
            EXPECT_GE(b, last);
            EXPECT_LE(e - b, c.maxUnits);
            EXPECT_FALSE(piece.empty());
            EXPECT_FALSE(b < c.text.size() && (c.text[b] & 0xFC00) == 0xDC00) << "piece starts inside a pair";
            rebuilt += c.text.substr(b, e - b);
            last = e;
        }
        std::u16string expected;
        for (char16_t ch : c.text) {
            if (ch != u' ' && ch != u'\n')
                expected += ch;
        }
        std::erase(rebuilt, u' ');
        EXPECT_EQ(rebuilt, expected);
        if (c.expectedPieces != 0) {
            EXPECT_EQ(count, c.expectedPieces) << std::string(c.text.begin(), c.text.end()).substr(0, 30);
        }
    }
}

TEST(PieceSplitter, CutsOnlyWhereTheCallerAllows) {
    // Words of three characters: a cut may fall only between them, not after a clause mark
    // inside one, nor at the line breaks ICU offers between any two Han characters.
    const std::u16string text = repeat(u"银，行", 50);
    auto between = [](std::size_t at) { return at % 3 == 0; };
    PieceSplitter splitter(text, 20, between);
    std::string piece;
    std::size_t count = 0;
    while (splitter.next(piece)) {
        ++count;
        EXPECT_TRUE(between(splitter.pieceBegin()) && between(splitter.pieceEnd()))
            << splitter.pieceBegin() << "-" << splitter.pieceEnd();
        EXPECT_LE(splitter.pieceEnd() - splitter.pieceBegin(), 20u);
    }
    EXPECT_EQ(count, 9u);  // 18 units each, the most that ends between words
    // Where it allows no cut at all, the piece is still cut at its length.
    const std::u16string han = repeat(u"中", 50);
    PieceSplitter stubborn(han, 20, [](std::size_t) { return false; });
    ASSERT_TRUE(stubborn.next(piece));
    EXPECT_EQ(stubborn.pieceEnd(), 20u);
}

TEST(PieceSplitter, AShortStartEndsAtTheFirstPhraseBreak) {
    struct Case {
        std::u16string text;
        std::string first;  // the first two pieces, as the splitter hands them out
        std::string second;
    } cases[] = {
        // A clause mark comes first, then a word that opens a clause, then a preposition.
        {u"Well, tell me whether the next train to the city leaves from here tonight.", "Well,",
         "tell me whether the next train to the city leaves from here tonight."},
        {u"Please tell me whether the next train to the city leaves from this platform at nine.",
         "Please tell me", "whether the next train to the city leaves from this platform at nine."},
        {u"The quick brown fox jumps over the lazy dog and runs back across the field.",
         "The quick brown fox jumps", "over the lazy dog and runs back across the field."},
        // A sentence no longer than the window, and one with no break in it, are not cut.
        {u"The train leaves at nine. Please be on the platform ten minutes before.",
         "The train leaves at nine.", "Please be on the platform ten minutes before."},
        {u"Extraordinarily unbelievable circumstances notwithstanding, everyone stayed calm.",
         "Extraordinarily unbelievable circumstances notwithstanding, everyone stayed calm.", ""},
    };
    for (const auto& c : cases) {
        PieceSplitter splitter(c.text, 200);
        splitter.startShort(40);
        std::string first, second;
        ASSERT_TRUE(splitter.next(first));
        EXPECT_FALSE(splitter.goesOnAfterShortStart());
        EXPECT_EQ(first, c.first);
        const bool cut = c.first.back() != '.';
        ASSERT_EQ(splitter.next(second), !c.second.empty()) << c.first;
        if (!c.second.empty()) {
            EXPECT_EQ(splitter.goesOnAfterShortStart(), cut) << second;
            // Only the first piece is cut short.
            EXPECT_EQ(second, c.second);
        }
    }
}

std::vector<std::string> piecesOf(std::u16string_view text, std::size_t maxUnits, std::size_t shortStart) {
    PieceSplitter splitter(text, maxUnits);
    if (shortStart != 0)
        splitter.startShort(shortStart);
    std::vector<std::string> pieces;
    for (std::string piece; splitter.next(piece);)
        pieces.push_back(piece);
    return pieces;
}

TEST(PieceSplitter, AbbreviationsInitialsAndUrlsStayInTheirSentence) {
    struct Case {
        std::u16string text;
        std::size_t shortStart;  // 0: none; else flite's
        std::vector<std::string> pieces;
    } cases[] = {
        {u"Dr. Smith is here.", 0, {"Dr. Smith is here."}},
        {u"Mr. Jones met Mrs. Brown and Prof. Green at St. Paul's.",
         0,
         {"Mr. Jones met Mrs. Brown and Prof. Green at St. Paul's."}},
        {u"J. R. R. Tolkien wrote it. The U.S. Army met at No. 5 Main St. on Jan. 3. Apple vs. Microsoft.",
         0,
         {"J. R. R. Tolkien wrote it.", "The U.S. Army met at No. 5 Main St. on Jan. 3.",
          "Apple vs. Microsoft."}},
        {u"He said e.g. This one. I met Dr. Smith. He was kind.",
         0,
         {"He said e.g. This one.", "I met Dr. Smith.", "He was kind."}},
        // A URL's ? or ! is no sentence end, nor its : a clause's, and a stop after it is one.
        {u"See https://www.example.com/search?q=fayin&lang=en. Then go.",
         0,
         {"See https://www.example.com/search?q=fayin&lang=en.", "Then go."}},
        {u"Look at HTTP://EXAMPLE.COM/A?B=C! It works.",
         40,
         {"Look at HTTP://EXAMPLE.COM/A?B=C!", "It works."}},
        {u"Visit https://example.com/docs/getting-started/install for the steps you need.",
         40,
         {"Visit https://example.com/docs/getting-started/install for the steps you need."}},
        {u"Open www.example.org/a:b, then wait for the page to load completely.",
         40,
         {"Open www.example.org/a:b,", "then wait for the page to load completely."}},
        // Inside a number or a time, a comma or colon ends no clause; a full-width one, made
        // ASCII by cleaning, still does between Han characters.
        {u"The price is 1,000,000 dollars, paid by the end of the month.",
         40,
         {"The price is 1,000,000 dollars,", "paid by the end of the month."}},
        {u"We meet at 10:30 tonight in the hall beside the old station.",
         40,
         {"We meet", "at 10:30 tonight in the hall beside the old station."}},
        {u"我们今天早上一起去银行办事,然后去公园散步聊天,最后回家吃一顿丰盛的晚饭,大家都很高兴。",
         40,
         {"我们今天早上一起去银行办事,", "然后去公园散步聊天,最后回家吃一顿丰盛的晚饭,大家都很高兴。"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(piecesOf(c.text, 200, c.shortStart), c.pieces) << std::string(c.text.begin(), c.text.end());
}

}  // namespace
}  // namespace synth
