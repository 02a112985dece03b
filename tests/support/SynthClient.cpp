/*
 * Speaks the helper's framed pipe protocol from the test's side, and runs the engines' own
 * programs to get samples to compare with. SynthClient keeps one helper process with a pipe each
 * way; speak() sends a request and gathers the answering frames into a Reply until an end frame,
 * the loss of the helper or the time limit. pid_ tells whether there is a helper: closeAndWait()
 * resets it, and the next speak() then starts another. Both sides use the same spawn and wait
 * functions, and the pipes are close-on-exec so that a child gets only the ends meant for it.
 */
#include "tests/support/SynthClient.h"

#include "platform/speechsvc/protocol/FrameIo.h"
#include "platform/win/ProgramFile.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace synth::test {
namespace {

using Clock = std::chrono::steady_clock;

// A negative `in` leaves the child with the caller's stdin. dup2 clears close-on-exec on the
// copies, so only the standard descriptors carry the pipes into the program.
pid_t spawn(const std::vector<std::string>& argv, int in, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno.
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    // A signal handled during the wait interrupts it with EINTR, which does not mean the child has
    // ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

std::string helperPath() {
    // For a test program /b/bin/t this gives /b/libexec/fayin/fayin-synth; lexically_normal folds
    // the ".." without looking at the disk.
    auto self = win::ProgramFile();
    return (self.parent_path() / ".." / "libexec" / "fayin" / "fayin-synth").lexically_normal().string();
}

std::string runProgram(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = spawn(argv, -1, fds[1]);
    // The parent's copy of the write end must go, or the read below would never see the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    close(fds[0]);
    // Waiting comes after reading: a program blocked on a full pipe could not exit. Its exit
    // status is dropped, so a failed program shows only as missing or short output.
    waitFor(pid);
    return out;
}

std::vector<std::int16_t> samplesAfterWavHeader(const std::string& wav) {
    // 49 bytes give (49 - 44) / 2 = 2 samples, the odd byte being dropped; 44 bytes or fewer give
    // none.
    std::vector<std::int16_t> pcm(wav.size() > 44 ? (wav.size() - 44) / 2 : 0);
    if (!pcm.empty())
        std::memcpy(pcm.data(), wav.data() + 44, pcm.size() * 2);
    return pcm;
}

std::vector<std::int16_t> programSamples(Engine engine, const std::string& voice, int rate,
                                         const std::string& text) {
    const ProgramRate* at = nullptr;
    for (const ProgramRate& r : kProgramRates)
        if (r.rate == rate)
            at = &r;
    if (!at)
        return {};
    if (engine == Engine::kEspeakNg)
        return samplesAfterWavHeader(
            runProgram({"espeak-ng", "-v", voice, "-s", at->wordsPerMinute, "--stdout", "--", text}));
    // flite writes a WAV file only to a named file.
    const testsupport::TempDir dir;
    // The folder lasts until this function returns, so the file is read back before it is removed.
    const std::string file = (dir / "flite.wav").string();
    runProgram({"flite", "--setf", std::string("duration_stretch=") + at->durationStretch, "-voice", "slt",
                "-t", text, "-o", file});
    std::ifstream in(file, std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return samplesAfterWavHeader(wav);
}

SynthClient::SynthClient(int pipeBytes, std::string helper, std::vector<std::string> arguments)
    : pipeBytes_(pipeBytes), helper_(std::move(helper)), arguments_(std::move(arguments)) {
    // Holds for the whole process: writing to a helper that has gone then fails with EPIPE instead
    // of ending the test program.
    std::signal(SIGPIPE, SIG_IGN);
    start();
}

SynthClient::~SynthClient() { closeAndWait(); }

void SynthClient::start() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (pipeBytes_ > 0)
        fcntl(out[0], F_SETPIPE_SZ, pipeBytes_);
    std::vector<std::string> argv{helper_};
    argv.insert(argv.end(), arguments_.begin(), arguments_.end());
    pid_ = spawn(argv, in[0], out[1]);
    // With the child's ends closed here, the helper's exit shows up as end of file on fromHelper_.
    close(in[0]);
    close(out[1]);
    toHelper_ = in[1];
    // A blocking write of a large request would wait until all of it was taken, while the helper
    // might itself be waiting for its audio to be read. Non-blocking, the write takes what fits
    // and speak() goes back to reading.
    fcntl(toHelper_, F_SETFL, fcntl(toHelper_, F_GETFL) | O_NONBLOCK);
    fromHelper_ = out[0];
}

// Closing the input gives the helper end of file, and closing the output keeps it from blocking on
// audio that nobody reads. Both happen before the wait, which could otherwise last forever. A
// second call finds no pid and returns -1.
int SynthClient::closeAndWait() {
    if (toHelper_ >= 0)
        close(toHelper_);
    if (fromHelper_ >= 0)
        close(fromHelper_);
    toHelper_ = fromHelper_ = -1;
    int status = pid_ > 0 ? waitFor(pid_) : -1;
    pid_ = -1;
    return status;
}

// Written straight to the pipe, whereas the cancel that speak() makes itself is queued behind the
// request's unsent bytes.
void SynthClient::sendCancel() { writeFrame(toHelper_, FrameType::kCancel); }

Reply SynthClient::speak(const ClientRequest& request, std::chrono::seconds limit) {
    // Like the service: a helper that died on the previous request is replaced first.
    if (died())
        start();
    // The payload is the fixed head, the voice's bytes and then the text as UTF-16 units, with no
    // terminators. The voice "slt" and a text of 2 units add 3 + 4 bytes to the head.
    std::vector<std::byte> payload(sizeof(SpeakRequest) + request.voice.size() + request.text.size() * 2);
    SpeakRequest head{request.engine,
                      request.rate,
                      request.volume,
                      static_cast<std::uint32_t>(request.voice.size()),
                      static_cast<std::uint32_t>(request.text.size()),
                      request.flags};
    std::memcpy(payload.data(), &head, sizeof head);
    std::memcpy(payload.data() + sizeof head, request.voice.data(), request.voice.size());
    std::memcpy(payload.data() + sizeof head + request.voice.size(), request.text.data(),
                request.text.size() * 2);

    Reply reply;
    auto started = Clock::now();
    // The zero time point stands for "no cancel yet", which keeps the cancel from being queued
    // twice.
    Clock::time_point cancelled{};
    // A large request outgrows the pipe, so it is written piece by piece between reads.
    std::size_t sent = 0;
    std::vector<std::byte> frame;
    frame.resize(sizeof(FrameHeader));
    FrameHeader speakHeader{FrameType::kSpeak, static_cast<std::uint32_t>(payload.size())};
    std::memcpy(frame.data(), &speakHeader, sizeof speakHeader);
    frame.insert(frame.end(), payload.begin(), payload.end());

    FrameHeader header{};
    std::vector<std::byte> body;
    auto deadline = started + limit;
    while (Clock::now() < deadline) {
        pollfd fds[2] = {{fromHelper_, POLLIN, 0}, {toHelper_, POLLOUT, 0}};
        // The write end is polled only while bytes are left. An idle pipe is nearly always
        // writable and would make poll return at once each time.
        int count = sent < frame.size() ? 2 : 1;
        // Waking every 100 ms lets the loop check the deadline even when the helper is silent.
        if (poll(fds, static_cast<nfds_t>(count), 100) <= 0)
            continue;
        if (count == 2 && (fds[1].revents & (POLLOUT | POLLERR))) {
            ssize_t n = write(toHelper_, frame.data() + sent, frame.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                sent = frame.size();
        }
        // POLLHUP counts as readable: after the helper exits, buffered frames come first and then
        // the end of file.
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        // Anything but a whole frame is taken as the helper's death. closeAndWait() reaps it and
        // resets pid_, so the next speak() starts a new one.
        if (readFrame(fromHelper_, header, body) != ReadResult::kFrame) {
            reply.end = Reply::End::kDied;
            closeAndWait();
            return reply;
        }
        switch (header.type) {
        case FrameType::kFormat:
            ++reply.formatFrames;
            std::memcpy(&reply.sampleRate, body.data(), sizeof reply.sampleRate);
            break;
        case FrameType::kAudio: {
            if (reply.pcm.empty())
                reply.firstAudio = Clock::now() - started;
            std::size_t at = reply.pcm.size();
            reply.pcm.resize(at + body.size() / 2);
            // An odd last byte is left out: a body of 5 bytes adds 2 samples.
            std::memcpy(reply.pcm.data() + at, body.data(), body.size() / 2 * 2);
            if (request.cancelAfterSamples != 0 && cancelled == Clock::time_point{} &&
                reply.pcm.size() >= request.cancelAfterSamples) {
                FrameHeader cancel{FrameType::kCancel, 0};
                const auto* bytes = reinterpret_cast<const std::byte*>(&cancel);
                // Appended to the outgoing bytes so that it cannot land inside a half-sent
                // request. If all had been sent, `sent` is now below the size again and the write
                // end is polled once more.
                frame.insert(frame.end(), bytes, bytes + sizeof cancel);
                cancelled = Clock::now();
                reply.samplesAtCancel = reply.pcm.size();
            }
            break;
        }
        case FrameType::kDone:
        case FrameType::kError:
            reply.end = header.type == FrameType::kDone ? Reply::End::kDone : Reply::End::kError;
            // The body holds the reason and then the message without a terminator; one too short
            // for a reason leaves both at their defaults.
            if (header.type == FrameType::kError && body.size() >= sizeof reply.reason) {
                std::memcpy(&reply.reason, body.data(), sizeof reply.reason);
                reply.error.assign(reinterpret_cast<const char*>(body.data()) + sizeof reply.reason,
                                   body.size() - sizeof reply.reason);
            }
            // Without a cancel, cancelToEnd keeps its initial -1.
            if (cancelled != Clock::time_point{})
                reply.cancelToEnd = Clock::now() - cancelled;
            return reply;
        default:
            break;
        }
    }
    // The limit has passed: `end` still has its initial kTimedOut, and the samples received so far
    // are returned.
    return reply;
}

}  // namespace synth::test
