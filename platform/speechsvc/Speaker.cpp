#include "platform/speechsvc/Speaker.h"

#include "platform/speechsvc/Log.h"
#include "platform/speechsvc/SpeechLib.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/TextPieces.h"
#include "platform/win/WinNls.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace speechsvc {
namespace {

using namespace Speechlib_tlb;
using Clock = std::chrono::steady_clock;

const std::string kAgain = "Press the button again to hear it; a new helper is started for it";
const std::string kNextTries = "The next request tries again";

// The beginning of the request's text in quotes, so that the log says which text it was.
std::string Quoted(const SpeakCall& request) {
    constexpr std::size_t kShown = 40;
    std::u16string_view text = request.text;
    const bool cut = text.size() > kShown;
    if (cut)
        text = text.substr(0, text[kShown - 1] >= 0xD800 && text[kShown - 1] <= 0xDBFF ? kShown - 1 : kShown);
    std::string utf8(text.size() * 3, '\0');
    const int n = text.empty() ? 0
                               : WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), utf8.data(),
                                                     int(utf8.size()), nullptr, nullptr);
    utf8.resize(std::size_t(n > 0 ? n : 0));
    for (char& c : utf8)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    return "\"" + utf8 + (cut ? "...\"" : "\"");
}

// What of the request a failure now costs.
std::string NotSpoken(const SpeakCall& request, LONGLONG bytes) {
    return (bytes > 0 ? "The rest of " : "") + Quoted(request) + " is not spoken";
}

}  // namespace

// kDone: the piece was spoken, the request goes on; kEnded: the request ends here; kDied: the
// helper died or broke the protocol before the piece was done, so a fresh one may take it again;
// kAgain: stopped by us before the helper took the piece, which is sent again (no death).
enum class Speaker::Outcome { kDone, kEnded, kDied, kAgain };

// The sound of the request being spoken, across its pieces.
struct Speaker::Sound {
    std::unique_ptr<AudioStream> out;
    bool outFailed = false;
    LONGLONG bytes = 0;
    AudioOutput::StopFlag stopped;
    // Why the request ends short: logged once its output is closed, with what the output kept.
    struct Failure {
        std::string what, why, todo;
    };
    std::optional<Failure> failure;
    // For a listener, the samples as they came, to be played again should the same text come
    // again; given up once there are too many to keep.
    Render render;
    bool keeping = false;

    void Failed(const SpeakCall& request, std::string why, std::string todo) {
        if (!failure)
            failure = Failure{NotSpoken(request, bytes), std::move(why), std::move(todo)};
    }

    // The render holds the request's sound whole, as it was heard.
    bool Kept() const { return !outFailed && keeping && !render.samples.empty(); }

    // Samples from the helper to the output, and to the render while there is room for them.
    void Play(const std::int16_t* samples, std::size_t count) {
        if (out->Write(samples, count))
            bytes += LONGLONG(count * sizeof(std::int16_t));
        else
            outFailed = true;
        keeping = keeping && render.samples.size() + count <= RenderCache::kMaxSamples;
        if (keeping)
            render.samples.insert(render.samples.end(), samples, samples + count);
        else
            render = {};
    }
};

Speaker::Speaker(std::unique_ptr<AudioOutput> audio, std::unique_ptr<SynthProcess> helper)
    : audio_(std::move(audio)), helper_(std::move(helper)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      wakeError_(wake_ < 0 ? errno : 0), events_(com::ConnectionPoint::Create(DIID__ISpeechVoiceEvents)) {}

Speaker::~Speaker() {
    if (wake_ >= 0)
        close(wake_);
}

HRESULT Speaker::CanSpeak() {
    // Without it, a purge could not stop the request speaking.
    if (wake_ < 0)
        return Fail(E_FAIL,
                    std::string("It cannot make its wake-up signal: ") + std::strerror(wakeError_) + ".");
    if (const HRESULT status = audio_->Check(); FAILED(status))
        return status;
    return helper_->Available();
}

LONG Speaker::Queue(SpeakCall request, bool purge) {
    LONG stream;
    {
        std::lock_guard lock(mutex_);
        stream = nextStream_++;
        request.stream = stream;
        queue_.push_back(std::move(request));
        if (purge) {
            cancelUpTo_ = stream - 1;
            // Under the lock, so that it lands before the worker takes the next request and
            // clears what is pending: a late wake-up would stop that request instead.
            Wake();
        }
    }
    work_.notify_one();
    return stream;
}

bool Speaker::WaitFinished(LONG stream, LONG ms) {
    std::unique_lock lock(mutex_);
    const auto done = [&] { return finished_ >= stream; };
    if (ms < 0) {
        finished_changed_.wait(lock, done);
        return true;
    }
    return finished_changed_.wait_for(lock, std::chrono::milliseconds(ms), done);
}

bool Speaker::WaitIdle(LONG ms) {
    LONG last;
    {
        std::lock_guard lock(mutex_);
        last = nextStream_ - 1;
    }
    return WaitFinished(last, ms);
}

void Speaker::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    Wake();
}

