#pragma once
// The pipe protocol between the speech service and its synthesis helper, fayin-synth.
// The service writes requests to the helper's stdin; the helper answers on its stdout.
// Every frame is a FrameHeader followed by `length` payload bytes. Integers are in the host's
// byte order: both ends run on the same machine.
//
//   service -> helper   kSpeak   payload: SpeakRequest, then engineVoice bytes, then text
//                                (UTF-16 units, textUnits of them)
//                       kCancel  no payload: stop the request in progress as soon as possible
//   helper -> service   kData    payload: what identifies the data the helper reads (UTF-8 text:
//                                each file's path, size, change time and inode); sent once,
//                                first, before any request is read. Sound made by a helper that
//                                sends other data may differ.
//                       kFormat  payload: FormatInfo, once per request before any audio
//                       kAudio   payload: mono signed 16-bit samples at the format's rate
//                       kDone    no payload: the request is finished (spoken, cancelled or empty)
//                       kError   payload: ErrorReason, then a UTF-8 message; the request is
//                                finished
//
// One request is in progress at a time: the service sends the next kSpeak only after kDone or
// kError. After kCancel the service keeps reading until kDone or kError, so a helper blocked on
// a full pipe can finish. A helper that dies mid-request has ended that request.

#include <cstddef>
#include <cstdint>

namespace synth {

enum class FrameType : std::uint32_t {
    kSpeak = 1,
    kCancel = 2,
    kFormat = 101,
    kAudio = 102,
    kDone = 103,
    kError = 104,
    kData = 105,
};

struct FrameHeader {
    FrameType type;
    std::uint32_t length;  // payload bytes
};

// kPiper: a piper voice over ONNX Runtime, where the helper is built with it; its engine voice
// is the absolute path of the voice's model (see PiperVoice.h).
enum class Engine : std::uint32_t { kFlite = 1, kEspeakNg = 2, kPiper = 3 };

// flite and espeak-ng each speak at one fixed rate, a piper voice at its configuration's;
// kFormat names it again for every request.
constexpr std::uint32_t SampleRate(Engine engine) { return engine == Engine::kFlite ? 16000 : 22050; }

// The one flite voice the helper links in.
inline constexpr char kFliteVoice[] = "cmu_us_slt";

struct SpeakRequest {
    Engine engine;
    std::int32_t rate;    // -10..10
    std::int32_t volume;  // 0..100
    std::uint32_t engineVoiceBytes;
    std::uint32_t textUnits;
    std::uint32_t flags;  // SpeakFlags
};

enum SpeakFlags : std::uint32_t {
    // The short start: the samples are heard as they come (the sound server, not a file), so an
    // engine that plans a whole sentence before its first sample may start with a shorter
    // phrase of it, and sound starts at once. Without it, the samples are the engine's own
    // rendering.
    kShortStart = 1u,
};

// Why a request failed, so that the service tells the user the right thing to do.
enum class ErrorReason : std::uint32_t {
    kStartUp = 1,  // the engine could not start in this helper (its library or data)
    kVoice = 2,    // the engine cannot speak with the voice asked for, or there is no such engine
    kInput = 3,    // the request's text or settings: refused, or the engine failed on them
};

struct FormatInfo {
    std::uint32_t sampleRate;  // SampleRate(engine), or the piper voice's
};

// A kAudio frame holds at most this many samples.
inline constexpr std::size_t kAudioFrameSamples = 4096;

// Larger payloads are a protocol error; long texts are sent in pieces far below this.
inline constexpr std::uint32_t kMaxPayload = (64u << 20) + (64u << 10);  // 64 MiB of text and a head

// The helper's exit status when it cannot start the threads it needs (sysexits' EX_TEMPFAIL).
inline constexpr int kExitNoThread = 75;

}  // namespace synth
