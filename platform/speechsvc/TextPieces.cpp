#include "platform/speechsvc/TextPieces.h"

#include "platform/strings/Utf.h"

namespace speechsvc {
namespace {

// The helper and the front end cut at the same blanks.
bool Blank(char16_t c) { return strings::isBlank(c); }

// Whether a piece ending just before `cut` ends after a sentence.
bool SentenceEndsBefore(std::u16string_view text, std::size_t from, std::size_t cut) {
    const char16_t last = text[cut - 1];
    if (last == u'\x3002' || last == u'\xFF01' || last == u'\xFF1F')  // 。！？ need no blank after them
        return true;
    // These marks count only with a blank after them, so 3.5 is not cut at its point.
    return Blank(last) && cut >= from + 2 &&
           std::u16string_view(u".!?;:").find(text[cut - 2]) != std::u16string_view::npos;
}

}  // namespace

std::size_t PieceLength(std::u16string_view text, std::size_t from) {
    const std::size_t left = text.size() - from;
    const std::size_t limit = from == 0 ? kFirstPieceUnits : kPieceUnits;
    if ((from == 0 && left <= kWholeTextUnits) || left <= limit)
        return left;
    std::size_t lastBlank = 0;
    for (std::size_t cut = from + limit; cut > from; --cut) {
        if (SentenceEndsBefore(text, from, cut))
            return cut - from;
        if (!lastBlank && Blank(text[cut - 1]))
            lastBlank = cut;
    }
    if (lastBlank)
        return lastBlank - from;
    // A high surrogate here has its other half in the next piece, so the cut moves back one unit,
    // for a first piece from 1024 to 1023.
    const char16_t last = text[from + limit - 1];
    return last >= 0xD800 && last <= 0xDBFF ? limit - 1 : limit;
}

}  // namespace speechsvc
