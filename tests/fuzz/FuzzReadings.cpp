// Any bytes on the stdin of `fayin-synth --readings` give one line out for each line in, and
// the tokens of each spell the line (invalid UTF-8 as U+FFFD), however the line is cut into
// pieces and reads. The mode runs in process on memory files, with the small data.
#include "synth/Diagnose.h"
#include "tests/fuzz/FrontEndData.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unicode/unistr.h>
#include <unistd.h>

namespace {

[[noreturn]] void Broken() { std::abort(); }

int memoryFile(std::string_view bytes) {
    const int fd = memfd_create("fuzz-readings", MFD_CLOEXEC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0)
        Broken();
    return fd;
}

std::string contents(int fd) {
    std::string out;
    char block[65536];
    if (lseek(fd, 0, SEEK_SET) != 0)
        Broken();
    for (ssize_t got; (got = read(fd, block, sizeof block)) > 0;)
        out.append(block, static_cast<std::size_t>(got));
    return out;
}

// What a line's tokens spell: the texts before each token's first unescaped |, unescaped.
std::string spelled(std::string_view line) {
    std::string text;
    bool inText = true;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            inText = true;
        } else if (inText && c == '\\') {
            if (++i == line.size())
                Broken();
            const char e = line[i];
            text += e == 't' ? '\t' : e == 'r' ? '\r' : e;
        } else if (inText && c == '|') {
            inText = false;
        } else if (inText) {
            text += c;
        }
    }
    return text;
}

std::string throughUtf16(std::string_view bytes) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<int32_t>(bytes.size())))
        .toUTF8String(out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::unique_ptr<mandarin::FrontEnd> frontEnd = fuzzdata::small();
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int in = memoryFile(input), out = memoryFile({});
    if (synth::printReadings(*frontEnd, in, out) != 0)
        Broken();
    const std::string printed = contents(out);
    close(in);
    close(out);
    // Line by line: the same count, and each printed line spells its line.
    std::size_t inAt = 0, outAt = 0;
    while (inAt < input.size()) {
        const std::size_t inEnd = std::min(input.find('\n', inAt), input.size());
        const std::size_t outEnd = printed.find('\n', outAt);
        if (outEnd == std::string::npos)
            Broken();
        if (spelled(std::string_view(printed).substr(outAt, outEnd - outAt)) !=
            throughUtf16(input.substr(inAt, inEnd - inAt)))
            Broken();
        inAt = inEnd + 1;
        outAt = outEnd + 1;
    }
    if (outAt != printed.size())
        Broken();
    return 0;
}
