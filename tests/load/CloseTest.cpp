// Closing the window while about 1 MB of text is being spoken: the real program (played by
// fayin_scripted against the sound server of the session) ends with status 0 at once. The
// time from the close to the process's end is printed; the bound asserted is generous.

#include <cstdio>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

long long MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

TEST(LoadTest, ClosingWhileOneMegabyteIsSpokenExitsWithZeroAtOnce) {
    ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run inside tests/support/desktop-session --pulse";
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char program[] = FAYIN_SCRIPTED;
    char script[] = "close-while-speaking";
    char* argv[] = {program, script, nullptr};
    // The program's own environment, speaking to the sound server whatever this one says.
    std::vector<std::string> settings{"FAYIN_AUDIO=default"};
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).substr(0, 12) != "FAYIN_AUDIO=")
            settings.emplace_back(*e);
    std::vector<char*> env;
    for (auto& setting : settings)
        env.push_back(setting.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // "closing <ns>" comes once the speech is under way.
    std::string line;
    const long long deadline = MonotonicNs() + 60'000'000'000LL;
    while (line.find('\n') == std::string::npos && MonotonicNs() < deadline) {
        pollfd fd{out[0], POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        line.append(chunk, size_t(n));
    }
    long long closing = 0;
    const bool announced = std::sscanf(line.c_str(), "closing %lld", &closing) == 1;

    int status = -1;
    long long ended = 0;
    while (MonotonicNs() < deadline + 10'000'000'000LL) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            ended = MonotonicNs();
            break;
        }
        usleep(200);
    }
    close(out[0]);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "the program did not end";
    }
    ASSERT_TRUE(announced) << "the script did not get to the close: " << line;
    const double ms = double(ended - closing) / 1e6;
    std::printf("closing to exit: %.1f ms\n", ms);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(ms, 2000.0) << "the program took long to end after its window closed";
}

}  // namespace
