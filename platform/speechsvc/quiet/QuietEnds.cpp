/*
 * Trims the quiet from both ends of a stream of 16-bit samples that arrives in pieces. LevelMeter
 * measures blocks of about a millisecond and calls it speech when the average over its window is
 * loud enough. QuietLead holds samples back until speech or its limit, then passes everything
 * through. QuietTail keeps holding the latest quiet, since only Finish, called after the last
 * Take, can tell a pause from the end.
 */
#include "platform/speechsvc/quiet/QuietEnds.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace speechsvc {

namespace {

// Mean squares of full-scale-relative levels: (32768 * 10^(dB/20))^2.
constexpr double kSpeechLevel = 1701.7;  // -58 dBFS
constexpr double kRiseLevel = 427.2;     // -64 dBFS
// In blocks, so about 30 ms: the most that is kept of a soft rise before speech or a soft fall
// after it.
constexpr std::size_t kRiseBlocks = 30;
// A single sample at -58 dBFS: 32768 * 10^(-58/20).
constexpr int kSpeechPeak = 42;

}  // namespace

// At 22050 Hz a block is 22 samples. The minimum of 1 keeps Energy from dividing by zero at rates
// under 1000.
LevelMeter::LevelMeter(std::uint32_t rate) : block_(std::max<std::size_t>(1, rate / 1000)) {}

// Measures only the last block of `samples`, which must hold at least one; callers ask each time a
// block fills up.
double LevelMeter::Energy(const std::vector<std::int16_t>& samples) const {
    double sum = 0;
    for (auto s = samples.end() - std::ptrdiff_t(block_); s != samples.end(); ++s)
        sum += double(*s) * *s;
    return sum / double(block_);
}

// Keeps a ring of recent energies, so it must be called once per block and in order.
bool LevelMeter::Speech(double energy) {
    window_[next_] = energy;
    next_ = (next_ + 1) % kWindowBlocks;
    double level = 0;
    for (const double e : window_)
        level += e;
    return level / kWindowBlocks >= kSpeechLevel;
}

QuietLead::QuietLead(std::uint32_t rate, std::size_t limit) : meter_(rate), limit_(limit) {}

void QuietLead::Take(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& play) {
    const std::size_t block = meter_.Block();
    std::size_t i = 0;
    for (; i < count && !over_; ++i) {
        held_.push_back(samples[i]);
        if (held_.size() == (energy_.size() + 1) * block) {
            energy_.push_back(meter_.Energy(held_));
            if (meter_.Speech(energy_.back())) {
                // The average crosses the level later than the sound begins, so the start moves
                // back over blocks at or above the rise level. With energies 100, 500, 900 and
                // speech found at index 3, it stops at 1.
                std::size_t from = energy_.size() - 1;
                while (from > 0 && energy_.size() - from < kRiseBlocks && energy_[from - 1] >= kRiseLevel)
                    --from;
                Start(from * block, play);
                // The break skips the loop's own increment; without this the sample, already
                // played from held_, would be played again below.
                ++i;
                break;
            }
            // The walk back cannot reach a block this old, so it is dropped.
            if (energy_.size() > kRiseBlocks) {
                held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(block));
                energy_.erase(energy_.begin());
                skipped_ += block;
            }
        }
        // Quiet is cut only up to the limit: with a limit of 100, the 101st sample is the first
        // one played.
        if (skipped_ + held_.size() > limit_)
            Start(limit_ - skipped_, play);
    }
    play.insert(play.end(), samples + i, samples + count);
}

void QuietLead::Start(std::size_t from, std::vector<std::int16_t>& play) {
    play.insert(play.end(), held_.begin() + std::ptrdiff_t(from), held_.end());
    skipped_ += from;
    held_.clear();
    energy_.clear();
    over_ = true;
}

// Rounds the limit down to whole blocks, with ten as the least. At 16000 Hz a limit of 1000
// becomes 992 and one of 100 becomes 160.
QuietTail::QuietTail(std::uint32_t rate, std::size_t limit)
    : meter_(rate), limit_(std::max(limit / meter_.Block(), std::size_t{10}) * meter_.Block()) {}

void QuietTail::Take(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& play) {
    const std::size_t block = meter_.Block();
    for (std::size_t i = 0; i < count; ++i) {
        held_.push_back(samples[i]);
        if (held_.size() < (energy_.size() + 1) * block)
            continue;
        energy_.push_back(meter_.Energy(held_));
        // Quiet held before this block was a pause, so it is played along with it.
        if (meter_.Speech(energy_.back())) {
            spoken_ = true;
            Release(energy_.size(), play);
        } else if (held_.size() > limit_) {
            // Quiet this long is a pause within the speech, or a request too faint to tell:
            // played at the sound server's pace, keeping the latest `limit` held.
            Release(1, play);
        }
    }
}

void QuietTail::Finish(std::vector<std::int16_t>& play) {
    std::size_t keep = held_.size();
    // If no speech was found, everything held is played, so a faint request is not lost.
    if (spoken_) {
        std::size_t fall = 0;
        while (fall < energy_.size() && fall < kRiseBlocks && energy_[fall] >= kRiseLevel)
            ++fall;
        const auto loud = std::find_if(held_.rbegin(), held_.rend(),
                                       [](std::int16_t s) { return std::abs(int(s)) >= kSpeechPeak; });
        // Keeps the longer of the soft fall and the stretch up to the last loud sample. With
        // 22-sample blocks, a fall of 3 and the last loud sample at index 120, that is 121 samples
        // rather than 66.
        keep = std::max(fall * meter_.Block(), std::size_t(held_.rend() - loud));
    }
    play.insert(play.end(), held_.begin(), held_.begin() + std::ptrdiff_t(keep));
    dropped_ += held_.size() - keep;
    held_.clear();
    energy_.clear();
}

// Removes the same blocks from held_ and energy_, which must stay in step for Take to see where
// the next block ends.
void QuietTail::Release(std::size_t blocks, std::vector<std::int16_t>& play) {
    const auto end = held_.begin() + std::ptrdiff_t(blocks * meter_.Block());
    play.insert(play.end(), held_.begin(), end);
    held_.erase(held_.begin(), end);
    energy_.erase(energy_.begin(), energy_.begin() + std::ptrdiff_t(blocks));
}

}  // namespace speechsvc
