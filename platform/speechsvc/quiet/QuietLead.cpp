/*
 * Holds back the quiet at the start and end of a stream of samples and appends the rest to `play`.
 * Both classes gather samples in held_ and, as each block of about 1 ms fills, put its mean square
 * in energy_ and in a ring whose mean decides whether speech is there. QuietLead drops what
 * precedes the rise into speech, then copies straight through. QuietTail plays what it holds once
 * speech goes on, and Finish, called after the last Take, settles the remainder.
 */
#include "platform/speechsvc/quiet/QuietLead.h"

#include <algorithm>
#include <cstddef>

namespace speechsvc {

namespace {

// Mean squares of full-scale-relative levels: (32768 * 10^(dB/20))^2.
constexpr double kSpeechLevel = 1701.7;  // -58 dBFS
constexpr double kRiseLevel = 427.2;     // -64 dBFS
constexpr std::size_t kRiseBlocks = 30;

// The mean square of the `block` samples that end `samples`.
double BlockEnergy(const std::vector<std::int16_t>& samples, std::size_t block) {
    double sum = 0;
    for (auto s = samples.end() - std::ptrdiff_t(block); s != samples.end(); ++s)
        sum += double(*s) * *s;
    return sum / double(block);
}

// Puts `energy` into the ring of the last blocks' mean squares; true when their mean reaches
// the level of speech.
template <std::size_t N> bool SpeechLevelReached(double (&window)[N], std::size_t& next, double energy) {
    window[next] = energy;
    next = (next + 1) % N;
    double level = 0;
    for (const double e : window)
        level += e;
    // Divides by N however few blocks have come; one loud block can still reach the level alone,
    // as 20000 over N = 10 gives at least 2000.
    return level / N >= kSpeechLevel;
}

}  // namespace

QuietLead::QuietLead(std::uint32_t rate, std::size_t limit)
    : block_(std::max<std::size_t>(1, rate / 1000)), limit_(limit) {}

void QuietLead::Take(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& play) {
    std::size_t i = 0;
    for (; i < count && !over_; ++i) {
        held_.push_back(samples[i]);
        if (held_.size() == (energy_.size() + 1) * block_) {
            energy_.push_back(BlockEnergy(held_, block_));
            if (SpeechLevelReached(window_, next_, energy_.back())) {
                std::size_t from = energy_.size() - 1;
                while (from > 0 && energy_.size() - from < kRiseBlocks && energy_[from - 1] >= kRiseLevel)
                    --from;
                Start(from * block_, play);
                // Start has already played this sample from held_, and the break skips the loop's
                // own step; without this the copy below would play it twice.
                ++i;
                break;
            }
            // Blocks this old can no longer join a rise. Samples and energies leave together, so
            // energy_[k] still describes block k of held_.
            if (energy_.size() > kRiseBlocks) {
                held_.erase(held_.begin(), held_.begin() + std::ptrdiff_t(block_));
                energy_.erase(energy_.begin());
                skipped_ += block_;
            }
        }
        // Samples come singly, so the limit is passed by exactly one: with a limit of 100, Start
        // skips 100 and plays the 101st.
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

QuietTail::QuietTail(std::uint32_t rate, std::size_t limit)
    : block_(std::max<std::size_t>(1, rate / 1000)),
      limit_(std::max(limit / block_, kWindowBlocks) * block_) {}

void QuietTail::Take(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& play) {
    for (std::size_t i = 0; i < count; ++i) {
        held_.push_back(samples[i]);
        if (held_.size() < (energy_.size() + 1) * block_)
            continue;
        energy_.push_back(BlockEnergy(held_, block_));
        // Speech going on proves the quiet held before it was a pause, so all of it is played, in
        // order.
        if (SpeechLevelReached(window_, next_, energy_.back())) {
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
    // Without speech everything held is kept. Otherwise only the unbroken run of blocks from the
    // front that still reach kRiseLevel stays, so a single fainter block ends the fall.
    if (spoken_) {
        std::size_t fall = 0;
        while (fall < energy_.size() && fall < kRiseBlocks && energy_[fall] >= kRiseLevel)
            ++fall;
        keep = fall * block_;
    }
    play.insert(play.end(), held_.begin(), held_.begin() + std::ptrdiff_t(keep));
    dropped_ += held_.size() - keep;
    held_.clear();
    energy_.clear();
}

// `blocks` must not exceed energy_.size(), as only complete blocks have an energy to remove.
void QuietTail::Release(std::size_t blocks, std::vector<std::int16_t>& play) {
    const auto end = held_.begin() + std::ptrdiff_t(blocks * block_);
    play.insert(play.end(), held_.begin(), end);
    held_.erase(held_.begin(), end);
    energy_.erase(energy_.begin(), energy_.begin() + std::ptrdiff_t(blocks));
}

}  // namespace speechsvc
