#include "app/Program.h"
#include "platform/vcl/Forms.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The threads the program runs with at most while its window starts and speaks: its own, the
// display connection's reader, the session bus's, Qt's painting pool (two, kept), the sound
// server's loop and the speech worker: 7, measured; and room for the synthesis helper's.
constexpr int kWindowThreads = 10;

[[noreturn]] void CannotStart(const char* why) {
    std::fprintf(stderr,
                 "fayin: fayin cannot start. The threads its window needs cannot be started: %s. The limit "
                 "on processes of this user (ulimit -u) is reached: close other programs, or raise the "
                 "limit, and start fayin again.\n",
                 why);
    // From whichever thread Qt found it on, with the others running: nothing is torn down.
    std::_Exit(1);
}

// Qt waits for ever for a thread that could not be started (the session bus's, at the limit
// on processes), so the program asks for as many up front and stops with a message when the
// system gives fewer. Empty when they could be started, else why not.
std::string ThreadsRefused() {
    std::mutex mutex;
    std::condition_variable released;
    bool done = false;
    std::vector<std::thread> threads;
    std::string why;
    try {
        for (int i = 1; i < kWindowThreads; ++i)
            threads.emplace_back([&] {
                std::unique_lock lock(mutex);
                released.wait(lock, [&] { return done; });
            });
    } catch (const std::system_error& error) {
        why = error.code().message();
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    released.notify_all();
    for (auto& thread : threads)
        thread.join();
    return why;
}

}  // namespace

int main() {
    // Started with 0-2 closed, the first files opened would take their numbers: the log would
    // land in one of them and the helper would inherit no stderr. Before anything opens one.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
    // Past the file-size limit (ulimit -f) a write must fail with EFBIG, which the WAV output
    // reports and survives, rather than end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (const std::string why = ThreadsRefused(); !why.empty())
        CannotStart(why.c_str());
    // Others may be taken meanwhile: a thread of Qt's refused later ends the program the same way.
    vcl::SetThreadRefusedHandler(CannotStart);
    app::RegisterResources();
    return app::ProgramEntry();
}
