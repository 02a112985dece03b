/*
 * Runs the speech helper as a child process and exchanges frames with it over two non-blocking
 * pipes, its standard input and output. Requests are written piece by piece; replies are gathered
 * by Read, which asks the parser for a frame and calls Fill for more bytes until one is whole. A
 * running helper is marked by a positive pid, and sends and reads answer kDied without one. Broken
 * streams, failed reads and unfinished writes end in Kill, after which Start must be called again.
 * A wake or timeout while reading leaves the helper alive, except where Data meets a timeout.
 */
#include "platform/speechsvc/SynthHelper.h"

#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/WriteAll.h"
#include "platform/speechsvc/protocol/FrameParser.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <span>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace speechsvc {

// Both descriptors are -1 while closed. The two pipes and the parser belong to one helper process
// and are dropped together; lastStatus outlives it, so that its end can still be explained.
struct SynthHelper::State {
    std::string path;
    std::vector<std::string> arguments;
    pid_t pid = -1;
    int toHelper = -1;
    int fromHelper = -1;
    synth::FrameParser frames;        // of the bytes read from the helper
    std::optional<std::string> data;  // its kData, once read
    int lastStatus = -1;              // wait status of the last helper reaped; -1: none yet

    void Close() {
        if (toHelper >= 0)
            close(toHelper);
        if (fromHelper >= 0)
            close(fromHelper);
        toHelper = fromHelper = -1;
        // Bytes of a half-received frame must not be joined to the first bytes of the next helper.
        frames = {};
    }

    // Here kFrame means that all parts were written, not that a frame arrived. Any other result
    // may leave part of a frame in the pipe. The time limit is handed to each part anew.
    Event Send(std::span<const std::span<const char>> parts, int wakeFd, int timeoutMs) {
        for (const auto part : parts) {
            switch (WriteAllOrGiveUp(toHelper, part.data(), part.size(), wakeFd, timeoutMs)) {
            case Written::kWhole:
                continue;
            case Written::kWoken:
                return Event::kWoken;
            case Written::kTimedOut:
                return Event::kTimeout;
            case Written::kFailed:
                return Event::kDied;
            }
        }
        return Event::kFrame;
    }
};

namespace {

// What the user can do about a helper that cannot be started for `error`.
std::string StartAdvice(int error) {
    switch (error) {
    case EMFILE:
    case ENFILE:
        return "Close other programs, or raise the limit on open files (ulimit -n).";
    case EAGAIN:
        return "The limit on processes is reached (ulimit -u): close other programs.";
    case ENOMEM:
        return "Close other programs.";
    default:
        return "Check that fayin is installed completely.";
    }
}

// Takes the error as a value because later calls may change errno. For EMFILE at a pipe, the
// status text is the kind's sentence, then "No pipe: Too many open files.", then the advice to
// close programs or raise the limit.
HRESULT StartFailure(const std::string& what, int error) {
    return Fail(SPERR_HELPER_FAILED, what + ": " + std::strerror(error) + ". " + StartAdvice(error));
}

}  // namespace

SynthHelper::SynthHelper(std::string path, std::vector<std::string> arguments)
    : state_(std::make_unique<State>()) {
    state_->path = std::move(path);
    state_->arguments = std::move(arguments);
}

SynthHelper::~SynthHelper() { Kill(); }

// Tests only that the file may be executed; no process is started, so Start can still fail
// afterwards.
HRESULT SynthHelper::Available() const {
    if (access(state_->path.c_str(), X_OK) != 0)
        return Fail(SPERR_HELPER_FAILED, state_->path + ": " + std::strerror(errno) + ".");
    return S_OK;
}

bool SynthHelper::Running() const { return state_->pid > 0; }

