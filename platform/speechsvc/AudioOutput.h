#pragma once
// Where speech goes, chosen by FAYIN_AUDIO: "default" (the sound server), "wav:DIR" (one WAV
// file per request, DIR/stream-NNNN.wav) or "none". Samples are mono signed 16-bit.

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

// The quiet lead an engine starts a request with, held back so that the sound server need not
// play it (flite: some 200 ms of noise with peaks near -54 dBFS; espeak-ng: 14 ms of zeros).
// Speech starts where the level over the last 10 ms reaches -58 dBFS; playback then begins
// with the rise that led there (up to 30 ms of 1 ms blocks at -64 dBFS or more), so the faint
// start of a first "f", "h", "s" or "th" is kept. Over 80 English words, flite's lead never
// reached -59 dBFS over 10 ms, while its faintest first consonants ("th") hold -56 to -53.
// The levels are for full volume. At most `limit` samples are held back; a WAV file keeps
// every sample.
class QuietLead {
public:
    QuietLead(std::uint32_t rate, std::size_t limit);
    // Takes the next samples of the request and appends to `play` those to be played now:
    // nothing while the lead lasts, then the speech from its rise on.
    void Take(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& play);
    // True once speech has started (or the limit passed): every later sample is played as it is.
    bool Over() const { return over_; }
    // How many samples were left out.
    std::size_t Skipped() const { return skipped_; }

private:
    static constexpr std::size_t kWindowBlocks = 10;
    void Start(std::size_t from, std::vector<std::int16_t>& play);

    std::size_t block_;  // samples per 1 ms
    std::size_t limit_;
    std::vector<std::int16_t> held_;     // the latest samples not played, from block boundary on
    std::vector<double> energy_;         // mean square of each complete block in held_
    double window_[kWindowBlocks] = {};  // mean squares of the last 10 ms
    std::size_t next_ = 0;               // where in window_ the next block goes
    std::size_t skipped_ = 0;
    bool over_ = false;
};

std::unique_ptr<AudioOutput> MakePulseOutput();
std::unique_ptr<AudioOutput> MakeWavOutput(std::string directory);

}  // namespace speechsvc
