// Any text must pass the Mandarin front end: each piece it renders is valid UTF-8, not empty,
// and short enough for espeak-ng, and the pieces together say what the whole text says. The
// input is UTF-16 units, as the helper receives them, cleaned as the helper cleans them.
#include "mandarin/FrontEnd.h"
#include "synth/TextPrep.h"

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

// A few words in the table's format with their counts, and a small polyphone model, so that
// segmentation, words, 一/不, erhua and context rules at the text's edges are reached too.
std::unique_ptr<mandarin::FrontEnd> SmallData() {
    static const char kTable[] = "#total\t100000\n一会儿\tyi2 hui4 r5\t50\n一样\tyi1 yang4\t300\n"
                                 "不对\tbu4 dui4\t80\n个\tge4\t900\n哪儿\tna3 r5\n对不起\tdui4 bu5 qi3\n"
                                 "银行\tyin2 hang2\t200\n行\txing2\t400\n长\tchang2\t300\n的\tde5\t5000\n"
                                 "中的\tzhong4 di4\n𠀀𠀁\tqiu1 he1\n";
    static const char kModel[] = "# fuzz\n长\t*\tzhang3\n长\t1\t1\t$\tchang2\n长\t-3\t-1\t^银行\tzhang3\n"
                                 "行\t-1\t1\t银行,\thang2\n的\t-1\t2\t中的一a\tdi4\n𠀀\t0\t0\t𠀀\tqiu2\n";
    char dir[] = "/tmp/fuzz-mandarin-XXXXXX";
    if (!mkdtemp(dir))
        Broken();
    for (const auto& [name, text] :
         {std::pair{"/mandarin.lex", kTable}, std::pair{"/polyphones.tsv", kModel}}) {
        const std::string path = std::string(dir) + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(text, 1, std::strlen(text), f) != std::strlen(text) || std::fclose(f) != 0)
            Broken();
    }
    std::string warning;
    auto frontEnd = mandarin::FrontEnd::load(dir, warning);
    for (const char* name : {"/mandarin.lex", "/polyphones.tsv"})
        std::remove((std::string(dir) + name).c_str());
    rmdir(dir);
    if (!warning.empty()) {
        std::fprintf(stderr, "%s\n", warning.c_str());
        Broken();
    }
    return frontEnd;
}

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
    static const std::unique_ptr<mandarin::FrontEnd> withData = SmallData();
    static const mandarin::FrontEnd withoutData(nullptr);
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const std::u16string text = cleanText(units);
    Check(withoutData, text);
    Check(*withData, text);
    return 0;
}
