#include "synth/Serve.h"

#include "platform/speechsvc/protocol/FrameIo.h"
#include "synth/Request.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>

namespace synth {
namespace {

// What the reader thread hands the request loop.
class Inbox {
public:
    explicit Inbox(int in) : in_(in) {}

    void run() {
        FrameHeader header{};
        std::vector<std::byte> payload;
        std::uint64_t received = 0;
        ReadResult result;
        while ((result = readFrame(in_, header, payload)) == ReadResult::kFrame) {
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

    // The next kSpeak payload with its sequence number; nullopt once the input has ended.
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
    const int in_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<std::uint64_t, std::vector<std::byte>>> pending_;
    std::atomic<bool> ended_{false};
    std::atomic<std::uint64_t> cancelledUpTo_{0};
};

class Answers {
public:
    explicit Answers(int out) : out_(out) {}

    void send(FrameType type, const void* payload = nullptr, std::size_t length = 0) const {
        // Leave without running destructors under the reader thread.
        if (!writeFrame(out_, type, payload, static_cast<std::uint32_t>(length)))
            _exit(0);
    }

    // The one place a request's outcome is written: kDone, or kError with its reason.
    void finish(const Failure& failure) const {
        if (failure.message.empty()) {
            send(FrameType::kDone);
            return;
        }
        std::string payload(sizeof failure.reason, '\0');
        std::memcpy(payload.data(), &failure.reason, sizeof failure.reason);
        payload += failure.message;
        send(FrameType::kError, payload.data(), payload.size());
    }

private:
    const int out_;
};

class FrameSink final : public RequestSink {
public:
    FrameSink(const Answers& answers, const Inbox& inbox, std::uint64_t sequence)
        : answers_(answers), inbox_(inbox), sequence_(sequence) {}
    void announce(const FormatInfo& format) override {
        answers_.send(FrameType::kFormat, &format, sizeof format);
    }
    bool consume(const std::int16_t* samples, std::size_t count) override {
        for (std::size_t done = 0; done < count && !stopped(); done += kAudioFrameSamples) {
            std::size_t n = std::min(kAudioFrameSamples, count - done);
            answers_.send(FrameType::kAudio, samples + done, n * sizeof *samples);
        }
        return !stopped();
    }
    bool stopped() const override { return inbox_.cancelled(sequence_); }

private:
    const Answers& answers_;
    const Inbox& inbox_;
    std::uint64_t sequence_;
};

}  // namespace

void serveRequests(int in, int out, SpeechEngine& flite, SpeechEngine& espeak, SpeechEngine* piper) {
    // Shared with the reader, which may outlive this call when an engine gives up.
    const auto inbox = std::make_shared<Inbox>(in);
    std::thread reader([inbox] { inbox->run(); });
    const Answers answers(out);
    bool usable = true;
    while (usable) {
        auto request = inbox->nextRequest();
        if (!request)
            break;
        Speak speak;
        SpeechEngine* engine = nullptr;
        Failure failure{ErrorReason::kInput, parseSpeak(request->second, speak)};
        // A long text would otherwise be held three times over while it is spoken.
        std::vector<std::byte>().swap(request->second);
        if (failure.message.empty()) {
            engine = speak.head.engine == Engine::kFlite      ? &flite
                     : speak.head.engine == Engine::kEspeakNg ? &espeak
                     : speak.head.engine == Engine::kPiper    ? piper
                                                              : nullptr;
            FrameSink sink(answers, *inbox, request->first);
            failure = serveSpeak(engine, speak, sink);
        }
        answers.finish(failure);
        // An engine whose data failed to load stays so in this process; the helper the service
        // starts for the next request loads it anew, so data put back is used at once.
        usable = !engine || !engine->unusable();
    }
    if (usable)
        reader.join();  // the input has ended
    else
        reader.detach();  // still waiting for input
}

}  // namespace synth