void Speaker::Work() {
    // Writes to a dead helper must fail with EPIPE, not end the program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Started before the first request, so that it does not wait for the process to load.
    if (const HRESULT status = helper_->Start(); FAILED(status))
        Log("Speech is not ready yet", StatusText(status), kNextTries);
    for (;;) {
        SpeakCall request;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            request = std::move(queue_.front());
            queue_.pop_front();
        }
        // A wake-up left from a purge that is over must not stop this request.
        ClearWake();
        if (!Cancelled(request.stream)) {
            Fire(DISPID_SVEStreamStart, request.stream, 0);
            LONGLONG bytes = 0;
            try {
                bytes = Speak(request);
            } catch (const std::exception& error) {
                // Out of memory, most likely: that request is lost, not the program.
                helper_->Kill();
                Log(NotSpoken(request, 0), error.what(), "Close other programs and press the button again");
            }
            if (!stopping_)
                Fire(DISPID_SVEStreamEnd, request.stream, bytes);
        }
        Finished(request.stream);
    }
    helper_->Kill();
    // Wake every waiter: nothing queued will be spoken now.
    std::lock_guard lock(mutex_);
    finished_ = nextStream_ - 1;
    finished_changed_.notify_all();
}

bool Speaker::Cancelled(LONG stream) {
    std::lock_guard lock(mutex_);
    return stopping_ || stream <= cancelUpTo_;
}

void Speaker::Finished(LONG stream) {
    {
        std::lock_guard lock(mutex_);
        finished_ = stream;
    }
    finished_changed_.notify_all();
}

void Speaker::Wake() {
    const std::uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) {
        // Only a full counter fails, and then a wake-up is pending anyway.
    }
}

void Speaker::ClearWake() {
    std::uint64_t count;
    if (read(wake_, &count, sizeof count) < 0) {
        // Nothing pending.
    }
}

void Speaker::Fire(DISPID id, LONG stream, LONGLONG position) {
    events_->Fire([&](IDispatch& sink) {
        VARIANT args[2];  // in reverse order: StreamPosition, then StreamNumber
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_I8;
        args[0].llVal = position;
        args[1].vt = VT_I4;
        args[1].lVal = stream;
        DISPPARAMS params{args, nullptr, 2, 0};
        sink.Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr);
    });
}

namespace {

// The head of a speak request for `units` of the call's text.
synth::SpeakRequest Header(const SpeakCall& request, std::size_t units, std::uint32_t flags) {
    return {request.voice->engine, request.rate,
            request.volume,        std::uint32_t(request.voice->engineVoice.size()),
            std::uint32_t(units),  flags};
}

RenderKey KeyOf(const SpeakCall& request) {
    return {request.voice->engine, request.voice->engineVoice, request.rate, request.volume, request.text};
}

}  // namespace

// Speaks one request; returns the bytes of sound it produced.
LONGLONG Speaker::Speak(const SpeakCall& request) {
    if (const Render* kept = KeptRender(request))
        return Replay(*kept, request);
    Sound sound;
    sound.keeping = audio_->Live();
    sound.stopped = [this, stream = request.stream] { return Cancelled(stream); };
    const bool whole = SpeakPieces(sound, request);
    Close(sound, request, whole);
    return sound.bytes;
}

