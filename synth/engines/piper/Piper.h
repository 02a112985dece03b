#pragma once
// piper's neural voices over ONNX Runtime, with their phonemes from espeak-ng.

#include "synth/Engine.h"

#include <memory>
#include <string>
#include <vector>

namespace synth {

// A voice is named by its model's absolute path (PiperVoice.h); one not loaded yet is loaded at
// its first request. `ahead` are loaded at once, in order, on a thread of their own, so that
// their first request does not wait for them. Call before any other thread of the process
// starts: it turns ONNX Runtime's telemetry off through the environment.
std::unique_ptr<SpeechEngine> makePiperEngine(std::vector<std::string> ahead);

}  // namespace synth
