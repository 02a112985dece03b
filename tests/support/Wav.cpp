/*
 * Reads a whole WAV file into memory and decodes its fixed 44-byte header and samples.
 */
#include "tests/support/Wav.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport {
namespace {
// Reads a little-endian number, starting from its last byte: 22 56 00 00 gives 0x5622, which is
// 22050.
std::uint32_t Le(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}
}  // namespace

Wav ReadWav(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Wav wav;
    if (bytes.size() < 44)
        return wav;
    const auto* h = reinterpret_cast<const unsigned char*>(bytes.data());
    wav.channels = std::uint16_t(Le(h + 22, 2));
    wav.rate = Le(h + 24, 4);
    wav.bits = std::uint16_t(Le(h + 34, 2));
    wav.dataBytes = Le(h + 40, 4);
    // Both sizes must agree with the file: 144 bytes need 100 in the data field and 136 in the
    // RIFF field.
    wav.valid = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 &&
                std::memcmp(h + 36, "data", 4) == 0 && Le(h + 4, 4) == 36 + wav.dataBytes &&
                wav.dataBytes == bytes.size() - 44;
    // Samples are filled in even when `valid` is false; an odd last byte is dropped.
    wav.samples.resize((bytes.size() - 44) / 2);
    if (!wav.samples.empty())
        std::memcpy(wav.samples.data(), bytes.data() + 44, wav.samples.size() * 2);
    return wav;
}

}  // namespace testsupport
