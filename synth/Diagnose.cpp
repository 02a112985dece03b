#include "synth/Diagnose.h"

#include "synth/Request.h"
#include "synth/TextPrep.h"
#include "synth/engines/espeak/PinyinReading.h"

#include <iostream>
#include <ostream>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <vector>

namespace synth {
namespace {

constexpr const char* kPinyinVoice = "cmn-latn-pinyin";

// Invalid UTF-8 becomes U+FFFD, as it would in a request from the tool.
std::u16string fromUtf8(const std::string& line) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(line);
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

std::string toUtf8(std::u16string_view text) {
    std::string out;
    icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()))
        .toUTF8String(out);
    return out;
}

// For each unit of `clean` (and one past its end), where its code point starts in `line`.
// Cleaning keeps the number of code points, so the two are walked together.
std::vector<std::size_t> lineOffsets(std::u16string_view clean, std::u16string_view line) {
    std::vector<std::size_t> offsets(clean.size() + 1, line.size());
    for (std::size_t c = 0, l = 0; c < clean.size() && l < line.size();) {
        const std::size_t start = c;
        U16_FWD_1(clean.data(), c, clean.size());
        for (std::size_t k = start; k < c; ++k)
            offsets[k] = l;
        U16_FWD_1(line.data(), l, line.size());
    }
    return offsets;
}

void printToken(std::ostream& out, bool& first, std::u16string_view text, const std::string& syllables) {
    if (!first)
        out << '\t';
    first = false;
    out << toUtf8(text) << '|' << syllables;
}

// One line's tokens. Cleaning keeps the number of code points, so the cleaned text's tokens map
// back onto the line as it was typed; what lies between pieces (blanks) is passed on.
void printLineReadings(const mandarin::FrontEnd& frontEnd, std::u16string_view line, std::ostream& out) {
    const std::u16string clean = cleanText(line);
    std::vector<mandarin::FrontEnd::Reading::Read> read;
    PinyinReading reading(frontEnd, clean, &read);
    // The pieces are rendered only for `read`: the readings are those of the text the voice is
    // handed, pieced as a spoken request is.
    forEachPiece(kEspeakPieceUnits, clean, &reading, [](const Piece&) { return true; });
    const std::vector<std::size_t> original = lineOffsets(clean, line);
    const auto slice = [&](std::size_t begin, std::size_t end) {
        return line.substr(original[begin], original[end] - original[begin]);
    };
    bool first = true;
    std::size_t at = 0;
    for (const auto& token : read) {
        if (token.begin > at)
            printToken(out, first, slice(at, token.begin), {});
        printToken(out, first, slice(token.begin, token.end), token.syllables);
        at = token.end;
    }
    if (at < clean.size())
        printToken(out, first, slice(at, clean.size()), {});
    out << '\n';
}

}  // namespace

int printEspeakText(SpeechEngine& espeak, std::istream& in, std::ostream& out) {
    if (std::string failure = espeak.selectVoice(kPinyinVoice); !failure.empty()) {
        std::cerr << "fayin-synth: " << failure << '\n';
        return 1;
    }
    for (std::string line; std::getline(in, line);) {
        const std::u16string clean = cleanText(fromUtf8(line));
        const std::unique_ptr<TextReading> reading = espeak.read(clean);
        bool first = true;
        forEachPiece(espeak.pieceUnits(), clean, reading.get(), [&](const Piece& piece) {
            out << (first ? "" : " ") << piece.text;
            first = false;
            return true;
        });
        out << '\n';
    }
    out.flush();
    return out ? 0 : 1;
}

int printReadings(const mandarin::FrontEnd& frontEnd, std::istream& in, std::ostream& out) {
    for (std::string line; std::getline(in, line);)
        printLineReadings(frontEnd, fromUtf8(line), out);
    out.flush();
    return out ? 0 : 1;
}

}  // namespace synth
