#include "bench/e2e/probe/MonitorRecorder.h"

#include "bench/e2e/probe/Clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <pulse/pulseaudio.h>
#include <vector>

namespace {

// The null sink's own format, so the server records without resampling.
constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, 22050, 1};
// About -60 dBFS: an engine's leading pause may hold a few counts of noise nobody hears.
constexpr int kThreshold = 32;
// About -40 dBFS, in 1 ms blocks: where a listener hears speech begin.
constexpr int kHeardThreshold = 328;
constexpr std::size_t kHeardBlock = kSpec.rate / 1000;
// Sound after this much silence begins a new stretch.
constexpr std::int64_t kStretchGap = 5 * probe::kMs;

}  // namespace

struct probe::MonitorRecorder::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::int64_t> stretches;  // start of each stretch above -60 dBFS, ascending
    std::int64_t lastSound = 0;
    std::vector<std::int64_t> heard;  // start of each stretch heard, ascending
    std::int64_t lastHeard = 0;
    std::size_t blockFill = 0;    // samples of the current 1 ms block so far
    std::int64_t blockHeard = 0;  // the time of its first sample above -40 dBFS, 0 before one

    // The null sink mixes just in time and hands each block to its monitor at once, so a block
    // reaches us when it was mixed, and data still queued behind a fragment came later. The
    // stream's latency figure adds nothing here and lags by several milliseconds when a new
    // stream joins the sink, which would date that stream's first sound too early.
    void Read() {
        const std::int64_t now = NowNs();
        size_t queued = pa_stream_readable_size(stream);
        while (queued > 0 && queued != size_t(-1)) {
            const void* data = nullptr;
            size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0)
                return;
            queued -= std::min(queued, bytes);
            const std::int64_t at = now - std::int64_t(pa_bytes_to_usec(queued, &kSpec)) * 1000;
            if (data)
                Scan(static_cast<const std::int16_t*>(data), bytes / 2, at);
            pa_stream_drop(stream);
        }
    }

    // Every sample of a fragment takes the fragment's time: later than the truth by at most
    // one fragment, never earlier.
    void Scan(const std::int16_t* samples, size_t count, std::int64_t at) {
        bool any = false;
        std::unique_lock lock(mutex);
        for (size_t i = 0; i < count; ++i) {
            const int level = std::abs(int(samples[i]));
            // A block is dated by its loud sample, not by its start: the start may have come
            // in an earlier fragment, from before the click.
            if (level > kHeardThreshold && blockHeard == 0)
                blockHeard = at;
            if (++blockFill == kHeardBlock) {
                if (blockHeard != 0) {
                    if (lastHeard == 0 || blockHeard - lastHeard > kStretchGap)
                        heard.push_back(blockHeard);
                    lastHeard = std::max(lastHeard, blockHeard);
                    any = true;
                }
                blockFill = 0;
                blockHeard = 0;
            }
            if (level <= kThreshold)
                continue;
            if (lastSound == 0 || at - lastSound > kStretchGap)
                stretches.push_back(at);
            lastSound = std::max(lastSound, at);
            any = true;
        }
        lock.unlock();
        if (any)
            changed.notify_all();
    }
};

probe::MonitorRecorder::MonitorRecorder() : state_(std::make_unique<State>()) {}

probe::MonitorRecorder::~MonitorRecorder() {
    if (!state_->loop)
        return;
    pa_threaded_mainloop_stop(state_->loop);
    if (state_->stream) {
        pa_stream_disconnect(state_->stream);
        pa_stream_unref(state_->stream);
    }
    pa_context_disconnect(state_->context);
    pa_context_unref(state_->context);
    pa_threaded_mainloop_free(state_->loop);
}

bool probe::MonitorRecorder::Start(const std::string& source, std::string* error) {
    State& s = *state_;
    s.loop = pa_threaded_mainloop_new();
    s.context = pa_context_new(pa_threaded_mainloop_get_api(s.loop), "fayin latency probe");
    auto signal = [](auto*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    };
    pa_context_set_state_callback(s.context, signal, s.loop);
    pa_threaded_mainloop_lock(s.loop);
    bool ok = pa_context_connect(s.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
              pa_threaded_mainloop_start(s.loop) >= 0;
    while (ok && pa_context_get_state(s.context) != PA_CONTEXT_READY) {
        ok = PA_CONTEXT_IS_GOOD(pa_context_get_state(s.context));
        if (ok)
            pa_threaded_mainloop_wait(s.loop);
    }
    if (ok) {
        s.stream = pa_stream_new(s.context, "monitor", &kSpec, nullptr);
        pa_stream_set_state_callback(s.stream, signal, s.loop);
        pa_stream_set_read_callback(
            s.stream, [](pa_stream*, size_t, void* state) { static_cast<State*>(state)->Read(); }, &s);
        // Small fragments: a sample reaches us within about a millisecond of the sink's mixing it.
        const auto fragment = std::uint32_t(pa_usec_to_bytes(PA_USEC_PER_MSEC, &kSpec));
        pa_buffer_attr buffer{std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1), std::uint32_t(-1),
                              fragment};
        const auto flags = PA_STREAM_ADJUST_LATENCY;
        ok = pa_stream_connect_record(s.stream, source.c_str(), &buffer, flags) >= 0;
        while (ok && pa_stream_get_state(s.stream) != PA_STREAM_READY) {
            ok = PA_STREAM_IS_GOOD(pa_stream_get_state(s.stream));
            if (ok)
                pa_threaded_mainloop_wait(s.loop);
        }
    }
    if (!ok)
        *error = std::string("recording ") + source + ": " + pa_strerror(pa_context_errno(s.context));
    pa_threaded_mainloop_unlock(s.loop);
    return ok;
}

namespace {

std::chrono::steady_clock::time_point Until(std::int64_t deadline) {
    return std::chrono::steady_clock::now() +
           std::chrono::nanoseconds(std::max<std::int64_t>(0, deadline - probe::NowNs()));
}

}  // namespace

std::optional<std::int64_t> probe::MonitorRecorder::FirstSoundAfter(std::int64_t after, std::int64_t deadline,
                                                                    Level level) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    const std::vector<std::int64_t>& starts = level == Level::kHeard ? s.heard : s.stretches;
    for (;;) {
        const auto found = std::lower_bound(starts.begin(), starts.end(), after);
        if (found != starts.end())
            return *found;
        if (NowNs() >= deadline)
            return std::nullopt;
        // Short waits: the deadline is on our clock, and a notification may come just before.
        s.changed.wait_until(
            lock, std::min(Until(deadline), std::chrono::steady_clock::now() + std::chrono::milliseconds(5)));
    }
}

bool probe::MonitorRecorder::WaitQuiet(std::int64_t quiet, std::int64_t deadline) {
    for (;;) {
        const std::int64_t now = NowNs();
        const std::int64_t last = LastSound();
        if (now - last >= quiet)
            return true;
        if (now >= deadline)
            return false;
        timespec pause{0, 10 * kMs};
        nanosleep(&pause, nullptr);
    }
}

std::int64_t probe::MonitorRecorder::LastSound() {
    const std::lock_guard lock(state_->mutex);
    return state_->lastSound;
}

std::int64_t probe::MonitorRecorder::LastHeard() {
    const std::lock_guard lock(state_->mutex);
    return state_->lastHeard;
}
