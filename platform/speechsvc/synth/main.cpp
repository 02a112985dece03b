// fayin-synth: turns speak requests on stdin into PCM frames on stdout (see SynthProtocol.h).
// The engines run here rather than in the tool because they can abort or exit() on odd text.

#include "platform/speechsvc/synth/Engine.h"
#include "platform/speechsvc/synth/FrameIo.h"
#include "platform/speechsvc/synth/Request.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace synth {
namespace {

constexpr std::size_t kSamplesPerFrame = 4096;

// Reads stdin on its own thread, so that a kCancel is seen while synthesis runs.
class Inbox {
public:
    void start() {
        std::thread([this] { run(); }).detach();
    }

    // The next kSpeak payload with its sequence number; nullopt once stdin has ended.
    std::optional<std::pair<std::uint64_t, std::vector<std::byte>>> nextRequest() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !pending_.empty() || ended_; });
        if (pending_.empty())
            return std::nullopt;
        auto request = std::move(pending_.front());
        pending_.pop_front();
        return request;
    }

    // A kCancel stops the request received last before it; one that arrives after its request
    // has ended must not stop the next, hence the sequence numbers.
    bool cancelled(std::uint64_t sequence) const {
        return ended_.load() || cancelledUpTo_.load() >= sequence;
    }

private:
    void run() {
        FrameHeader header{};
        std::vector<std::byte> payload;
        std::uint64_t received = 0;
        ReadResult result;
        while ((result = readFrame(STDIN_FILENO, header, payload)) == ReadResult::kFrame) {
            if (header.type == FrameType::kSpeak) {
                std::lock_guard lock(mutex_);
                pending_.emplace_back(++received, std::move(payload));
                ready_.notify_one();
            } else if (header.type == FrameType::kCancel) {
                cancelledUpTo_.store(received);
            }
        }
        if (result == ReadResult::kBroken)
            std::fputs("fayin-synth: malformed frame on input, stopping\n", stderr);
        std::lock_guard lock(mutex_);
        ended_.store(true);
        ready_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::uint64_t, std::vector<std::byte>>> pending_;
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> cancelledUpTo_{0};
};

// The frames' own descriptor; fd 1 itself is pointed at stderr, so that whatever an engine
// prints cannot end up inside a frame.
int framesOut = STDOUT_FILENO;

void send(FrameType type, const void* payload = nullptr, std::size_t length = 0) {
    // Nobody is left to speak to: leave without running destructors under the reader thread.
    if (!writeFrame(framesOut, type, payload, static_cast<std::uint32_t>(length)))
        _exit(0);
}

class FrameSink final : public RequestSink {
public:
    FrameSink(const Inbox& inbox, std::uint64_t sequence) : inbox_(inbox), sequence_(sequence) {}
    void announce(const FormatInfo& format) override { send(FrameType::kFormat, &format, sizeof format); }
    bool consume(const std::int16_t* samples, std::size_t count) override {
        for (std::size_t done = 0; done < count && !stopped(); done += kSamplesPerFrame) {
            std::size_t n = std::min(kSamplesPerFrame, count - done);
            send(FrameType::kAudio, samples + done, n * sizeof *samples);
        }
        return !stopped();
    }
    bool stopped() const override { return inbox_.cancelled(sequence_); }

private:
    const Inbox& inbox_;
    std::uint64_t sequence_;
};

// The one place a request's outcome is written: kDone, or kError with its reason.
void finish(const std::string& failure) {
    if (failure.empty())
        send(FrameType::kDone);
    else
        send(FrameType::kError, failure.data(), failure.size());
}

}  // namespace
}  // namespace synth

int main() {
    using namespace synth;
    std::signal(SIGPIPE, SIG_IGN);
    framesOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (framesOut < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    // Loading starts now, before the first request arrives.
    std::unique_ptr<SpeechEngine> flite = makeFliteEngine();
    std::unique_ptr<SpeechEngine> espeak = makeEspeakEngine();
    Inbox inbox;
    inbox.start();
    while (auto request = inbox.nextRequest()) {
        Speak speak;
        SpeechEngine* engine = nullptr;
        std::string failure = parseSpeak(request->second, speak);
        // A long text would otherwise be held three times over while it is spoken.
        std::vector<std::byte>().swap(request->second);
        if (failure.empty()) {
            engine = speak.head.engine == Engine::kFlite      ? flite.get()
                     : speak.head.engine == Engine::kEspeakNg ? espeak.get()
                                                              : nullptr;
            FrameSink sink(inbox, request->first);
            failure = serveSpeak(engine, speak, sink);
        }
        finish(failure);
        // An engine whose data failed to load stays so in this process; the helper the service
        // starts for the next request loads it anew, so data put back is used at once.
        if (engine && engine->unusable())
            _exit(0);
    }
    // The reader thread may still be blocked; the engines hold nothing that needs closing.
    _exit(0);
}
