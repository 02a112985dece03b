#pragma once
// Where speech goes, chosen by FAYIN_AUDIO: "default" (the sound server), "wav:DIR" (one WAV
// file per request that made sound or was spoken whole, DIR/stream-NNNN.wav) or "none".
// Samples are mono signed 16-bit.

#include "platform/win/WinError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace speechsvc {

// One request's sound. Write and End give up early once `stopped` (handed to Open) is true.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // False when the output failed; the request then ends.
    virtual bool Write(const std::int16_t* samples, std::size_t count) = 0;
    // With `drain`, returns when everything written has been played.
    virtual void End(bool drain) = 0;
    // Before End, when the request was not spoken whole (it failed, or was stopped): an output
    // that writes files then keeps one only when sound was written.
    virtual void MarkIncomplete() {}
    // After End, for the log line of a request cut short: what the output keeps of it (the
    // file that holds the part spoken, or that none was written). Empty: nothing to say.
    virtual std::string Kept() const { return {}; }
};

class AudioOutput {
public:
    using StopFlag = std::function<bool()>;

    // An output for `setting` (a value of FAYIN_AUDIO; empty means "default"). A setting that
    // names no output gives one whose Check fails and says so.
    static std::unique_ptr<AudioOutput> FromSetting(const std::string& setting);

    virtual ~AudioOutput() = default;
    // S_OK when a stream can be opened now, else SPERR_NO_AUDIO_OUTPUT saying why.
    // Safe to call from any thread, also while a stream plays.
    virtual HRESULT Check() = 0;
    // nullptr when the output fails; the cause goes to the diagnostic log.
    virtual std::unique_ptr<AudioStream> Open(std::uint32_t sampleRate, StopFlag stopped) = 0;
    // True when what is written is heard at once (the sound server), not kept.
    virtual bool Live() const { return false; }
};

std::unique_ptr<AudioOutput> MakePulseOutput();
std::unique_ptr<AudioOutput> MakeWavOutput(std::string directory);

}  // namespace speechsvc
