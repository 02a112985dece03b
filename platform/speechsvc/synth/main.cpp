// fayin-synth: turns speak requests on stdin into PCM frames on stdout (see SynthProtocol.h).
// The engines run here rather than in the tool because they can abort or exit() on odd text.

#include "platform/speechsvc/synth/Engine.h"
#include "platform/speechsvc/synth/Serve.h"
#include "platform/win/ProgramFile.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// In the data folder of the prefix the helper runs from, in the build tree and installed
// alike; without /proc, under the prefix it was built for, never relative to the current folder.
std::string lexiconPath() {
    const std::filesystem::path exe = win::ProgramFile();
    const std::filesystem::path data = exe.is_absolute() ? exe.parent_path() / FAYIN_HELPER_TO_DATA
                                                         : std::filesystem::path(FAYIN_INSTALL_DATA_DIR);
    return (data / "mandarin.lex").lexically_normal().string();
}

}  // namespace

int main() {
    using namespace synth;
    // A closed 0-2 would be taken by the next descriptor opened, and dup2 below would fail.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
    std::signal(SIGPIPE, SIG_IGN);
    // The frames get a descriptor of their own; fd 1 itself is pointed at stderr, so that
    // whatever an engine prints cannot end up inside a frame.
    const int framesOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (framesOut < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    // Loading starts now, before the first request arrives.
    std::unique_ptr<SpeechEngine> flite = makeFliteEngine();
    std::unique_ptr<SpeechEngine> espeak = makeEspeakEngine(lexiconPath());
    serveRequests(STDIN_FILENO, framesOut, *flite, *espeak);
    // The reader thread may still be blocked; the engines hold nothing that needs closing.
    _exit(0);
}
