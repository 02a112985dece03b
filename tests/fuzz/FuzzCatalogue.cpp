// Any file named as the voice catalogue must be read into usable entries or refused with a
// status whose text names the file: never a crash, and never a half-read list.
#include "platform/speechsvc/Catalogue.h"
#include "platform/speechsvc/Status.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {
[[noreturn]] void Broken() { std::abort(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("voices", MFD_CLOEXEC);
    if (fd < 0 || (size > 0 && write(fd, data, size) != ssize_t(size)))
        Broken();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<speechsvc::VoiceEntry> voices;
    const HRESULT status = speechsvc::LoadCatalogue(path, voices);
    close(fd);
    if (SUCCEEDED(status)) {
        for (const auto& voice : voices)
            if (voice.description.empty() || voice.language.empty() || voice.engineVoice.empty() ||
                (voice.engine != synth::Engine::kFlite && voice.engine != synth::Engine::kEspeakNg &&
                 voice.engine != synth::Engine::kPiper) ||
                voice.sampleRate == 0)
                Broken();
        return 0;
    }
    if (!voices.empty())
        Broken();
    const std::string text = speechsvc::StatusText(status);
    if (text.empty())
        Broken();
    // Past the 255 texts a kind holds, a status keeps only its kind's fixed text.
    const bool detailed = text.find(path) != std::string::npos;
    if (!detailed && (static_cast<std::uint32_t>(status) & 0xFF) != 0)
        Broken();
    return 0;
}
