#pragma once
// The seam between the helper's request loop and a speech engine.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace synth {

namespace mandarin {
class FrontEnd;
}

// Where an engine puts its samples. consume() answers false once the request is to stop,
// and the engine then stops as soon as it can.
class AudioSink {
public:
    virtual ~AudioSink() = default;
    virtual bool consume(const std::int16_t* samples, std::size_t count) = 0;
};

class SpeechEngine {
public:
    virtual ~SpeechEngine() = default;
    virtual int sampleRate() const = 0;
    // The longest piece of text, in UTF-16 units, the engine is handed at once.
    virtual std::size_t pieceUnits() const = 0;
    // Makes `voice` current; the message when the engine cannot speak with it.
    virtual std::string selectVoice(const std::string& voice) = 0;
    // Speaks one piece (UTF-8) with the selected voice; an empty result means spoken or
    // stopped by the sink, anything else is the reason it failed.
    virtual std::string speak(const std::string& piece, int rate, int volume, AudioSink& sink) = 0;
    // True once the engine can serve no request in this process (its data failed to load).
    virtual bool unusable() const { return false; }
    // What turns the text into what the selected voice reads right; null when it reads text as is.
    virtual const mandarin::FrontEnd* frontEnd() const { return nullptr; }
};

// Both engines start loading at once on a thread of their own; their first use waits for that.
// espeak-ng's loading also reads the Mandarin word table at `lexiconPath`; without it Mandarin
// words are read as espeak-ng reads them, character by character.
std::unique_ptr<SpeechEngine> makeEspeakEngine(const std::string& lexiconPath);
std::unique_ptr<SpeechEngine> makeFliteEngine();

}  // namespace synth
