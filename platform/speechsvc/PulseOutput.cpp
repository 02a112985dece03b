// The desktop's sound server through libpulse (PipeWire serves the same protocol).
// One connection per output is kept open between requests, and each request gets its own
// playback stream at the engine's rate with a small buffer, so the first sound comes soon;
// the quiet lead an engine starts a request with is not played, nor the quiet it ends one with, so
// that a request ends once its speech has played (see QuietEnds.h).
// Every wait has a deadline: a server that stalls or goes away ends the request, never hangs it;
// one that restarts is waited for within the connect limit, so the queue goes on.

#include "platform/speechsvc/AudioOutput.h"
#include "platform/speechsvc/Log.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/quiet/QuietEnds.h"
#include "platform/win/ProgramFile.h"
#include "platform/win/WinUser.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <utility>

namespace speechsvc {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kConnectLimit{1500};
// Check runs on the window's thread, so it waits for a connection being made no more than
// kCheckLimit, in which a server that serves answers. One unanswered for kAnswerLimit is taken
// not to answer, and a press then fails at once; a younger one may yet (a server slow to start,
// a machine under load), so the request is queued and, if the server never answers, ended on
// the worker's thread, saying so.
constexpr milliseconds kCheckLimit{25};
constexpr milliseconds kAnswerLimit{500};
constexpr milliseconds kRetry{50};                  // between attempts to reach a restarting server
constexpr milliseconds kStallLimit{3000};           // no progress for this long: the server is not serving us
constexpr pa_usec_t kTick = 20 * PA_USEC_PER_MSEC;  // how often a wait looks at its stop flag
constexpr pa_usec_t kTargetLatency = 30 * PA_USEC_PER_MSEC;
constexpr std::uint32_t kLeadSkipMs = 400;  // a quiet start longer than this is played from here on
constexpr std::uint32_t kTailHoldMs = 600;  // quiet held back at a time, in case it ends the request

// How the desktop's volume control names and shows us: the desktop entry's Name and Icon, and
// the role of speech that helps a user (PulseAudio's "a11y"), on the connection and each stream.
pa_proplist* Properties() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "fayin");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "fayin");
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "a11y");
    return properties;
}

// Holds the mainloop's lock for a scope.
class Locked {
public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* loop_;
};

class PulseOutput;

class PulseStream final : public AudioStream {
public:
    PulseStream(PulseOutput& output, pa_stream* stream, std::uint32_t rate, AudioOutput::StopFlag stopped)
        : output_(output), stream_(stream), lead_(rate, std::size_t(rate) * kLeadSkipMs / 1000),
          tail_(rate, std::size_t(rate) * kTailHoldMs / 1000), stopped_(std::move(stopped)) {}
    ~PulseStream() override { End(false); }
    bool Write(const std::int16_t* samples, std::size_t count) override;
    // With `drain`, returns once the request's speech has played: its quiet tail is not played.
    void End(bool drain) override;

private:
    bool Play(const std::vector<std::int16_t>& samples);

    PulseOutput& output_;
    pa_stream* stream_;
    QuietLead lead_;
    QuietTail tail_;
    std::vector<std::int16_t> speech_;  // the lead's samples to be played
    std::vector<std::int16_t> play_;    // what the tail's rule lets be played now
    AudioOutput::StopFlag stopped_;
};

class PulseOutput final : public AudioOutput {
public:
    PulseOutput() : loop_(pa_threaded_mainloop_new()) {
        if (loop_ && pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_free(loop_);
            loop_ = nullptr;
            return;
        }
        // Connecting starts now, so that the first request finds the connection made.
        Locked lock(loop_);
        std::string why;
        StartConnect(why);
    }

