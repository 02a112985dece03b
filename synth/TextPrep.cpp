#include "synth/TextPrep.h"

#include "platform/strings/Utf.h"

#include <algorithm>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <utility>
#include <vector>

namespace synth {
namespace {

bool isCompatibilityIdeograph(UChar32 c) {
    return (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

UChar32 unifiedForm(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return c;
    icu::UnicodeString mapped;
    // Compatibility ideographs decompose canonically to one unified ideograph; the dozen in
    // that block that are unified themselves have no decomposition and stay as they are.
    if (!nfc->getDecomposition(c, mapped) || mapped.countChar32() != 1)
        return c;
    return mapped.char32At(0);
}

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool isAsciiAlnum(char16_t c) { return isAsciiLetter(c) || (c >= u'0' && c <= u'9'); }

// A clause ends after text[at - 1]. Between two ASCII letters or digits a , ; or : joins them
// (1,000, 10:30); the full-width marks are ASCII once cleaned, and end a clause between Han
// characters.
bool clauseEndsAt(std::u16string_view text, std::size_t at) {
    const char16_t c = text[at - 1];
    if (std::u16string_view(u"\u3001\uFF0C\uFF1B\uFF1A").find(c) != std::u16string_view::npos)
        return true;
    return std::u16string_view(u",;:").find(c) != std::u16string_view::npos &&
           !(at >= 2 && at < text.size() && isAsciiAlnum(text[at - 2]) && isAsciiAlnum(text[at]));
}

// Words that a full stop shortens without ending the sentence: titles before a name, and
// the few that stand before a number or a name (No. 5, Jan. 3, Apple vs. Microsoft).
bool isAbbreviation(std::u16string_view word) {
    static const std::u16string_view kWords[] = {
        u"Adm",    u"Apr",  u"Capt", u"Cmdr",   u"Col", u"Dec", u"Dr",   u"Feb", u"Fig", u"Figs", u"Fr",
        u"Ft",     u"Gen",  u"Gov",  u"Hon",    u"Jan", u"Jr",  u"Jul",  u"Jun", u"Lt",  u"Maj",  u"Mar",
        u"Messrs", u"Mme",  u"Mmes", u"Mr",     u"Mrs", u"Ms",  u"Mt",   u"No",  u"Nos", u"Nov",  u"Oct",
        u"Pres",   u"Prof", u"Rep",  u"Rev",    u"Sen", u"Sep", u"Sept", u"Sgt", u"Sr",  u"St",   u"Supt",
        u"Vol",    u"Vols", u"al",   u"approx", u"ca",  u"cf",  u"pp",   u"vs"};
    return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

// Whether the text before `at`, blanks aside, ends with a full stop that shortens a word rather
// than ending a sentence: a common abbreviation (Dr.), an initial (J.), or letters each with its
// stop (U.S., e.g.).
bool endsWithAbbreviation(std::u16string_view text, std::size_t at) {
    while (at > 0 && strings::isBlank(text[at - 1]))
        --at;
    std::size_t letters = 0, groups = 0;
    bool single = true;
    for (std::size_t stop = at; stop > 0 && text[stop - 1] == u'.';) {
        std::size_t begin = stop - 1;
        while (begin > 0 && isAsciiLetter(text[begin - 1]))
            --begin;
        letters = stop - 1 - begin;
        if (letters == 0 || (begin > 0 && isAsciiAlnum(text[begin - 1])))
            return false;
        ++groups;
        single = single && letters == 1;
        const std::u16string_view word = text.substr(begin, letters);
        if (groups == 1 && (isAbbreviation(word) || (letters == 1 && word[0] >= u'A' && word[0] <= u'Z')))
            return true;
        if (!single)
            return false;
        stop = begin;
    }
    return groups >= 2 && single;
}

// Where URLs lie in `text`, as [begin, end) pairs: from a scheme's letters before :// or from
// www., up to the next blank, less the marks a sentence puts after it.
std::vector<std::pair<std::size_t, std::size_t>> findUrls(std::u16string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> urls;
    const auto startsWith = [&](std::size_t at, std::u16string_view prefix) {
        if (text.size() - at < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if ((text[at + i] | 0x20) != prefix[i])
                return false;
        }
        return true;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (at > 0 && (isAsciiAlnum(text[at - 1]) || text[at - 1] == u'.'))
            continue;
        std::size_t scheme = at;
        while (scheme < text.size() && isAsciiLetter(text[scheme]))
            ++scheme;
        if (!(scheme > at && text.substr(scheme, 3) == u"://") && !startsWith(at, u"www."))
            continue;
        std::size_t end = at;
        while (end < text.size() && !strings::isBlank(text[end]))
            ++end;
        while (end > at &&
               std::u16string_view(u".,;:!?)]}'\"").find(text[end - 1]) != std::u16string_view::npos)
            --end;
        urls.emplace_back(at, end);
        at = end;
    }
    return urls;
}

enum class PhraseWord { kNone, kClause, kPreposition };

// English words a phrase may start with, where a pause between phrases falls naturally.
PhraseWord phraseWord(std::u16string_view text, std::size_t at) {
    static const std::u16string_view kClause[] = {
        u"after",   u"although", u"and",   u"as",   u"because", u"before", u"but",   u"if",   u"or",
        u"since",   u"so",       u"than",  u"that", u"though",  u"unless", u"until", u"when", u"where",
        u"whether", u"which",    u"while", u"who",  u"whom",    u"whose",  u"why"};
    static const std::u16string_view kPreposition[] = {
        u"about",  u"across",  u"against", u"along",  u"among", u"around", u"at",
        u"behind", u"between", u"by",      u"during", u"for",   u"from",   u"in",
        u"into",   u"near",    u"of",      u"on",     u"onto",  u"over",   u"through",
        u"to",     u"toward",  u"towards", u"under",  u"with",  u"within", u"without"};
    std::u16string word;
    for (std::size_t i = at; i < text.size() && word.size() < 9; ++i) {
        const char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            word += static_cast<char16_t>(c - u'A' + u'a');
        else if (c >= u'a' && c <= u'z')
            word += c;
        else
            break;
    }
    const auto in = [&](const auto& words) {
        return std::find(std::begin(words), std::end(words), word) != std::end(words);
    };
    return in(kClause)        ? PhraseWord::kClause
           : in(kPreposition) ? PhraseWord::kPreposition
                              : PhraseWord::kNone;
}

std::unique_ptr<icu::BreakIterator> makeIterator(bool sentences, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        sentences ? icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status)
                  : icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return nullptr;
    it->setText(text);
    return it;
}

}  // namespace

std::u16string cleanText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::size_t units = 1;
        UChar32 c = static_cast<UChar32>(strings::codePointAt(text, i, &units));
        i += units;
        if (U_IS_SURROGATE(c))
            c = u' ';
        if (c != u'\n' && (c < 0x20 || (c >= 0x7F && c <= 0x9F)))
            c = u' ';
        else if (c >= 0xFF01 && c <= 0xFF5E)
            c -= 0xFEE0;
        else if (c == u'\u3002' && !(i < text.size() && text[i] >= u'0' && text[i] <= u'9'))
            c = u'.';  // the ideographic full stop, as the full-width marks; before a digit a . would be a
                       // point
        else if (isCompatibilityIdeograph(c))
            c = unifiedForm(c);
        strings::appendUtf16(out, static_cast<char32_t>(c));
    }
    return out;
}

struct PieceSplitter::State {
    std::u16string_view text;
    std::size_t maxUnits;
    std::function<bool(std::size_t)> mayCut;
    icu::UnicodeString alias;
    std::unique_ptr<icu::BreakIterator> sentences;
    std::unique_ptr<icu::BreakIterator> lines;
    std::size_t at = 0;           // where the next piece may start
    std::size_t sentenceEnd = 0;  // end of the sentence `at` lies in
    std::size_t begin = 0, end = 0;
    std::size_t shortUnits = 0;  // startShort's, until the first piece is out
    bool cutShort = false;       // the last piece was cut by startShort
    bool goesOn = false;         // the last piece follows the one startShort cut
    std::vector<std::pair<std::size_t, std::size_t>> urls;