// What was kept of the request's text spoken whole before, if anything. Only a listener waits
// for a text to be made; a file gets what the engine makes each time.
const Render* Speaker::KeptRender(const SpeakCall& request) {
    if (!audio_->Live())
        return nullptr;
    CheckRenders();
    return renders_.Find(KeyOf(request));
}

// The request's text in the pieces the pipe takes (TextPieces.h), one after another; true when
// every piece was spoken and nothing stopped the request.
bool Speaker::SpeakPieces(Sound& sound, const SpeakCall& request) {
    const std::u16string_view text = request.text;
    std::size_t from = 0;
    do {
        const std::u16string_view piece = text.substr(from, PieceLength(text, from));
        if (SpeakPiece(sound, request, piece, from == 0) != Outcome::kDone)
            return false;
        from += piece.size();
    } while (from < text.size());
    return !sound.stopped();
}

// One piece, given to a fresh helper again when the last one died before it took it.
Speaker::Outcome Speaker::SpeakPiece(Sound& sound, const SpeakCall& request, std::u16string_view piece,
                                     bool first) {
    Outcome outcome = Outcome::kEnded;
    int deaths = 0;
    while (!sound.stopped()) {
        outcome = TryPiece(sound, request, piece, first);
        if (outcome == Outcome::kAgain)
            continue;
        if (outcome != Outcome::kDied || sound.stopped() || !TryAgainAfterDeath(sound, request, ++deaths))
            break;
    }
    return outcome == Outcome::kAgain ? Outcome::kEnded : outcome;
}

// A helper started if there is none, the piece sent to it, and its sound played.
Speaker::Outcome Speaker::TryPiece(Sound& sound, const SpeakCall& request, std::u16string_view piece,
                                   bool first) {
    if (!helper_->Running()) {
        if (const HRESULT status = helper_->Start(); FAILED(status)) {
            sound.Failed(request, StatusText(status), kNextTries);
            return Outcome::kEnded;
        }
    }
    // Only the start of a request waits for its first sound; later parts are made while the
    // ones before them play.
    const std::uint32_t flags = first && audio_->Live() ? std::uint32_t{synth::kShortStart} : 0;
    switch (helper_->SendSpeak(Header(request, piece.size(), flags), request.voice->engineVoice, piece, wake_,
                               kHelperSilenceMs)) {
    case SynthProcess::Event::kFrame:
        return Pump(sound, request);
    case SynthProcess::Event::kWoken:
        // Stopped by us (the helper is killed, being out of step): no death. A wake-up meant
        // for the request before is cleared, and this one sent again.
        ClearWake();
        return Outcome::kAgain;
    case SynthProcess::Event::kTimeout:
        sound.Failed(request,
                     "The synthesis helper took no text for " + std::to_string(kHelperSilenceMs / 1000) +
                         " s, as a helper that hangs or is held stopped does",
                     kAgain);
        return Outcome::kEnded;
    case SynthProcess::Event::kDied:
        break;
    }
    return Outcome::kDied;
}

// A helper can die before it takes the request (killed while idle, or the text kills it at
// once); then a fresh one gets it once more. Once sound has come, the request ends with what
// was spoken; a text that kills twice is dropped. True when the piece is to be sent again.
bool Speaker::TryAgainAfterDeath(Sound& sound, const SpeakCall& request, int deaths) {
    if (sound.bytes > 0) {
        sound.Failed(request, "The synthesis helper ended while speaking it", kAgain);
        return false;
    }
    if (deaths < 2)
        return true;
    BlameDeaths(sound, request);
    return false;
}

// Ends the request: its stream closed, a failure logged with what the output kept, a render
// heard whole kept. A request ended before any sound still has its stream: an empty text spoken
// whole gets its WAV file, and for one that failed a file output says what it kept. The sound
// server keeps nothing, and a stream made only to be ended could wait for a server that is away.
void Speaker::Close(Sound& sound, const SpeakCall& request, bool whole) {
    if (!sound.out && !sound.outFailed && !sound.stopped() && (whole || !audio_->Live()))
        sound.out = audio_->Open(synth::SampleRate(request.voice->engine), sound.stopped);
    if (sound.out) {
        if (!whole)
            sound.out->MarkIncomplete();
        sound.out->End(!sound.stopped() && !sound.outFailed);
    }
    if (sound.failure)
        Log(sound.failure->what, sound.failure->why, sound.failure->todo, sound.out ? sound.out->Kept() : "");
    else if (whole && sound.Kept())
        renders_.Keep(KeyOf(request), std::move(sound.render));
}

