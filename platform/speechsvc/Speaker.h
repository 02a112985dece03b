#pragma once
// The request queue of one voice object and the worker that speaks it: requests in the order
// they came, a purge that drops those before it and stops the one speaking, and a helper that
// dies before any sound replaced once for the same request, and a text spoken whole lately
// played again from what was kept. The helper process is reached only through SynthProcess,
// the sound only through AudioOutput.

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Ref.h"
#include "platform/speechsvc/AudioOutput.h"
#include "platform/speechsvc/Catalogue.h"
#include "platform/speechsvc/RenderCache.h"
#include "platform/speechsvc/SynthProcess.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace speechsvc {

// One Speak call, with the voice, rate and volume in force when it was made.
struct SpeakCall {
    LONG stream = 0;  // given by Queue
    std::shared_ptr<const VoiceEntry> voice;
    LONG rate = 0;
    LONG volume = 100;
    std::u16string text;
};

// Shared by the voice object and its worker thread, so that the worker can finish safely even
// when the voice object goes away on the worker's own thread (an event sink releasing it).
class Speaker {
public:
    // A helper that sends nothing, or takes nothing of a request, for this long is taken to
    // hang; it is replaced.
    static constexpr int kHelperSilenceMs = 10000;
    // Told to stop, a helper must be done within this; else it is replaced.
    static constexpr int kCancelLimitMs = 2000;

    Speaker(std::unique_ptr<AudioOutput> audio, std::unique_ptr<SynthProcess> helper);
    ~Speaker();
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // S_OK when a request queued now can be heard: the sound output opens and the helper is
    // there to be started.
    HRESULT CanSpeak();
    // Fires StreamStart and StreamEnd of the voice events, on the worker thread.
    com::ConnectionPoint& Events() { return *events_; }

    // Stream number of the new request. With `purge`, the requests before it are dropped and
    // the one speaking now is stopped.
    LONG Queue(SpeakCall request, bool purge);
    // True when every request up to `stream` is finished within `ms` (negative: no limit).
    bool WaitFinished(LONG stream, LONG ms);
    bool WaitIdle(LONG ms);

    // The worker thread's body: speaks what is queued until Stop.
    void Work();
    // Drops what is queued and ends Work promptly.
    void Stop();

private:
    enum class Outcome;
    struct Sound;
    struct Cancel;

    bool Cancelled(LONG stream);
    void Finished(LONG stream);
    void Wake();
    void ClearWake();
    void Fire(DISPID id, LONG stream, LONGLONG position);
    LONGLONG Speak(const SpeakCall& request);
    const Render* KeptRender(const SpeakCall& request);
    void CheckRenders();
    bool SpeakPieces(Sound& sound, const SpeakCall& request);
    Outcome SpeakPiece(Sound& sound, const SpeakCall& request, std::u16string_view piece, bool first);
    Outcome TryPiece(Sound& sound, const SpeakCall& request, std::u16string_view piece, bool first);
    bool TryAgainAfterDeath(Sound& sound, const SpeakCall& request, int deaths);
    void Close(Sound& sound, const SpeakCall& request, bool whole);
    LONGLONG Replay(const Render& render, const SpeakCall& request);
    void BlameDeaths(Sound& sound, const SpeakCall& request);
    Outcome Pump(Sound& sound, const SpeakCall& request);
    bool SendCancel(Cancel& cancel);
    Outcome Unanswered(SynthProcess::Event event, Sound& sound, const SpeakCall& request, bool cancelSent);
    bool EngineFailed(Sound& sound, const SpeakCall& request, std::span<const char> payload);
    std::optional<Outcome> Take(Sound& sound, const SpeakCall& request, const SynthProcess::Frame& frame,
                                bool wanted);

    std::unique_ptr<AudioOutput> audio_;
    std::unique_ptr<SynthProcess> helper_;
    RenderCache renders_;  // the worker's own
    int wake_;
    int wakeError_;  // why there is no wake_
    com::Ref<com::ConnectionPoint> events_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_changed_;
    std::deque<SpeakCall> queue_;
    LONG nextStream_ = 1;
    LONG finished_ = 0;                   // every request up to this one is finished or dropped
    LONG cancelUpTo_ = 0;                 // purged: requests up to this one are not (or no longer) spoken
    std::atomic<bool> stopping_ = false;  // also read by the worker outside the lock
};

}  // namespace speechsvc
