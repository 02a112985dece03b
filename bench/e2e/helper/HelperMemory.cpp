// helper-memory HELPER TEXT ENGINE VOICE SECONDS
// Drives the synthesis helper as the speech service does: the text of file TEXT (UTF-16LE) in
// the service's pieces, each sent once the one before is done, reading the audio for SECONDS
// of wall time (or to its end), then a cancel. ENGINE piper: VOICE is the model's path, which
// the helper is given to load as it starts, as the service gives it the catalogue's. Prints the helper's peak
// resident memory (what /usr/bin/time -v reports), the time to its first audio and how much audio it made.
#include "bench/e2e/probe/Clock.h"
#include "platform/speechsvc/TextPieces.h"
#include "platform/speechsvc/protocol/FrameIo.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

double NowS() { return double(probe::NowNs()) / 1e9; }

[[noreturn]] void Fail(const char* message) {
    std::fprintf(stderr, "helper-memory: %s\n", message);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6)
        Fail("usage: helper-memory HELPER TEXT flite|espeak-ng|piper VOICE SECONDS");
    std::signal(SIGPIPE, SIG_IGN);
    std::ifstream file(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string voice = argv[4];
    const bool flite = std::strcmp(argv[3], "flite") == 0;
    const bool piper = std::strcmp(argv[3], "piper") == 0;
    const synth::Engine engine = flite   ? synth::Engine::kFlite
                                 : piper ? synth::Engine::kPiper
                                         : synth::Engine::kEspeakNg;
    const bool english = flite || piper;
    const double seconds = std::atof(argv[5]);

    std::u16string units(text.size() / 2, u'\0');
    std::memcpy(units.data(), text.data(), units.size() * 2);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        Fail("pipe failed");
    const double started = NowS();
    const pid_t helper = fork();
    if (helper == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        for (int fd : {in[0], in[1], out[0], out[1]})
            close(fd);
        if (piper)
            execl(argv[1], argv[1], "--piper-model", argv[4], static_cast<char*>(nullptr));
        else
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    const int toHelper = in[1], fromHelper = out[0];

    // Sends the next piece as the service cuts it and flags it for a listener, from a thread of its own, so
    // that a helper that answers early cannot block on a full pipe while we are still writing.
    std::size_t next = 0;
    std::thread writer;
    const auto sendNext = [&] {
        const std::size_t length = speechsvc::PieceLength(units, next);
        const synth::SpeakRequest request{engine,
                                          english ? -1 : -2,
                                          100,
                                          std::uint32_t(voice.size()),
                                          std::uint32_t(length),
                                          next == 0 ? std::uint32_t{synth::kShortStart} : 0};
        std::string payload(reinterpret_cast<const char*>(&request), sizeof request);
        payload += voice;
        payload.append(reinterpret_cast<const char*>(units.data() + next), length * 2);
        next += length;
        if (writer.joinable())
            writer.join();
        writer = std::thread([toHelper, payload = std::move(payload)] {
            synth::writeFrame(toHelper, synth::FrameType::kSpeak, payload.data(),
                              std::uint32_t(payload.size()));
        });
    };
    sendNext();

    double firstAudio = -1;
    std::uint64_t samples = 0;
    std::uint32_t rate = 0;
    bool cancelled = false;
    const char* outcome = "lost";
    std::vector<std::byte> body;
    for (;;) {
        synth::FrameHeader header;
        if (synth::readFrame(fromHelper, header, body) != synth::ReadResult::kFrame)
            break;
        if (header.type == synth::FrameType::kFormat && body.size() >= sizeof(synth::FormatInfo)) {
            std::memcpy(&rate, body.data(), sizeof rate);
        } else if (header.type == synth::FrameType::kAudio) {
            if (firstAudio < 0)
                firstAudio = NowS() - started;
            samples += body.size() / 2;
        } else if (header.type == synth::FrameType::kDone && !cancelled && next < units.size()) {
            sendNext();
        } else if (header.type == synth::FrameType::kDone || header.type == synth::FrameType::kError) {
            outcome = header.type == synth::FrameType::kDone ? (cancelled ? "cancelled" : "done") : "error";
            break;
        }
        if (!cancelled && NowS() - started > seconds) {
            writer.join();
            synth::writeFrame(toHelper, synth::FrameType::kCancel);
            cancelled = true;
        }
    }
    if (writer.joinable())
        writer.join();
    close(toHelper);
    close(fromHelper);
    int status = 0;
    rusage usage{};
    wait4(helper, &status, 0, &usage);
    std::printf(
        "helper_peak_kb %ld\nfirst_audio_ms %.1f\naudio_s %.1f\nwall_s %.1f\noutcome %s\nexit_status %d\n",
        usage.ru_maxrss, firstAudio * 1e3, rate ? double(samples) / rate : 0.0, NowS() - started, outcome,
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
