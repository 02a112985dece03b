#pragma once
// Where speech starts and ends in an engine's samples: the quiet lead a request starts with and
// the quiet tail it ends with, which the sound server need not play (a WAV file keeps every
// sample), both found by one level meter. The levels are for full volume.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace speechsvc {

// The level of speech: the mean square of the last 10 ms of 1 ms blocks reaches -58 dBFS.
class LevelMeter {
public:
    explicit LevelMeter(std::uint32_t rate);
    std::size_t Block() const { return block_; }  // samples per 1 ms
    // The mean square of the `block` samples that end `samples`, to hand to Speech.
    double Energy(const std::vector<std::int16_t>& samples) const;
    // Takes the next block's mean square; true when the last 10 ms reach the level of speech.
    bool Speech(double energy);

private:
    static constexpr std::size_t kWindowBlocks = 10;
    std::size_t block_;
    double window_[kWindowBlocks] = {};  // mean squares of the last 10 ms
    std::size_t next_ = 0;               // where in window_ the next block goes
};

// The quiet lead an engine starts a request with, held back so that the sound server need not
// play it (flite: some 200 ms of noise with peaks near -54 dBFS; espeak-ng: 14 ms of zeros).
// Speech starts where the meter first reaches the level of speech; playback then begins with the
// rise that led there (up to 30 ms of 1 ms blocks at -64 dBFS or more), so the faint start of a
// first "f", "h", "s" or "th" is kept. Over 80 English words, flite's lead never reached
// -59 dBFS over 10 ms, while its faintest first consonants ("th") hold -56 to -53. At most
// `limit` samples are held back.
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
    void Start(std::size_t from, std::vector<std::int16_t>& play);

    LevelMeter meter_;
    std::size_t limit_;
    std::vector<std::int16_t> held_;  // the latest samples not played, from block boundary on
    std::vector<double> energy_;      // mean square of each complete block in held_
    std::size_t skipped_ = 0;
    bool over_ = false;
};

// The quiet an engine ends a request with (espeak-ng: up to 0.45 s of zeros; flite: some 0.1 to
// 0.2 s of noise near -60 dBFS), held back so that the sound server need not play it and the
// request ends once its speech has played. The rule of QuietLead, from the end: speech lasts
// while the meter reaches the level of speech, and the fall after it (up to 30 ms of 1 ms blocks
// at -64 dBFS or more) is kept, and beyond it every sample up to the last whose peak reaches
// -58 dBFS: the decay of a fricative ("the fish") can stay above that level in single samples
// while its 10 ms mean is below it. Quiet within the speech is held only until speech goes on,
// and at most `limit` samples at a time; a request that never reaches the level of speech keeps
// every sample.
class QuietTail {
public:
    QuietTail(std::uint32_t rate, std::size_t limit);
    // Takes the next samples of the request and appends to `play` those to be played now.
    void Take(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& play);
    // At the end of the request: appends what is kept of the samples held; the rest is dropped.
    void Finish(std::vector<std::int16_t>& play);
    // How many samples Finish left out.
    std::size_t Dropped() const { return dropped_; }

private:
    void Release(std::size_t blocks, std::vector<std::int16_t>& play);

    LevelMeter meter_;
    std::size_t limit_;               // in samples, a multiple of the meter's block
    std::vector<std::int16_t> held_;  // the samples since speech last reached its level
    std::vector<double> energy_;      // mean square of each complete block in held_
    std::size_t dropped_ = 0;
    bool spoken_ = false;  // the level of speech was reached
};

}  // namespace speechsvc
