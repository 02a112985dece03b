// Any byte stream on the synthesis helper's stdin must give well-formed answers: each speak
// request is refused with a reason or served, in order, and the pieces an engine is handed
// are short, valid UTF-8 and never blank. The helper's own request loop reads the stream from
// a pipe and serves it with stand-in engines; the real engines are not what is tested here.
#include "platform/speechsvc/protocol/FrameIo.h"
#include "synth/Request.h"
#include "synth/Serve.h"
#include "synth/TextPrep.h"
#include "tests/fuzz/Answers.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <thread>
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

int32_t CodePoints(const std::u16string& text) {
    return u_countChar32(reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()));
}

int MemoryFile(const char* name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        Broken();
    return fd;
}

// The kSpeak frames the helper will answer: those before the stream ends or breaks. Checks
// on the way that cleaning a text keeps its characters.
int SpeakFrames(const std::uint8_t* data, std::size_t size, std::size_t& wellFormed) {
    const int fd = MemoryFile("requests");
    if (size > 0 && write(fd, data, size) != ssize_t(size))
        Broken();
    lseek(fd, 0, SEEK_SET);
    FrameHeader header{};
    std::vector<std::byte> payload;
    int count = 0;
    while (readFrame(fd, header, payload) == ReadResult::kFrame) {
        wellFormed = std::size_t(lseek(fd, 0, SEEK_CUR));
        if (header.type != FrameType::kSpeak)
            continue;
        ++count;
        Speak speak;
        if (parseSpeak(payload, speak).empty() && CodePoints(cleanText(speak.text)) != CodePoints(speak.text))
            Broken();
    }
    close(fd);
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t wellFormed = 0;
    const int requests = SpeakFrames(data, size, wellFormed);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        Broken();
    CheckingEngine flite(16000, 200);
    CheckingEngine espeak(22050, 12);  // short pieces, so that cutting is exercised often
    std::thread helper([&] { serveRequests(in[0], out[1], flite, espeak); });

    // The input stays open until every request is answered: its end would stop them all.
    for (std::size_t at = 0; at < wellFormed;) {
        const ssize_t n = write(in[1], data + at, wellFormed - at);
        if (n <= 0)
            Broken();
        at += std::size_t(n);
    }
    if (requests > 0 && answers::Finished(out[0], requests) != requests)
        Broken();
    // What follows the last whole frame ends the stream as a broken frame does; the reader
    // stops at its first bytes, so the rest is offered only as far as the pipe takes it.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    if (wellFormed < size && write(in[1], data + wellFormed, size - wellFormed) < 0 && errno != EAGAIN)
        Broken();
    close(in[1]);
    helper.join();
    for (int fd : {in[0], out[0], out[1]})
        close(fd);
    return 0;
}