    bool insideUrl(std::size_t at) const {
        const auto after = std::upper_bound(urls.begin(), urls.end(), at,
                                            [](std::size_t a, const auto& url) { return a < url.first; });
        return after != urls.begin() && at < std::prev(after)->second;
    }

    // A URL is heard whole, however it is punctuated.
    bool allowed(std::size_t at) const { return !insideUrl(at) && (!mayCut || mayCut(at)); }

    // The end of the sentence that starts at `from`: ICU's next sentence break that neither
    // follows an abbreviation nor lies inside a URL, so that the engine reads those itself.
    std::size_t sentenceEndAfter(std::size_t from) {
        if (!sentences)
            return text.size();
        for (int32_t end = sentences->following(static_cast<int32_t>(from)); end != icu::BreakIterator::DONE;
             end = sentences->next()) {
            const auto at = static_cast<std::size_t>(end);
            if (at >= text.size() || (!insideUrl(at) && !endsWithAbbreviation(text, at)))
                return at;
        }
        return text.size();
    }

    // The end of a first piece from `from`, cut short at a phrase break before `window`, or
    // `none` where there is none.
    std::size_t shortCut(std::size_t from, std::size_t window, std::size_t none) {
        for (std::size_t i = from + 1; i < window; ++i) {
            if (clauseEndsAt(text, i) && allowed(i))
                return i;
        }
        if (!lines)
            return none;
        std::size_t clause = 0, preposition = 0;
        for (int32_t at = lines->following(static_cast<int32_t>(from));
             at != icu::BreakIterator::DONE && static_cast<std::size_t>(at) < window && !clause;
             at = lines->next()) {
            const auto cut = static_cast<std::size_t>(at);
            if (!allowed(cut))
                continue;
            const PhraseWord word = phraseWord(text, cut);
            if (word == PhraseWord::kClause)
                clause = cut;
            else if (word == PhraseWord::kPreposition && !preposition)
                preposition = cut;
        }
        return clause ? clause : preposition ? preposition : none;
    }

