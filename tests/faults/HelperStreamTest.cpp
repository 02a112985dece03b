// Odd byte streams on the real synthesis helper's stdin: the fuzz corpus of its request path
// (what once found a fault, and the seeds) replayed into fayin-synth itself, engines and all.
// Each stream must get one well-formed answer per speak request it holds, and the helper must
// end by itself, with status 0, once its input ends.

#include "platform/speechsvc/protocol/FrameIo.h"
#include "tests/fuzz/Answers.h"
#include "tests/support/SynthClient.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace synth;
using Clock = std::chrono::steady_clock;

constexpr auto kLimit = std::chrono::seconds(60);

// The speak requests the helper reads from `path` before the stream ends or breaks.
int SpeakRequests(const std::filesystem::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FrameHeader header{};
    std::vector<std::byte> payload;
    int requests = 0;
    while (readFrame(fd, header, payload) == ReadResult::kFrame)
        requests += header.type == FrameType::kSpeak;
    close(fd);
    return requests;
}

struct Replayed {
    std::vector<std::byte> answers;
    int status = -1;
    bool ended = false;
};

Replayed Replay(const std::filesystem::path& input) {
    Replayed run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    char program[] = FAYIN_SYNTH;
    char* argv[] = {program, nullptr};
    pid_t pid = -1;
    const bool spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    const auto deadline = Clock::now() + kLimit;
    while (spawned && Clock::now() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        std::byte chunk[65536];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        run.answers.insert(run.answers.end(), chunk, chunk + n);
    }
    close(out[0]);
    while (spawned && Clock::now() < deadline && !run.ended) {
        run.ended = waitpid(pid, &run.status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (spawned && !run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return run;
}

// A failure says why in its kind, so that the service tells the user what to do: a voice the
// engine does not have, an engine this helper lacks, settings out of range.
TEST(HelperStreamTest, AFailureNamesItsReason) {
    using synth::test::ClientRequest;
    const struct {
        ClientRequest request;
        ErrorReason reason;
    } cases[] = {
        {{Engine::kFlite, "cmu_us_kal", u"text"}, ErrorReason::kVoice},
        {{static_cast<Engine>(9), "x", u"text"}, ErrorReason::kVoice},
        {{Engine::kEspeakNg, "no-such-voice", u"text"}, ErrorReason::kVoice},
        {{Engine::kFlite, "cmu_us_slt", u"text", 11}, ErrorReason::kInput},
        {{Engine::kEspeakNg, "cmn-latn-pinyin", u"text", 0, 101}, ErrorReason::kInput},
    };
    synth::test::SynthClient helper;
    for (const auto& c : cases) {
        const synth::test::Reply reply = helper.speak(c.request);
        EXPECT_EQ(reply.end, synth::test::Reply::End::kError) << c.request.voice;
        EXPECT_EQ(reply.reason, c.reason) << c.request.voice << ": " << reply.error;
        EXPECT_FALSE(reply.error.empty());
    }
}

TEST(HelperStreamTest, EveryCorpusStreamIsAnsweredWholeAndTheHelperEndsCleanly) {
    int streams = 0;
    for (const auto& entry : std::filesystem::directory_iterator(FAYIN_SYNTH_CORPUS)) {
        SCOPED_TRACE(entry.path().filename().string());
        ++streams;
        const Replayed run = Replay(entry.path());
        ASSERT_TRUE(run.ended) << "the helper did not end after its input did";
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "status " << run.status;

        const int fd = memfd_create("answers", MFD_CLOEXEC);
        ASSERT_EQ(write(fd, run.answers.data(), run.answers.size()), ssize_t(run.answers.size()));
        lseek(fd, 0, SEEK_SET);
        // First, before any answer, what identifies the data it read: the word table's file.
        FrameHeader header{};
        std::vector<std::byte> data;
        ASSERT_EQ(readFrame(fd, header, data), ReadResult::kFrame);
        EXPECT_EQ(header.type, FrameType::kData);
        const std::string said(reinterpret_cast<const char*>(data.data()), data.size());
        struct stat table {};
        ASSERT_EQ(stat(FAYIN_WORD_TABLE, &table), 0);
        EXPECT_NE(said.find(std::string(FAYIN_WORD_TABLE).substr(std::string(FAYIN_WORD_TABLE).rfind('/')) +
                            " " + std::to_string(table.st_size) + " "),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(":" + std::to_string(table.st_ino) + "\n"), std::string::npos) << said;
        EXPECT_EQ(answers::Finished(fd), SpeakRequests(entry.path()))
            << "-1: the answers are not well formed";
        close(fd);
    }
    EXPECT_GT(streams, 0);
}

}  // namespace
