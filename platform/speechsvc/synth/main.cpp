// fayin-synth: turns speak requests on stdin into PCM frames on stdout (see SynthProtocol.h).
// The engines run here rather than in the tool because they can abort or exit() on odd text.

#include "platform/speechsvc/synth/Engine.h"
#include "platform/speechsvc/synth/FrameIo.h"
#include "platform/speechsvc/synth/TextPrep.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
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
        while (readFrame(STDIN_FILENO, header, payload) == ReadResult::kFrame) {
            if (header.type == FrameType::kSpeak) {
                std::lock_guard lock(mutex_);
                pending_.emplace_back(++received, std::move(payload));
                ready_.notify_one();
            } else if (header.type == FrameType::kCancel) {
                cancelledUpTo_.store(received);
            }
        }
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

void send(FrameType type, const void* payload = nullptr, std::size_t length = 0) {
    // Nobody is left to speak to: leave without running destructors under the reader thread.
    if (!writeFrame(STDOUT_FILENO, type, payload, static_cast<std::uint32_t>(length)))
        _exit(0);
}

class FrameSink final : public AudioSink {
public:
    FrameSink(const Inbox& inbox, std::uint64_t sequence) : inbox_(inbox), sequence_(sequence) {}
    bool consume(const std::int16_t* samples, std::size_t count) override {
        for (std::size_t done = 0; done < count && !stopped(); done += kSamplesPerFrame) {
            std::size_t n = std::min(kSamplesPerFrame, count - done);
            send(FrameType::kAudio, samples + done, n * sizeof *samples);
        }
        return !stopped();
    }
    bool stopped() const { return inbox_.cancelled(sequence_); }

private:
    const Inbox& inbox_;
    std::uint64_t sequence_;
};

struct Speak {
    SpeakRequest head;
    std::string voice;
    std::u16string text;
};

// The one place a request's outcome is written: kDone, or kError with its reason.
void finish(const std::string& failure) {
    if (failure.empty())
        send(FrameType::kDone);
    else
        send(FrameType::kError, failure.data(), failure.size());
}

std::string parse(const std::vector<std::byte>& payload, Speak& out) {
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
    const auto* at = reinterpret_cast<const char*>(payload.data()) + sizeof h;
    out.voice.assign(at, h.engineVoiceBytes);
    out.text.resize(h.textUnits);
    std::memcpy(out.text.data(), at + h.engineVoiceBytes, std::size_t{h.textUnits} * 2);
    return {};
}

std::string serve(SpeechEngine* engine, const Speak& speak, FrameSink& sink) {
    if (!engine)
        return "unknown engine " + std::to_string(static_cast<std::uint32_t>(speak.head.engine));
    if (std::string failure = engine->selectVoice(speak.voice); !failure.empty())
        return failure;
    FormatInfo format{static_cast<std::uint32_t>(engine->sampleRate())};
    send(FrameType::kFormat, &format, sizeof format);
    std::u16string clean = cleanText(speak.text);
    // Piece by piece, so a long text starts sounding at once and the pipe paces the work.
    PieceSplitter pieces(clean, engine->pieceUnits());
    std::string piece;
    while (!sink.stopped() && pieces.next(piece)) {
        if (std::string failure = engine->speak(piece, speak.head.rate, speak.head.volume, sink); !failure.empty())
            return failure;
    }
    return {};
}

}  // namespace
}  // namespace synth

int main() {
    using namespace synth;
    std::signal(SIGPIPE, SIG_IGN);
    // Loading starts now, before the first request arrives.
    std::unique_ptr<SpeechEngine> flite = makeFliteEngine();
    std::unique_ptr<SpeechEngine> espeak = makeEspeakEngine();
    Inbox inbox;
    inbox.start();
    while (auto request = inbox.nextRequest()) {
        Speak speak;
        std::string failure = parse(request->second, speak);
        if (failure.empty()) {
            SpeechEngine* engine = speak.head.engine == Engine::kFlite      ? flite.get()
                                   : speak.head.engine == Engine::kEspeakNg ? espeak.get()
                                                                             : nullptr;
            FrameSink sink(inbox, request->first);
            failure = serve(engine, speak, sink);
        }
        finish(failure);
    }
    // The reader thread may still be blocked; the engines hold nothing that needs closing.
    _exit(0);
}