// Renders made from other data than the helper's are not played: a helper started since may
// have loaded a new word table. Without a helper nothing is known to have changed.
void Speaker::CheckRenders() {
    if (!helper_->Running() && FAILED(helper_->Start()))
        return;
    if (const std::string data = helper_->Data(wake_, kHelperSilenceMs); !data.empty())
        renders_.MadeFrom(data);
}

// Plays what was kept of a text spoken whole before, as its output would have been written.
LONGLONG Speaker::Replay(const Render& render, const SpeakCall& request) {
    const AudioOutput::StopFlag stopped = [this, stream = request.stream] { return Cancelled(stream); };
    const std::unique_ptr<AudioStream> out = audio_->Open(render.sampleRate, stopped);
    if (!out)
        return 0;
    // In pieces of the size the helper sends, so that a purge stops it as promptly.
    constexpr std::size_t kPiece = synth::kAudioFrameSamples;
    LONGLONG bytes = 0;
    bool whole = true;
    for (std::size_t at = 0; at < render.samples.size() && whole; at += kPiece) {
        const std::size_t count = std::min(kPiece, render.samples.size() - at);
        whole = !stopped() && out->Write(render.samples.data() + at, count);
        if (whole)
            bytes += LONGLONG(count * sizeof(std::int16_t));
    }
    whole = whole && !stopped();
    if (!whole)
        out->MarkIncomplete();
    out->End(whole);
    return bytes;
}

// A text killed two helpers before any sound. It is to blame only when a fresh helper then
// speaks an empty text with the same voice; else the helper dies whatever it is given (a
// library missing, no thread to be had), and the log says how it ended.
void Speaker::BlameDeaths(Sound& sound, const SpeakCall& request) {
    if (const HRESULT status = helper_->Start(); FAILED(status)) {
        sound.Failed(request, StatusText(status), kNextTries);
        return;
    }
    SynthProcess::Event event =
        helper_->SendSpeak(Header(request, 0, 0), request.voice->engineVoice, {}, wake_, kHelperSilenceMs);
    SynthProcess::Frame frame;
    while (event == SynthProcess::Event::kFrame) {
        event = helper_->Next(frame, wake_, kHelperSilenceMs);
        if (event == SynthProcess::Event::kFrame &&
            (frame.type == synth::FrameType::kDone || frame.type == synth::FrameType::kError)) {
            sound.Failed(request, "A speech engine crashed on it twice",
                         "Other texts are spoken as usual; try this one in smaller parts");
            return;
        }
    }
    helper_->Kill();  // out of step, or gone: reaped, so that how it ended is known
    const std::string ended = helper_->LastEnd();
    if (event == SynthProcess::Event::kDied)
        sound.Failed(
            request,
            "The synthesis helper ends before it takes any text" + (ended.empty() ? "" : ": " + ended) +
                " (what it printed is on the lines before)",
            "Check that fayin and the speech engines it uses are installed completely, and that the "
            "limits on processes and open files (ulimit -u, ulimit -n) leave room; the next request tries "
            "again");
    else if (event == SynthProcess::Event::kTimeout)
        sound.Failed(request, "The synthesis helper ends or hangs whatever text it is given", kAgain);
}

// A piece no longer wanted (stopped, or its output failed): the helper is told to stop, and
// must be done by `by`.
struct Speaker::Cancel {
    bool sent = false;
    Clock::time_point by;
    int LeftMs() const {
        return int(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(by - Clock::now()).count()));
    }
};

// Moves the frames of one piece from the helper to the sound output until it ends.
Speaker::Outcome Speaker::Pump(Sound& sound, const SpeakCall& request) {
    Cancel cancel;
    for (;;) {
        if (stopping_) {
            helper_->Kill();  // the quickest stop; nothing more of this helper is wanted
            return Outcome::kEnded;
        }
        if ((sound.outFailed || sound.stopped()) && !cancel.sent && !SendCancel(cancel))
            return Outcome::kEnded;
        SynthProcess::Frame frame;
        const SynthProcess::Event event =
            helper_->Next(frame, wake_, cancel.sent ? cancel.LeftMs() : kHelperSilenceMs);
        if (event == SynthProcess::Event::kWoken) {
            ClearWake();
            continue;
        }
        if (event != SynthProcess::Event::kFrame)
            return Unanswered(event, sound, request, cancel.sent);
        if (const std::optional<Outcome> end = Take(sound, request, frame, !sound.outFailed && !cancel.sent))
            return cancel.sent ? Outcome::kEnded : *end;
    }
}