    ~PulseOutput() override {
        if (!loop_)
            return;
        {
            Locked lock(loop_);
            DropContext();
        }
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

    HRESULT Check() override {
        if (!loop_)
            return Fail(SPERR_NO_AUDIO_OUTPUT, "The sound server's event loop could not be started.");
        std::string why;
        Locked lock(loop_);
        if (!Usable() && !StartConnect(why))
            return Fail(SPERR_NO_AUDIO_OUTPUT, why);
        if (Connect(why, kCheckLimit, {}, false))
            return S_OK;
        if (!Usable() || Clock::now() >= connectStarted_ + kAnswerLimit)
            return Fail(SPERR_NO_AUDIO_OUTPUT, why);
        unansweredPass_ = true;
        return S_OK;
    }

    bool Live() const override { return true; }

    std::unique_ptr<AudioStream> Open(std::uint32_t rate, StopFlag stopped) override {
        if (!loop_)
            return nullptr;
        std::string why;
        Locked lock(loop_);
        pa_stream* stream = nullptr;
        const char* todo = nullptr;
        // A connection lost while the stream was being made (the server restarting) is made
        // once more.
        for (int attempt = 0; !stream && attempt < 2; ++attempt) {
            if (!Connect(why, kConnectLimit, stopped, true)) {
                todo = "Start the sound server (PulseAudio or PipeWire) and press the button again";
                // The press was taken while the server might yet answer, and nothing of it was
                // heard: the user is told as a press now would be, without the window waiting.
                if (std::exchange(unansweredPass_, false) && !(stopped && stopped()))
                    win::PostMessageBox(Sentences("This text is not played", why, todo),
                                        win::ProgramFile().stem().string(), MB_OK | MB_ICONWARNING);
                break;
            }
            stream = NewStream(rate, stopped, why);
            todo = "Check the sound server and press the button again";
            if (!stream && context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
                break;
        }
        if (stream)
            return std::make_unique<PulseStream>(*this, stream, rate, std::move(stopped));
        if (!(stopped && stopped()))
            Log("This text is not played", why, todo);
        return nullptr;
    }

    // Waits, with the lock held, until `done` or `stopped` holds or `limit` passes; true if done.
    template <class Done> bool WaitFor(Done done, milliseconds limit, const StopFlag& stopped) {
        const auto deadline = Clock::now() + limit;
        // A periodic tick wakes the wait, so the stop flag and the deadline are looked at even
        // when the server sends nothing.
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
        timeval when;
        pa_time_event* tick = api->time_new(api, pa_timeval_add(pa_gettimeofday(&when), kTick), Tick, this);
        while (!done() && Clock::now() < deadline && !(stopped && stopped()))
            pa_threaded_mainloop_wait(loop_);
        if (tick)
            api->time_free(tick);
        return done();
    }

    void DropStream(pa_stream* stream) {
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        // A stream whose connection failed is already cut off from it.
        if (pa_stream_get_state(stream) == PA_STREAM_READY ||
            pa_stream_get_state(stream) == PA_STREAM_CREATING)
            pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    pa_threaded_mainloop* Loop() { return loop_; }

private:
    // With the lock held and a ready connection: a playback stream, or nullptr saying why.
    pa_stream* NewStream(std::uint32_t rate, const StopFlag& stopped, std::string& why) {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, rate, 1};
        pa_proplist* properties = Properties();
        pa_stream* stream = pa_stream_new_with_proplist(context_, "speech", &spec, nullptr, properties);
        pa_proplist_free(properties);
        if (!stream) {
            why = std::string("There is no playback stream on the sound server: ") +
                  pa_strerror(pa_context_errno(context_));
            return nullptr;
        }
        pa_stream_set_state_callback(stream, Signal, this);
        pa_stream_set_write_callback(
            stream, [](pa_stream*, size_t, void* self) { Signal(self); }, this);
        const std::uint32_t target = std::uint32_t(pa_usec_to_bytes(kTargetLatency, &spec));
        pa_buffer_attr buffer{std::uint32_t(-1), target, std::uint32_t(-1), std::uint32_t(-1),
                              std::uint32_t(-1)};
        const bool ready = pa_stream_connect_playback(stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY,
                                                      nullptr, nullptr) == 0 &&
                           WaitFor([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; },
                                   kConnectLimit, stopped) &&
                           pa_stream_get_state(stream) == PA_STREAM_READY;
        if (ready)
            return stream;
        // A server that hangs leaves the stream being created and sets no error.
        why = std::string("There is no playback stream on the sound server: ") +
              (pa_stream_get_state(stream) == PA_STREAM_CREATING ? "it does not answer"
               : context_                                        ? pa_strerror(pa_context_errno(context_))
                                                                 : "the connection was lost");
        DropStream(stream);
        return nullptr;
    }

    static void Signal(void* self) { pa_threaded_mainloop_signal(static_cast<PulseOutput*>(self)->loop_, 0); }
    static void Signal(pa_context*, void* self) { Signal(self); }
    static void Signal(pa_stream*, void* self) { Signal(self); }
    // Wall-clock times: a context, needed for the monotonic ones, may be gone meanwhile.
    static void Tick(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* self) {
        timeval when;
        api->time_restart(event, pa_timeval_add(pa_gettimeofday(&when), kTick));
        Signal(self);
    }

    // With the lock held: a ready connection, made anew if the last one failed. One still being
    // made is waited for up to `limit` and then kept, so the next caller goes on with it. With
    // `patient`, a server that refuses or drops the connection is tried again until `limit`, for
    // it may be restarting; once such a wait has run out, each caller tries once until the server
    // answers again, so that a server that stays away ends each queued request at once. While
    // this waits, another thread may replace a failed connection, so context_ is read afresh.
    bool Connect(std::string& why, milliseconds limit, const StopFlag& stopped, bool patient) {
        const auto state = [&] { return context_ ? pa_context_get_state(context_) : PA_CONTEXT_FAILED; };
        const auto deadline = Clock::now() + limit;
        patient = patient && !away_;
        for (;;) {
            if (PA_CONTEXT_IS_GOOD(state()) || StartConnect(why)) {
                WaitFor([&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); },
                        Left(deadline), stopped);
                if (state() == PA_CONTEXT_READY) {
                    away_ = false;
                    unansweredPass_ = false;
                    return true;
                }
                if (PA_CONTEXT_IS_GOOD(state())) {
                    why = Unreachable("it does not answer");
                    return false;
                }
                why =
                    Unreachable(context_ ? pa_strerror(pa_context_errno(context_)) : "the connection failed");
                DropContext();
            }
            const bool stop = stopped && stopped();
            if (!patient || stop || Clock::now() + kRetry >= deadline) {
                away_ = away_ || (patient && !stop);
                return false;
            }
            WaitFor([] { return false; }, kRetry, stopped);
        }
    }

    // With the lock held: a connection made or being made.
    bool Usable() const { return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

    static milliseconds Left(Clock::time_point deadline) {
        return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(deadline - Clock::now()));
    }

    // With the lock held: drops the connection there is and starts a new one, without waiting.
    bool StartConnect(std::string& why) {
        DropContext();
        connectStarted_ = Clock::now();
        pa_proplist* properties = Properties();
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), nullptr, properties);
        pa_proplist_free(properties);
        if (!context_) {
            why = "No connection to the sound server could be made.";
            return false;
        }
        pa_context_set_state_callback(context_, Signal, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            why = Unreachable(pa_strerror(pa_context_errno(context_)));
            DropContext();
            return false;
        }
        return true;
    }

    static std::string Unreachable(const std::string& reason) {
        const char* server = std::getenv("PULSE_SERVER");
        return "The sound server" + (server && *server ? std::string(" ") + server : std::string()) +
               " cannot be reached: " + reason + ".";
    }

    void DropContext() {
        if (!context_)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    pa_threaded_mainloop* loop_;
    pa_context* context_ = nullptr;
    bool away_ = false;            // a patient wait for the server ran out, and it has not answered since
    bool unansweredPass_ = false;  // Check let a press through on a connection not yet answered
    Clock::time_point connectStarted_;
};

