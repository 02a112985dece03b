#pragma once
// One speak request as the helper handles it: checked from its payload bytes, cleaned, cut
// into pieces and handed to an engine. Apart from the pipe, so that it can be driven in
// process with any bytes.

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "synth/Engine.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string>

namespace synth {

struct Speak {
    SpeakRequest head;
    std::string voice;
    std::u16string text;
};

// Empty when `payload` is a well-formed kSpeak payload, which then fills `out`; else why not.
std::string parseSpeak(std::span<const std::byte> payload, Speak& out);

// Where one request's outcome goes besides its samples.
class RequestSink : public AudioSink {
public:
    // Once, before any samples.
    virtual void announce(const FormatInfo& format) = 0;
    // True once the request is to stop.
    virtual bool stopped() const = 0;
};

// One piece of a text as the engine is handed it.
struct Piece {
    std::string text;
    bool goesOnAfterShortStart = false;  // it goes on with the sentence the short start cut
};

// Cuts `clean` (cleanText's result) into pieces of at most `pieceUnits` (the engine's), rendered
// by `reading` when it is not null, and gives each to `use`, until `use` answers false. With
// `shortStartUnits`, the first piece ends at a phrase break within that many units (see
// PieceSplitter::startShort). The one path from a text to what an engine is told: requests and
// the diagnostic modes alike. The text of a request is one of the service's pieces for the pipe
// already (platform/speechsvc/TextPieces.h): this cuts it again, for the engine.
void forEachPiece(std::size_t pieceUnits, std::u16string_view clean, TextReading* reading,
                  const std::function<bool(const Piece& piece)>& use, std::size_t shortStartUnits = 0);

// Why a request was not spoken; an empty message when it was spoken or stopped.
struct Failure {
    ErrorReason reason = ErrorReason::kInput;
    std::string message;
};

// Speaks `speak` with `engine` (null: the request named no engine we have).
Failure serveSpeak(SpeechEngine* engine, const Speak& speak, RequestSink& sink);

}  // namespace synth
