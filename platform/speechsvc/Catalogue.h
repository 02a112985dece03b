#pragma once
// The voice catalogue: the voices the service offers, read from a data file.

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "platform/win/WinError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace speechsvc {

struct VoiceEntry {
    std::u16string description;
    std::string language;
    std::string gender;  // "female", "male" or empty
    synth::Engine engine;
    std::string engineVoice;       // for piper, its model's absolute path
    std::uint32_t sampleRate = 0;  // of the engine's samples
};

// FAYIN_VOICES when set, else the catalogue installed beside the program.
std::string CataloguePath();

// Where a piper voice named NAME is installed: VoicesDir()/NAME/NAME.onnx, its configuration
// beside it; the folder is $XDG_DATA_HOME/fayin/voices (~/.local/share/fayin/voices).
std::string VoicesDir();

// Where fayin-get-polyphones installs the polyphone network that the helper reads Mandarin with:
// $XDG_DATA_HOME/fayin/mandarin/polyphones.net (~/.local/share/fayin/mandarin/polyphones.net).
std::string PolyphoneNetworkPath();

// Reads the catalogue at `path` into `voices` (in file order). A missing or unreadable file
// gives SPERR_VOICES_UNREADABLE, a malformed line or an engine voice that does not exist or
// cannot be used (a piper model missing or broken) SPERR_VOICES_INVALID; the status text names
// the file and, for a bad entry, its line. A piper voice that this machine cannot have (named
// but not installed, or a build without the neural engine) is left out quietly when a later
// entry has its description: the voice it falls back to.
HRESULT LoadCatalogue(const std::string& path, std::vector<VoiceEntry>& voices);

}  // namespace speechsvc
