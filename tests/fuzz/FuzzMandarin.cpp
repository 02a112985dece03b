// Any text must pass the Mandarin front end: each piece it renders is valid UTF-8, not empty,
// and short enough for espeak-ng, and the pieces together say what the whole text says. The
// input is UTF-16 units, as the helper receives them, cleaned as the helper cleans them.
#include "platform/speechsvc/synth/TextPrep.h"
#include "platform/speechsvc/synth/mandarin/FrontEnd.h"
#include "platform/speechsvc/synth/mandarin/Lexicon.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <unicode/ustring.h>
#include <unistd.h>

namespace {

using namespace synth;

[[noreturn]] void Broken() { std::abort(); }

// A few words in the table's format, so that words, 一/不 and erhua are reached too.
std::unique_ptr<mandarin::Lexicon> SmallTable() {
    static const char kTable[] = "一会儿\tyi2 hui4 r5\n一样\tyi1 yang4\n不对\tbu4 dui4\n个\tge4\n"
                                 "哪儿\tna3 r5\n对不起\tdui4 bu5 qi3\n银行\tyin2 hang2\n";
    const int fd = memfd_create("table", MFD_CLOEXEC);
    if (fd < 0 || write(fd, kTable, std::strlen(kTable)) != ssize_t(std::strlen(kTable)))
        Broken();
    std::string error;
    auto table = mandarin::Lexicon::open("/proc/self/fd/" + std::to_string(fd), error);
    close(fd);
    if (!table)
        Broken();
    return table;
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
    static const std::unique_ptr<mandarin::Lexicon> table = SmallTable();
    static const mandarin::FrontEnd withTable(table.get()), withoutTable(nullptr);
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    const std::u16string text = cleanText(units);
    Check(withoutTable, text);
    Check(withTable, text);
    return 0;
}
