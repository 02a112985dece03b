// Any word table (fuzz_lexicon) or polyphone model (fuzz_model) the helper may find installed
// must be refused with a reason or read safely: whatever the file says, a text is read without
// a crash, and what reaches espeak-ng from the file is tone-digit syllables, never markup. The
// input is the file; the other one is the small one of FrontEndData.h.
#include "synth/Request.h"
#include "synth/TextPrep.h"
#include "synth/engines/espeak/PinyinReading.h"
#include "tests/fuzz/FrontEndData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unicode/unistr.h>
#include <vector>

namespace {

using namespace synth;

[[noreturn]] void Broken() { std::abort(); }

bool isSyllables(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= 'a' && text[i] <= 'z')
            ++i;
        if (i == start || i == text.size() || text[i] < '1' || text[i] > '5')
            return false;
        if (++i < text.size() && (text[i++] != ' ' || i == text.size()))
            return false;
    }
    return true;
}

std::u16string fromUtf8(std::string_view bytes) {
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())));
    return std::u16string(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

// Reads `text` as the helper does for espeak-ng; each token's syllables must be syllables, and
// with `plain`, the text's own ASCII being only what the front end writes, so must each piece.
void read(const mandarin::FrontEnd& frontEnd, const std::u16string& text, bool plain) {
    const std::u16string clean = cleanText(text);
    std::vector<mandarin::FrontEnd::Reading::Read> tokens;
    PinyinReading reading(frontEnd, clean, &tokens);
    forEachPiece(kEspeakPieceUnits, clean, &reading, [&](const Piece& piece) {
        for (const unsigned char c : piece.text) {
            if (plain && c < 0x80 &&
                !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == ',' || c == '.' ||
                  c == ':'))
                Broken();
        }
        return true;
    });
    for (const auto& token : tokens) {
        if (!token.syllables.empty() && !isSyllables(token.syllables))
            Broken();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::string warning;
#ifdef FUZZ_MODEL
    const auto frontEnd = fuzzdata::load(fuzzdata::kTable, file, warning);
#else
    const auto frontEnd = fuzzdata::load(file, fuzzdata::kModel, warning);
#endif
    // The words the file names, and a sentence of words, numbers, 一/不 and erhua.
    read(*frontEnd, fromUtf8(file.substr(0, 1 << 16)), false);
    read(*frontEnd, u"银行行长说：一样。一会儿去哪儿，对不起，2008年12月18日，不对，长的中的𠀀𠀁个。", true);
    return 0;
}
