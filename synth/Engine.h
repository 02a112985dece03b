#pragma once
// The seam between the helper's request loop and a speech engine.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace synth {

// Where an engine puts its samples. consume() answers false once the request is to stop,
// and the engine then stops as soon as it can; consume(nullptr, 0) asks without giving any.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual bool consume(const std::int16_t* samples, std::size_t count) = 0;
};

// How the selected voice reads one text: where a piece of it may end, and what the engine is
// handed for each piece.
class TextReading {
public:
    virtual ~TextReading() = default;
    // False where a cut would split what the voice reads as one (a word, a number).
    virtual bool mayCut(std::size_t at) = 0;
    // What the engine is handed for text[begin, end); pieces come in order and do not overlap.
    virtual std::string render(std::size_t begin, std::size_t end) = 0;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual int sampleRate() const = 0;
    // The longest piece of text, in UTF-16 units, the engine is handed at once.
    virtual std::size_t pieceUnits() const = 0;
    // The short start (kShortStart), where the engine plans a whole piece before its first
    // sample: how far into a long first sentence a phrase break is sought to end a shorter first
    // piece at, so that sound starts at once. 0: the first piece is cut as the others are.
    virtual std::size_t shortStartUnits() const { return 0; }
    // Makes `voice` current; the message when the engine cannot speak with it.
    virtual std::string selectVoice(const std::string& voice) = 0;
    // Speaks one piece (UTF-8) with the selected voice; an empty result means spoken or
    // stopped by the sink, anything else is the reason it failed.
    virtual std::string speak(const std::string& piece, int rate, int volume, AudioSink& sink) = 0;
    // True once the engine can serve no request in this process (its data failed to load).
    virtual bool unusable() const { return false; }
    // How the selected voice reads `text`, which outlives the result; null when each piece is
    // handed over as it stands.
    virtual std::unique_ptr<TextReading> read(std::u16string_view /*text*/) const { return nullptr; }
};

}  // namespace synth