HRESULT SynthHelper::Start() {
    // One object has at most one helper: a previous one is ended and reaped before its pid and
    // pipes are overwritten.
    Kill();
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return StartFailure("No pipe", errno);
    if (pipe2(out, O_CLOEXEC) != 0) {
        // The close calls below may overwrite errno.
        const int why = errno;
        close(in[0]);
        close(in[1]);
        return StartFailure("No pipe", why);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates do not inherit close-on-exec, so they survive into the helper as its standard
    // input and output, while the original pipe ends close.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Descriptors that other code opened without close-on-exec must not reach the helper.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The spawning thread blocks SIGPIPE; the helper gets default signal handling.
    sigset_t none, pipe;
    sigemptyset(&none);
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &pipe);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The pointers lead into the strings of State, which stay unchanged during the spawn; the list
    // must end with a null pointer.
    std::vector<char*> argv{state_->path.data()};
    for (std::string& argument : state_->arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno.
    const int error = posix_spawn(&pid, state_->path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The helper's ends must be closed here: while this process held out[1], reading would never
    // reach end of file after the helper's death.
    close(in[0]);
    close(out[1]);
    if (error != 0) {
        close(in[1]);
        close(out[0]);
        return StartFailure(state_->path, error);
    }
    // Stored before the pipes are configured, so that Kill can close and reap everything if that
    // fails.
    state_->pid = pid;
    state_->data.reset();
    state_->toHelper = in[1];
    state_->fromHelper = out[0];
    // A blocking pipe would let a helper that stops reading hold the worker for good.
    if (fcntl(state_->toHelper, F_SETFL, O_NONBLOCK) != 0 ||
        fcntl(state_->fromHelper, F_SETFL, O_NONBLOCK) != 0) {
        const int why = errno;
        Kill();
        return StartFailure("Its pipes cannot be made non-blocking", why);
    }
    return S_OK;
}

// Harmless when nothing runs. Otherwise it blocks until the child is reaped, which leaves no
// zombie and yields the status for LastEnd. The pid is then forgotten, since the system may give
// the number to another process.
void SynthHelper::Kill() {
    state_->Close();
    if (state_->pid <= 0)
        return;
    // A helper that already ended keeps its own status: SIGKILL does not change it.
    kill(state_->pid, SIGKILL);
    int status = 0;
    while (waitpid(state_->pid, &status, 0) < 0 && errno == EINTR) {
    }
    state_->lastStatus = status;
    state_->pid = -1;
}

// The two special exit codes are tested before the general exit case, which would otherwise hide
// them. A helper ended by Kill while still running gives "it was ended by signal 9 (Killed)";
// before any helper was reaped the result is empty.
std::string SynthHelper::LastEnd() const {
    const int status = state_->lastStatus;
    if (status < 0)
        return {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        return "it exited with status 127, as a program does when a library it needs cannot be loaded";
    if (WIFEXITED(status) && WEXITSTATUS(status) == synth::kExitNoThread)
        return "it could not start the threads it needs, as when the limit on processes (ulimit -u) is "
               "reached";
    if (WIFEXITED(status))
        return "it exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "it was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    return {};
}

SynthProcess::Event SynthHelper::SendSpeak(const synth::SpeakRequest& request, std::string_view engineVoice,
                                           std::u16string_view text, int wakeFd, int timeoutMs) {
    if (!Running())
        return Event::kDied;
    // Text counts in bytes: a 5-byte voice name and 20 UTF-16 units add 45 to the size of the
    // request. An oversized request is turned down before anything is written, so the helper keeps
    // running although the answer is kDied.
    const size_t payload = sizeof request + engineVoice.size() + text.size() * sizeof(char16_t);
    if (payload > synth::kMaxPayload)
        return Event::kDied;
    const synth::FrameHeader header{synth::FrameType::kSpeak, std::uint32_t(payload)};
    const auto bytes = [](const auto* data, size_t count) {
        return std::span<const char>(reinterpret_cast<const char*>(data), count * sizeof *data);
    };
    const std::span<const char> parts[] = {bytes(&header, 1), bytes(&request, 1),
                                           bytes(engineVoice.data(), engineVoice.size()),
                                           bytes(text.data(), text.size())};
    const Event sent = state_->Send(parts, wakeFd, timeoutMs);
    // After a partial frame the helper would take the next header for the rest of this one, so
    // even a wake during the write costs the process.
    if (sent != Event::kFrame)
        Kill();
    return sent;
}

SynthProcess::Event SynthHelper::SendCancel(int wakeFd, int timeoutMs) {
    if (!Running())
        return Event::kDied;
    const synth::FrameHeader header{synth::FrameType::kCancel, 0};
    const std::span<const char> parts[] = {{reinterpret_cast<const char*>(&header), sizeof header}};
    const Event sent = state_->Send(parts, wakeFd, timeoutMs);
    if (sent != Event::kFrame)
        Kill();
    return sent;
}

// Data frames are stored and passed over, all within one deadline, so they cannot prolong the
// wait.
SynthProcess::Event SynthHelper::Next(Frame& frame, int wakeFd, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // With no time left, a frame already complete in the parser is still delivered, because
        // Read looks there before it waits.
        const Event event = Read(frame, wakeFd, int(std::max<long>(0, left.count())));
        if (event != Event::kFrame || frame.type != synth::FrameType::kData)
            return event;
        state_->data.emplace(frame.payload.data(), frame.payload.size());
    }
}

// The first successful call reads the frame and later ones return the kept copy, until Start
// clears it. A wake gives an empty result but leaves the helper running, so a later call can try
// again.
std::string SynthHelper::Data(int wakeFd, int timeoutMs) {
    auto& s = *state_;
    if (!Running())
        return {};
    if (!s.data) {
        Frame frame;
        const Event event = Read(frame, wakeFd, timeoutMs);
        if (event == Event::kFrame && frame.type == synth::FrameType::kData)
            s.data.emplace(frame.payload.data(), frame.payload.size());
        else if (event == Event::kFrame || event == Event::kTimeout)
            Kill();  // a frame no request asked for, or a helper that hangs from its start
    }
    return s.data.value_or("");
}

SynthProcess::Event SynthHelper::Read(Frame& frame, int wakeFd, int timeoutMs) {
    auto& s = *state_;
    if (!Running())
        return Event::kDied;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        synth::FrameHeader header;
        // The parser is asked first because one chunk may hold several frames: after a chunk with
        // two, the second is returned by the next call without touching the pipe.
        switch (s.frames.next(header, frame.payload)) {
        case synth::FrameParser::Result::kFrame:
            frame.type = header.type;
            return Event::kFrame;
        case synth::FrameParser::Result::kBroken:
            Kill();
            return Event::kDied;
        case synth::FrameParser::Result::kNeedMore:
            break;
        }
        if (const Event event = Fill(wakeFd, deadline); event != Event::kFrame)
            return event;
    }
}

// Here kFrame means only that some bytes reached the parser; they may not complete a frame.
SynthProcess::Event SynthHelper::Fill(int wakeFd, std::chrono::steady_clock::time_point deadline) {
    auto& s = *state_;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return Event::kTimeout;
        pollfd fds[2] = {{s.fromHelper, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        // The remaining time was cut to whole milliseconds, so one is added: with 4.6 ms left,
        // poll waits 5 and does not return just short of the deadline.
        const int ready = poll(fds, wakeFd >= 0 ? 2 : 1, int(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            Kill();
            return Event::kDied;
        }
        // A wake goes before helper output, which stays unread in the pipe for the next call. The
        // wake descriptor is not drained here.
        if (wakeFd >= 0 && (fds[1].revents & POLLIN))
            return Event::kWoken;
        // Nothing happened or a signal interrupted poll; the loop checks the deadline again.
        if (fds[0].revents == 0)
            continue;
        char chunk[65536];
        const ssize_t n = read(s.fromHelper, chunk, sizeof chunk);
        if (n > 0) {
            s.frames.feed(chunk, std::size_t(n));
            return Event::kFrame;
        }
        // Zero is end of file: the helper's output is closed. EINTR and EAGAIN only mean another
        // round.
        if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            Kill();
            return Event::kDied;
        }
    }
}

}  // namespace speechsvc
