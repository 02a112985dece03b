#pragma once
// The polyphone network: g2pM's one-layer bidirectional LSTM over a sentence's characters and two
// dense layers that choose a polyphonic character's reading from its sentence (Park and Lee,
// Interspeech 2020; Apache-2.0, trained on the CPP dataset). It is the user's to install:
// fayin-get-polyphones converts the weights the g2pM package ships into polyphones.net:
//   "FYPNET1\n", then uint32 V E H F C M P unk bos eos (little-endian), then
//   M x {uint32 code point, uint32 row}           the characters it knows, ascending
//   C x {uint8 length, ASCII reading}             its classes, tone-digit pinyin (ü as v)
//   P x {uint32 code point, uint32 n, n x uint32 class}   the polyphonic characters, ascending
//   float32 arrays: embedding VxE; forward W_ih 4HxE, W_hh 4HxH, bias 4H; the same backward;
//   dense F x 2H and F; output C x F and C. Gates in the order i, f, g, o; nothing after.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace mandarin {

class Network {
public:
    static constexpr std::size_t kMaxBytes = 32u << 20;

    struct Choice {
        std::string_view reading;  // empty where the network does not choose for the character
        float probability = 0;     // of the reading among the character's candidates
    };

    // nullptr, with `error` saying why, when the file cannot be read or is malformed.
    static std::unique_ptr<Network> open(const std::string& path, std::string& error);
    static std::unique_ptr<Network> parse(std::string_view bytes, const std::string& name,
                                          std::string& error);

    // Whether `c` is one it chooses a reading for.
    bool chooses(char32_t c) const;

    // Its choice for each character of `sentence` (an empty one where it does not choose).
    // Safe to call from several threads.
    std::vector<Choice> read(std::u32string_view sentence) const;

private:
    Network() = default;
    struct Polyphone {
        char32_t c;
        std::uint32_t first, count;  // in candidates_
    };
    std::uint32_t rowOf(char32_t c) const;
    const Polyphone* find(char32_t c) const;
    const float* projected(std::uint32_t row, int direction) const;
    void run(const std::vector<std::uint32_t>& rows, int direction, std::vector<float>& hidden) const;

    std::uint32_t vocabulary_ = 0, width_ = 0, hidden_ = 0, dense_ = 0, unk_ = 0, bos_ = 0, eos_ = 0;
    std::vector<std::pair<char32_t, std::uint32_t>> rows_;
    std::vector<std::string> classes_;
    std::vector<Polyphone> polyphones_;
    std::vector<std::uint32_t> candidates_;
    std::vector<float> embedding_, inputWeights_[2], recurrentWeights_[2], bias_[2];
    std::vector<float> denseWeights_, denseBias_, outputWeights_, outputBias_;

    // Each vocabulary row's input projection (W_ih x + bias), made the first time it is met:
    // making all of them would double the data's load time.
    mutable std::mutex projectedLock_;
    mutable std::vector<float> projected_[2];
    mutable std::vector<std::uint8_t> isProjected_[2];
};

}  // namespace mandarin
