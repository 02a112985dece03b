#include "platform/speechsvc/synth/Request.h"

#include "platform/speechsvc/synth/TextPrep.h"
#include "platform/speechsvc/synth/mandarin/FrontEnd.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace synth {

std::string parseSpeak(std::span<const std::byte> payload, Speak& out) {
    if (payload.size() < sizeof out.head)
        return "malformed speak request";
    std::memcpy(&out.head, payload.data(), sizeof out.head);
    const SpeakRequest& h = out.head;
    if (std::uint64_t{sizeof h} + h.engineVoiceBytes + std::uint64_t{h.textUnits} * 2 != payload.size())
        return "malformed speak request";
    if (h.rate < -10 || h.rate > 10)
        return "rate out of range: " + std::to_string(h.rate);
    if (h.volume < 0 || h.volume > 100)
        return "volume out of range: " + std::to_string(h.volume);
    const auto* at = reinterpret_cast<const char*>(payload.data()) + sizeof h;
    out.voice.assign(at, h.engineVoiceBytes);
    out.text.resize(h.textUnits);
    std::memcpy(out.text.data(), at + h.engineVoiceBytes, std::size_t{h.textUnits} * 2);
    return {};
}

std::string serveSpeak(SpeechEngine* engine, const Speak& speak, RequestSink& sink) {
    if (!engine)
        return "unknown engine " + std::to_string(static_cast<std::uint32_t>(speak.head.engine));
    if (std::string failure = engine->selectVoice(speak.voice); !failure.empty())
        return failure;
    sink.announce(FormatInfo{static_cast<std::uint32_t>(engine->sampleRate())});
    // Both engines mix in noise from rand(). Seeded as in a fresh process, a request sounds
    // as the engine's own program says it, whatever was spoken before.
    std::srand(1);
    std::u16string clean = cleanText(speak.text);
    // The front end is asked where a piece may end, so that no word is cut in two; a piece is
    // bounded by its units of the text, not by what it becomes.
    std::optional<mandarin::FrontEnd::Reading> reading;
    if (const mandarin::FrontEnd* frontEnd = engine->frontEnd())
        reading.emplace(*frontEnd, clean);
    // Piece by piece, so a long text starts sounding at once and the pipe paces the work.
    PieceSplitter pieces(
        clean, engine->pieceUnits(),
        reading ? std::function<bool(std::size_t)>([&](std::size_t at) { return reading->mayCut(at); })
                : nullptr);
    std::string piece;
    while (!sink.stopped() && pieces.next(piece)) {
        if (reading)
            piece = reading->render(pieces.pieceBegin(), pieces.pieceEnd());
        if (std::string failure = engine->speak(piece, speak.head.rate, speak.head.volume, sink);
            !failure.empty())
            return failure;
    }
    return {};
}

}  // namespace synth
