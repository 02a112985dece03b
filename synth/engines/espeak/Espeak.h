#pragma once
// espeak-ng, with the Mandarin front end for its pinyin voice.

#include "synth/Engine.h"

#include <memory>
#include <string>

namespace synth {

// Starts loading at once on a thread of its own; its first use waits for that. The loading
// also reads the Mandarin front end's data in `mandarinDataDir`; without it Mandarin words are
// read as espeak-ng reads them, character by character. `polyphoneNetwork`, when not empty,
// names the polyphone network the user installed (mandarin/Network.h).
std::unique_ptr<SpeechEngine> makeEspeakEngine(const std::string& mandarinDataDir,
                                               const std::string& polyphoneNetwork = {});

}  // namespace synth
