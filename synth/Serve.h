#pragma once
// The helper's request loop, apart from the process so that a test can drive it with any bytes.

#include "synth/Engine.h"

namespace synth {

// Reads frames from `in` on a thread of its own, so that a kCancel is seen while synthesis
// runs, speaks each kSpeak with the engine it names (`piper` is null in a helper built without
// it) and answers on `out`. Returns once `in`
// has ended (or broken) and every request before that is answered, or right after a request
// that left its engine unusable. A write to `out` that fails ends the process: nobody is left
// to speak to.
void serveRequests(int in, int out, SpeechEngine& flite, SpeechEngine& espeak, SpeechEngine* piper = nullptr);

}  // namespace synth
