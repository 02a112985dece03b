// Any byte stream on the synthesis helper's stdin must give well-formed answers: each speak
// request is refused with a reason or served, in order, and the pieces an engine is handed
// are short, valid UTF-8 and never blank. The frames are read as the helper reads them and
// served by stand-in engines; the real engines are not what is tested here.
#include "platform/speechsvc/synth/FrameIo.h"
#include "platform/speechsvc/synth/Request.h"
#include "platform/speechsvc/synth/TextPrep.h"
#include "tests/fuzz/Answers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unicode/ustring.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace synth;

[[noreturn]] void Broken() { std::abort(); }

bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// Checks every piece it is handed and answers with a few samples.
class CheckingEngine final : public SpeechEngine {
public:
    CheckingEngine(int rate, std::size_t pieceUnits) : rate_(rate), pieceUnits_(pieceUnits) {}
    int sampleRate() const override { return rate_; }
    std::size_t pieceUnits() const override { return pieceUnits_; }
    std::string selectVoice(const std::string& voice) override {
        return voice.empty() || voice.size() > 64 ? "no such voice" : "";
    }
    std::string speak(const std::string& piece, int rate, int volume, AudioSink& sink) override {
        if (rate < -10 || rate > 10 || volume < 0 || volume > 100 || piece.empty())
            Broken();
        UErrorCode status = U_ZERO_ERROR;
        int32_t units = 0;
        u_strFromUTF8(nullptr, 0, &units, piece.data(), int32_t(piece.size()), &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
            Broken();
        if (std::size_t(units) > pieceUnits_ || IsBlank(piece.front()) || IsBlank(piece.back()))
            Broken();
        const std::int16_t samples[4] = {1, -1, 2, -2};
        return sink.consume(samples, 4) ? "" : "stopped";
    }

private:
    int rate_;
    std::size_t pieceUnits_;
};

// Writes the answers as the helper does, to be read back afterwards.
class Answers final : public RequestSink {
public:
    explicit Answers(int fd) : fd_(fd) {}
    void announce(const FormatInfo& format) override { Put(FrameType::kFormat, &format, sizeof format); }
    bool consume(const std::int16_t* samples, std::size_t count) override {
        Put(FrameType::kAudio, samples, count * sizeof *samples);
        return true;
    }
    bool stopped() const override { return false; }
    void Finish(const std::string& failure) {
        if (failure.empty())
            Put(FrameType::kDone);
        else
            Put(FrameType::kError, failure.data(), failure.size());
    }

private:
    void Put(FrameType type, const void* payload = nullptr, std::size_t length = 0) {
        if (!writeFrame(fd_, type, payload, std::uint32_t(length)))
            Broken();
    }
    int fd_;
};

int32_t CodePoints(const std::u16string& text) {
    return u_countChar32(reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()));
}

int MemoryFile(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        Broken();
    return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int in = MemoryFile("requests");
    const int out = MemoryFile("answers");
    if (size > 0 && write(in, data, size) != ssize_t(size))
        Broken();
    lseek(in, 0, SEEK_SET);

    CheckingEngine flite(16000, 200);
    CheckingEngine espeak(22050, 12);  // short pieces, so that cutting is exercised often
    Answers answers(out);
    FrameHeader header{};
    std::vector<std::byte> payload;
    std::size_t requests = 0;
    // The helper reads until the stream ends or breaks; other frames than kSpeak change no answer.
    while (readFrame(in, header, payload) == ReadResult::kFrame) {
        if (header.type != FrameType::kSpeak)
            continue;
        ++requests;
        Speak speak;
        std::string failure = parseSpeak(payload, speak);
        if (failure.empty()) {
            const std::u16string clean = cleanText(speak.text);
            if (CodePoints(clean) != CodePoints(speak.text))
                Broken();
            SpeechEngine* engine = speak.head.engine == Engine::kFlite      ? &flite
                                   : speak.head.engine == Engine::kEspeakNg ? &espeak
                                                                            : nullptr;
            failure = serveSpeak(engine, speak, answers);
        }
        answers.Finish(failure);
    }
    lseek(out, 0, SEEK_SET);
    if (answers::Finished(out) != int(requests))
        Broken();
    close(in);
    close(out);
    return 0;
}
