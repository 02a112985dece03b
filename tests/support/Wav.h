#pragma once
// Reading back the WAV files the speech service writes (mono 16-bit PCM, a 44-byte header).

#include <cstdint>
#include <filesystem>
#include <vector>

namespace testsupport {

struct Wav {
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    std::uint32_t dataBytes = 0;  // as the header says
    std::vector<std::int16_t> samples;
    bool valid = false;  // a complete 44-byte header whose sizes match the file: the stream was ended
};
Wav ReadWav(const std::filesystem::path& path);

}  // namespace testsupport