bool PulseStream::Write(const std::int16_t* samples, std::size_t count) {
    if (!stream_)
        return false;
    if (!lead_.Over()) {
        speech_.clear();
        lead_.Take(samples, count, speech_);
        samples = speech_.data();
        count = speech_.size();
    }
    play_.clear();
    tail_.Take(samples, count, play_);
    return Play(play_);
}

bool PulseStream::Play(const std::vector<std::int16_t>& samples) {
    if (samples.empty())
        return true;
    Locked lock(output_.Loop());
    auto bytes = reinterpret_cast<const char*>(samples.data());
    std::size_t left = samples.size() * sizeof samples[0];
    while (left > 0) {
        std::size_t room = 0;
        const auto writable = [&] {
            if (pa_stream_get_state(stream_) != PA_STREAM_READY)
                return true;
            const std::size_t n = pa_stream_writable_size(stream_);
            room = n == std::size_t(-1) ? 0 : n;
            return room > 0;
        };
        if (!output_.WaitFor(writable, kStallLimit, stopped_) ||
            pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (!(stopped_ && stopped_()))
                Log("The rest of this text is not played",
                    pa_stream_get_state(stream_) == PA_STREAM_READY ? "The sound server takes no more sound"
                                                                    : "The sound server went away",
                    "Press the button again once the sound server serves");
            return false;
        }
        const std::size_t n = std::min(room, left);
        if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return false;
        bytes += n;
        left -= n;
    }
    return true;
}

void PulseStream::End(bool drain) {
    if (!stream_)
        return;
    if (drain) {
        play_.clear();
        tail_.Finish(play_);
        drain = Play(play_);
    }
    Locked lock(output_.Loop());
    if (drain && pa_stream_get_state(stream_) == PA_STREAM_READY) {
        pa_operation* op = pa_stream_drain(
            stream_,
            [](pa_stream*, int, void* loop) {
                pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
            },
            output_.Loop());
        if (op) {
            output_.WaitFor(
                [&] {
                    return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                           pa_stream_get_state(stream_) != PA_STREAM_READY;
                },
                kStallLimit, stopped_);
            pa_operation_cancel(op);
            pa_operation_unref(op);
        }
    }
    output_.DropStream(stream_);
    stream_ = nullptr;
}

}  // namespace

std::unique_ptr<AudioOutput> MakePulseOutput() { return std::make_unique<PulseOutput>(); }

}  // namespace speechsvc
