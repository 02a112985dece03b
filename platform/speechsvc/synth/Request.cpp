#include "platform/speechsvc/synth/Request.h"

#include "platform/speechsvc/synth/TextPrep.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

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
    // The voice's reading is asked where a piece may end, so that no word is cut in two; a
    // piece is bounded by its units of the text, not by what it becomes.
    const std::unique_ptr<TextReading> reading = engine->read(clean);
    std::string failure;
    forEachPiece(engine->pieceUnits(), clean, reading.get(),
                 [&](const std::string& piece, std::size_t, std::size_t) {
                     if (sink.stopped())
                         return false;
                     failure = engine->speak(piece, speak.head.rate, speak.head.volume, sink);
                     return failure.empty();
                 });
    return failure;
}

void forEachPiece(
    std::size_t pieceUnits, std::u16string_view clean, TextReading* reading,
    const std::function<bool(const std::string& piece, std::size_t begin, std::size_t end)>& use) {
    // Piece by piece, so a long text starts sounding at once and the pipe paces the work.
    PieceSplitter pieces(
        clean, pieceUnits,
        reading ? std::function<bool(std::size_t)>([&](std::size_t at) { return reading->mayCut(at); })
                : nullptr);
    std::string piece;
    while (pieces.next(piece)) {
        if (reading)
            piece = reading->render(pieces.pieceBegin(), pieces.pieceEnd());
        if (!use(piece, pieces.pieceBegin(), pieces.pieceEnd()))
            return;
    }
}

}  // namespace synth
