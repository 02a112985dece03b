// The floor of the click-to-sound figures: a click writes a ready-made beep to a sound-server
// stream. The first click connects, as the tool's first click does.
#include "bench/e2e/anchors/AnchorForm.h"

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <pulse/pulseaudio.h>
#include <vector>

namespace {

constexpr pa_sample_spec kSpec{PA_SAMPLE_S16LE, 22050, 1};

// Play runs on the GUI thread while PulseAudio runs its callbacks on the loop's own thread. Once
// that thread has started, context and stream are touched only under the loop's lock, or after the
// loop has been stopped.
class Beeper {
public:
    Beeper() {
        // A tenth of a second: 22050 / 10 = 2205 samples, which hold 44 full cycles of the 440 Hz
        // tone.
        tone_.resize(kSpec.rate / 10);
        for (size_t i = 0; i < tone_.size(); ++i)
            tone_[i] = std::int16_t(12000 * std::sin(2 * std::numbers::pi * 440 * double(i) / kSpec.rate));
    }
    ~Beeper() {
        if (!loop_)
            return;
        // Stopped first, and without the lock held, so no callback can run while the stream and
        // context are taken down.
        pa_threaded_mainloop_stop(loop_);
        if (stream_) {
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        pa_threaded_mainloop_free(loop_);
    }

    void Play() {
        if (!loop_ && !Connect())
            return;
        pa_threaded_mainloop_lock(loop_);
        // The size is in bytes: 2205 samples of 2 bytes make 4410. With no free callback given,
        // the library copies the data, so tone_ can be written again on the next click.
        if (pa_stream_write(stream_, tone_.data(), tone_.size() * 2, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            std::fprintf(stderr, "beep: %s\n", pa_strerror(pa_context_errno(context_)));
        pa_threaded_mainloop_unlock(loop_);
    }

private:
    // Wakes the thread waiting in Connect, which then reads the state again for itself.
    static void Signal(void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    bool Connect() {
        loop_ = pa_threaded_mainloop_new();
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "beep anchor");
        pa_context_set_state_callback(
            context_, [](pa_context*, void* l) { Signal(l); }, loop_);
        pa_threaded_mainloop_lock(loop_);
        bool ok = pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0 &&
                  pa_threaded_mainloop_start(loop_) >= 0;
        // The wait releases the lock while it sleeps and takes it back before returning, so the
        // callback can run in between. A wake-up may report an intermediate state, hence the loop;
        // a failed or terminated context ends it.
        while (ok && pa_context_get_state(context_) != PA_CONTEXT_READY) {
            ok = PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
            if (ok)
                pa_threaded_mainloop_wait(loop_);
        }
        if (ok) {
            stream_ = pa_stream_new(context_, "beep", &kSpec, nullptr);
            pa_stream_set_state_callback(
                stream_, [](pa_stream*, void* l) { Signal(l); }, loop_);
            // 20 ms at 22050 Hz is 441 samples, or 882 bytes. The fields set to -1 leave the
            // choice to the server.
            const auto target = std::uint32_t(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &kSpec));
            pa_buffer_attr buffer{std::uint32_t(-1), target, std::uint32_t(-1), std::uint32_t(-1),
                                  std::uint32_t(-1)};
            ok = pa_stream_connect_playback(stream_, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr,
                                            nullptr) >= 0;
            while (ok && pa_stream_get_state(stream_) != PA_STREAM_READY) {
                ok = PA_STREAM_IS_GOOD(pa_stream_get_state(stream_));
                if (ok)
                    pa_threaded_mainloop_wait(loop_);
            }
        }
        if (!ok)
            std::fprintf(stderr, "beep: %s\n", pa_strerror(pa_context_errno(context_)));
        pa_threaded_mainloop_unlock(loop_);
        return ok;
    }

    std::vector<std::int16_t> tone_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Beeper beeper;
    // The handler holds a reference to beeper, so beeper is declared before form and is destroyed
    // after it.
    const auto form = anchor::BuildForm([&beeper](int, const char*) { beeper.Play(); });
    form->show();
    return app.exec();
}
