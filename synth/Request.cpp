#include "synth/Request.h"

#include "platform/speechsvc/quiet/QuietEnds.h"
#include "synth/TextPrep.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace synth {
namespace {

// The piece that goes on after a short start begins with the engine's quiet lead; after the
// quiet tail of the piece before, that would pause twice as long as a comma. Left out up to
// the rise of its speech, the seam pauses as the engine does at a comma.
class SeamSink final : public AudioSink {
public:
    SeamSink(int rate, RequestSink& out)
        : lead_(static_cast<std::uint32_t>(rate), static_cast<std::size_t>(rate) / 2), out_(out) {}

    bool consume(const std::int16_t* samples, std::size_t count) override {
        if (lead_.Over())
            return out_.consume(samples, count);
        play_.clear();
        lead_.Take(samples, count, play_);
        return play_.empty() ? !out_.stopped() : out_.consume(play_.data(), play_.size());
    }

private:
    speechsvc::QuietLead lead_;
    RequestSink& out_;
    std::vector<std::int16_t> play_;
};

}  // namespace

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
    if ((h.flags & ~std::uint32_t{kShortStart}) != 0)
        return "unknown speak flags: " + std::to_string(h.flags);
    const auto* at = reinterpret_cast<const char*>(payload.data()) + sizeof h;
    out.voice.assign(at, h.engineVoiceBytes);
    out.text.resize(h.textUnits);
    std::memcpy(out.text.data(), at + h.engineVoiceBytes, std::size_t{h.textUnits} * 2);
    return {};
}

Failure serveSpeak(SpeechEngine* engine, const Speak& speak, RequestSink& sink) {
    if (!engine && speak.head.engine == Engine::kPiper)
        return {ErrorReason::kVoice,
                "this fayin-synth has no neural engine: it was built without ONNX Runtime"};
    if (!engine)
        return {ErrorReason::kVoice,
                "unknown engine " + std::to_string(static_cast<std::uint32_t>(speak.head.engine))};
    // An engine that could not load its data says so at its first use, and stays unusable.
    const auto reason = [&](ErrorReason otherwise) {
        return engine->unusable() ? ErrorReason::kStartUp : otherwise;
    };
    if (std::string failure = engine->selectVoice(speak.voice); !failure.empty())
        return {reason(ErrorReason::kVoice), failure};
    sink.announce(FormatInfo{static_cast<std::uint32_t>(engine->sampleRate())});
    // Both engines mix in noise from rand(). Seeded as in a fresh process, a request sounds
    // as the engine's own program says it, whatever was spoken before.
    std::srand(1);
    std::u16string clean = cleanText(speak.text);
    // The voice's reading is asked where a piece may end, so that no word is cut in two; a
    // piece is bounded by its units of the text, not by what it becomes.
    const std::unique_ptr<TextReading> reading = engine->read(clean);
    std::string failure;
    const bool shortStart = (speak.head.flags & kShortStart) != 0;
    forEachPiece(
        engine->pieceUnits(), clean, reading.get(),
        [&](const Piece& piece) {
            if (sink.stopped())
                return false;
            if (piece.goesOnAfterShortStart) {
                SeamSink seam(engine->sampleRate(), sink);
                failure = engine->speak(piece.text, speak.head.rate, speak.head.volume, seam);
            } else {
                failure = engine->speak(piece.text, speak.head.rate, speak.head.volume, sink);
            }
            return failure.empty();
        },
        shortStart ? engine->shortStartUnits() : 0);
    return {reason(ErrorReason::kInput), failure};
}

void forEachPiece(std::size_t pieceUnits, std::u16string_view clean, TextReading* reading,
                  const std::function<bool(const Piece& piece)>& use, std::size_t shortStartUnits) {
    // Piece by piece, so a long text starts sounding at once and the pipe paces the work.
    PieceSplitter pieces(
        clean, pieceUnits,
        reading ? std::function<bool(std::size_t)>([&](std::size_t at) { return reading->mayCut(at); })
                : nullptr);
    if (shortStartUnits != 0)
        pieces.startShort(shortStartUnits);
    Piece piece;
    while (pieces.next(piece.text)) {
        piece.goesOnAfterShortStart = pieces.goesOnAfterShortStart();
        if (reading)
            piece.text = reading->render(pieces.pieceBegin(), pieces.pieceEnd());
        if (!use(piece))
            return;
    }
}

}  // namespace synth
