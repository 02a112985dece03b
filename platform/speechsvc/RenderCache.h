#pragma once
// The sound of the last texts spoken whole to a listener, so that a text pressed again (a
// learner repeating a word, the other button and back) is played at once instead of being
// made again. What is played is the engine's own rendering of that request: flite makes the
// same samples every time; espeak-ng carries state from one request to the next, so its
// renderings of one text differ in the fine detail of the wave.

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "platform/win/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

namespace speechsvc {

// Everything a request's samples depend on.
struct RenderKey {
    synth::Engine engine;
    std::string_view engineVoice;
    LONG rate = 0;
    LONG volume = 0;
    std::u16string_view text;
    bool operator==(const RenderKey&) const = default;
};

struct Render {
    std::uint32_t sampleRate = 0;
    std::vector<std::int16_t> samples;
};

class RenderCache {
public:
    // One render is kept up to about a minute of speech; all of them together take up to 8 MiB.
    static constexpr std::size_t kMaxSamples = std::size_t{1} << 20;
    static constexpr std::size_t kMaxTotalSamples = std::size_t{4} << 20;
    static constexpr std::size_t kMaxRenders = 16;

    // The render kept for `key`, which becomes the newest; nullptr when there is none.
    const Render* Find(const RenderKey& key);
    // Keeps `render` as the newest, dropping the oldest ones beyond the limits.
    void Keep(const RenderKey& key, Render render);
    // What the helper now speaking said of its data (the word table, the models it loaded):
    // when it differs from what the renders were kept under, they are all dropped, since the
    // same request may now sound otherwise.
    void MadeFrom(const std::string& data);

private:
    struct Kept {
        synth::Engine engine;
        std::string engineVoice;
        LONG rate, volume;
        std::u16string text;
        Render render;
        RenderKey Key() const { return {engine, engineVoice, rate, volume, text}; }
    };
    std::list<Kept> kept_;  // newest first
    std::size_t total_ = 0;
    std::string data_;
};

}  // namespace speechsvc
