#pragma once
// Where speech goes, chosen by FAYIN_AUDIO: "default" (the sound server), "wav:DIR" (one WAV
// file per request, DIR/stream-NNNN.wav) or "none". Samples are mono signed 16-bit.

#include "platform/win/WinError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace speechsvc {

// One request's sound. Write and End give up early once `stopped` (handed to Open) is true.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // False when the output failed; the request then ends.
    virtual bool Write(const std::int16_t* samples, std::size_t count) = 0;
    // With `drain`, returns when everything written has been played.
    virtual void End(bool drain) = 0;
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
};

// How many of a request's first `count` samples are silence that a listener need not wait
// through: those below -60 dBFS, at most `limit` of them. The engines start every request with
// some 14 ms of it; the sound server may skip it so the sound starts at once. A WAV file keeps
// every sample.
std::size_t SilentLead(const std::int16_t* samples, std::size_t count, std::size_t limit);

std::unique_ptr<AudioOutput> MakePulseOutput();
std::unique_ptr<AudioOutput> MakeWavOutput(std::string directory);

}  // namespace speechsvc
