#pragma once
// The voice catalogue: the voices the service offers, read from a data file.

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "platform/win/WinError.h"

#include <string>
#include <vector>

namespace speechsvc {

struct VoiceEntry {
    std::u16string description;
    std::string language;
    std::string gender;  // "female", "male" or empty
    synth::Engine engine;
    std::string engineVoice;
};

// FAYIN_VOICES when set, else the catalogue installed beside the program.
std::string CataloguePath();

// Reads the catalogue at `path` into `voices` (in file order). A missing or unreadable file
// gives SPERR_VOICES_UNREADABLE, a malformed line or an engine voice that does not exist
// SPERR_VOICES_INVALID; the status text names the file and, for a bad entry, its line.
HRESULT LoadCatalogue(const std::string& path, std::vector<VoiceEntry>& voices);

}  // namespace speechsvc