// False when the helper took no cancel and was killed: stopped by us either way, nothing to tell.
bool Speaker::SendCancel(Cancel& cancel) {
    cancel.sent = true;
    cancel.by = Clock::now() + std::chrono::milliseconds(kCancelLimitMs);
    return helper_->SendCancel(wake_, kCancelLimitMs) == SynthProcess::Event::kFrame;
}

// The helper sent nothing within its limit (replaced, and said so) or is gone.
Speaker::Outcome Speaker::Unanswered(SynthProcess::Event event, Sound& sound, const SpeakCall& request,
                                     bool cancelSent) {
    if (event == SynthProcess::Event::kDied)
        return cancelSent ? Outcome::kEnded : Outcome::kDied;
    if (cancelSent)
        Log("The synthesis helper is replaced", "It did not stop speaking " + Quoted(request) + " within " +
                                                    std::to_string(kCancelLimitMs / 1000) +
                                                    " s of being told to");
    else
        sound.Failed(request,
                     "The synthesis helper sent nothing for " + std::to_string(kHelperSilenceMs / 1000) +
                         " s, as a speech engine that hangs or a helper held stopped does",
                     kAgain);
    helper_->Kill();
    return Outcome::kEnded;
}

// What the user is told of an engine's failure, by its reason. False for an error frame that
// gives no reason we know.
bool Speaker::EngineFailed(Sound& sound, const SpeakCall& request, std::span<const char> payload) {
    synth::ErrorReason reason;
    if (payload.size() <= sizeof reason)
        return false;
    std::memcpy(&reason, payload.data(), sizeof reason);
    const std::string message(payload.data() + sizeof reason, payload.size() - sizeof reason);
    switch (reason) {
    case synth::ErrorReason::kStartUp:
        sound.Failed(request, "The speech engine could not start: " + message,
                     "Check that the speech engine and its data are installed; the next request tries again");
        return true;
    case synth::ErrorReason::kVoice:
        sound.Failed(request, "The speech engine cannot speak with this voice: " + message,
                     "Check that the voice catalogue (FAYIN_VOICES) names a voice that is installed");
        return true;
    case synth::ErrorReason::kInput:
        sound.Failed(request, "The speech engine failed on it: " + message,
                     "Other texts are spoken as usual; try this one in other words or smaller parts");
        return true;
    }
    return false;
}

// One frame of the piece: its sound played when `wanted`. Empty while the piece goes on, else
// how it ended.
std::optional<Speaker::Outcome> Speaker::Take(Sound& sound, const SpeakCall& request,
                                              const SynthProcess::Frame& frame, bool wanted) {
    switch (frame.type) {
    case synth::FrameType::kFormat:
        if (wanted && !sound.out && frame.payload.size() >= sizeof(synth::FormatInfo)) {
            synth::FormatInfo format;
            std::memcpy(&format, frame.payload.data(), sizeof format);
            sound.out = audio_->Open(format.sampleRate, sound.stopped);
            sound.outFailed = !sound.out;
            sound.render.sampleRate = format.sampleRate;
        }
        return std::nullopt;
    case synth::FrameType::kAudio:
        if (wanted && sound.out)
            sound.Play(reinterpret_cast<const std::int16_t*>(frame.payload.data()),
                       frame.payload.size() / sizeof(std::int16_t));
        return std::nullopt;
    case synth::FrameType::kDone:
        return Outcome::kDone;
    case synth::FrameType::kError:
        if (EngineFailed(sound, request, frame.payload))
            return Outcome::kEnded;
        [[fallthrough]];
    default:
        sound.Failed(request, "The synthesis helper sent something it should not", kAgain);
        helper_->Kill();
        return Outcome::kEnded;
    }
}

}  // namespace speechsvc
