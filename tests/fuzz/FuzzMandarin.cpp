// Any text must pass the Mandarin front end: each piece it renders is valid UTF-8, not empty,
// and short enough for espeak-ng, and the pieces together say what the whole text says. The
// input is UTF-16 units, as the helper receives them, cleaned as the helper cleans them.
#include "mandarin/FrontEnd.h"
#include "synth/TextPrep.h"
#include "tests/fuzz/FrontEndData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unicode/ustring.h>
#include <unistd.h>

namespace {

using namespace synth;

[[noreturn]] void Broken() { std::abort(); }

bool ValidUtf8(const std::string& s) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    u_strFromUTF8(nullptr, 0, &units, s.data(), int32_t(s.size()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

std::string WithoutBlanks(std::string s) {
    for (const char* blank : {" ", "\n", "\t", "\u3000", "\u00A0"}) {
        for (std::size_t at; (at = s.find(blank)) != std::string::npos;)
            s.erase(at, std::strlen(blank));
    }
    return s;
}

void Check(const mandarin::FrontEnd& frontEnd, const std::u16string& text) {
    mandarin::FrontEnd::Reading reading(frontEnd, text);
    PieceSplitter pieces(text, 120, [&](std::size_t at) { return reading.mayCut(at); });
    std::string piece, joined;
    while (pieces.next(piece)) {
        const std::string said = reading.render(pieces.pieceBegin(), pieces.pieceEnd());
        if (said.empty() || said.size() > 2000 || !ValidUtf8(said))
            Broken();
        joined += said;
    }
    if (WithoutBlanks(joined) != WithoutBlanks(frontEnd.convert(text)))
        Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<mandarin::FrontEnd> withData = fuzzdata::small();
    static const mandarin::FrontEnd withoutData(nullptr);
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const std::u16string text = cleanText(units);
    Check(withoutData, text);
    Check(*withData, text);
    return 0;
}