    // The end of a piece that starts at `from` inside a sentence ending at `limit`.
    std::size_t cut(std::size_t from, std::size_t limit) {
        if (limit - from <= maxUnits)
            return limit;
        std::size_t hard = from + maxUnits;
        // A clause mark in the later half of the window keeps the cut where a pause belongs.
        for (std::size_t i = hard; i > from + maxUnits / 2; --i) {
            if (clauseEndsAt(text, i) && allowed(i))
                return i;
        }
        if (lines) {
            for (int32_t at = lines->preceding(static_cast<int32_t>(hard) + 1);
                 at != icu::BreakIterator::DONE && static_cast<std::size_t>(at) > from;
                 at = lines->previous()) {
                if (allowed(static_cast<std::size_t>(at)))
                    return static_cast<std::size_t>(at);
            }
        }
        for (std::size_t at = hard; at > from; --at) {
            if (!U16_IS_TRAIL(text[at]) && allowed(at))
                return at;
        }
        if (U16_IS_TRAIL(text[hard]) && hard - 1 > from)
            --hard;
        return hard;
    }
};

PieceSplitter::PieceSplitter(std::u16string_view text, std::size_t maxUnits,
                             std::function<bool(std::size_t)> mayCut)
    : d(std::make_unique<State>()) {
    d->text = text;
    d->mayCut = std::move(mayCut);
    d->maxUnits = std::max<std::size_t>(maxUnits, 2);
    d->alias.setTo(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()));
    d->sentences = makeIterator(true, d->alias);
    d->lines = makeIterator(false, d->alias);
    d->urls = findUrls(text);
}

PieceSplitter::~PieceSplitter() = default;

bool PieceSplitter::next(std::string& piece) {
    State& s = *d;
    for (;;) {
        while (s.at < s.text.size() && strings::isBlank(s.text[s.at]))
            ++s.at;
        if (s.at >= s.text.size())
            return false;
        if (s.at >= s.sentenceEnd)
            s.sentenceEnd = s.sentenceEndAfter(s.at);
        std::size_t end = s.cut(s.at, s.sentenceEnd);
        s.goesOn = s.cutShort;
        s.cutShort = false;
        if (s.shortUnits != 0) {
            if (end - s.at > s.shortUnits) {
                const std::size_t early = s.shortCut(s.at, s.at + s.shortUnits, end);
                s.cutShort = early != end;
                end = early;
            }
            s.shortUnits = 0;
        }
        std::size_t trimmed = end;
        while (trimmed > s.at && strings::isBlank(s.text[trimmed - 1]))
            --trimmed;
        s.begin = s.at;
        s.end = trimmed;
        s.at = end;
        if (trimmed == s.begin)
            continue;
        piece.clear();
        s.alias.tempSubString(static_cast<int32_t>(s.begin), static_cast<int32_t>(trimmed - s.begin))
            .toUTF8String(piece);
        return true;
    }
}

void PieceSplitter::startShort(std::size_t units) { d->shortUnits = units; }

bool PieceSplitter::goesOnAfterShortStart() const { return d->goesOn; }

std::size_t PieceSplitter::pieceBegin() const { return d->begin; }
std::size_t PieceSplitter::pieceEnd() const { return d->end; }

}  // namespace synth
