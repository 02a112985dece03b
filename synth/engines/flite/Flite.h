#pragma once
// flite with the US English voice cmu_us_slt.

#include "synth/Engine.h"

#include <memory>

namespace synth {

// Starts loading at once on a thread of its own; its first use waits for that.
std::unique_ptr<SpeechEngine> makeFliteEngine();

}  // namespace synth
