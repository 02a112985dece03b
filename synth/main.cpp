// fayin-synth: turns speak requests on stdin into PCM frames on stdout (see SynthProtocol.h).
// The engines run here rather than in the tool because they can abort or exit() on odd text.

#include "mandarin/FrontEnd.h"
#include "platform/speechsvc/protocol/FrameIo.h"
#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "platform/win/ProgramFile.h"
#include "synth/Diagnose.h"
#include "synth/Engine.h"
#include "synth/Serve.h"
#include "synth/engines/espeak/Espeak.h"
#include "synth/engines/flite/Flite.h"
#ifdef FAYIN_HAVE_ONNXRUNTIME
#include "synth/engines/piper/Piper.h"
#endif

#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// In the data folder of the prefix the helper runs from, in the build tree and installed
// alike; without /proc, under the prefix it was built for, never relative to the current folder.
std::string dataDir() { return win::InstalledPath(FAYIN_HELPER_TO_DATA, FAYIN_INSTALL_DATA_DIR).string(); }

// What tells the files the engines are about to read from others at the same paths, for kData.
// Taken before they are read: a file replaced meanwhile then shows as changed, not the reverse.
std::string dataIdentity(const std::vector<std::string>& paths) {
    std::string identity;
    for (const std::string& path : paths) {
        struct stat status {};
        identity += path;
        if (stat(path.c_str(), &status) == 0)
            identity += " " + std::to_string(status.st_size) + " " + std::to_string(status.st_ctim.tv_sec) +
                        "." + std::to_string(status.st_ctim.tv_nsec) + " " + std::to_string(status.st_dev) +
                        ":" + std::to_string(status.st_ino);
        identity += '\n';
    }
    return identity;
}

// The diagnostic modes, for a person or a benchmark at a terminal: stdin and stdout are text.
int diagnose(std::string_view mode, const std::string& network) {
    using namespace synth;
    // Past the file-size limit a write fails with EFBIG, which is then said, instead of a silent end.
    std::signal(SIGXFSZ, SIG_IGN);
    if (mode == "--espeak-text")
        return printEspeakText(*makeEspeakEngine(dataDir(), network), STDIN_FILENO, STDOUT_FILENO);
    // The readings need the front end alone, not espeak-ng.
    std::string warning;
    const std::unique_ptr<mandarin::FrontEnd> frontEnd =
        mandarin::FrontEnd::load(dataDir(), warning, network);
    if (!warning.empty())
        std::cerr << "fayin-synth: " << warning << "; Mandarin is read without it\n";
    return printReadings(*frontEnd, STDIN_FILENO, STDOUT_FILENO);
}

constexpr const char* kUsage =
    "usage: fayin-synth [--polyphone-net FILE] --readings | --espeak-text\n"
    "       fayin-synth [--polyphone-net FILE] [--piper-model MODEL.onnx]... (serves the speech service "
    "on stdin and stdout)\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace synth;
    // The piper models the service's catalogue names, loaded before their first request, and the
    // polyphone network the user installed.
    std::vector<std::string> ahead;
    std::string network, mode;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if ((option == "--readings" || option == "--espeak-text") && mode.empty() && ahead.empty()) {
            mode = option;
        } else if (option == "--polyphone-net" && i + 1 < argc && network.empty()) {
            network = argv[++i];
        } else if (option == "--piper-model" && i + 1 < argc && mode.empty()) {
            ahead.emplace_back(argv[++i]);
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (!mode.empty())
        return diagnose(mode, network);
    // A closed 0-2 would be taken by the next descriptor opened, and dup2 below would fail.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (fcntl(fd, F_GETFD) < 0)
            open("/dev/null", O_RDWR);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);  // past the file-size limit a write fails with EFBIG instead
    // The frames get a descriptor of their own; fd 1 itself is pointed at stderr, so that
    // whatever an engine prints cannot end up inside a frame.
    const int framesOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (framesOut < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    std::vector<std::string> data = {dataDir() + "/mandarin.lex",
                                     dataDir() + "/" + mandarin::FrontEnd::kModelFile};
    if (!network.empty())
        data.insert(data.end(), {network, dataDir() + "/" + mandarin::FrontEnd::kModelWithNetworkFile});
    data.insert(data.end(), ahead.begin(), ahead.end());
    const std::string identity = dataIdentity(data);
    if (!writeFrame(framesOut, FrameType::kData, identity.data(), std::uint32_t(identity.size())))
        return 0;  // nobody is left to speak to
    try {
        // Loading starts now, before the first request arrives; piper's first, as it sets the
        // environment before any other thread runs.
#ifdef FAYIN_HAVE_ONNXRUNTIME
        std::unique_ptr<SpeechEngine> piper = makePiperEngine(std::move(ahead));
#else
        std::unique_ptr<SpeechEngine> piper;  // a request for it is refused as such
#endif
        std::unique_ptr<SpeechEngine> flite = makeFliteEngine();
        std::unique_ptr<SpeechEngine> espeak = makeEspeakEngine(dataDir(), network);
        serveRequests(STDIN_FILENO, framesOut, *flite, *espeak, piper.get());
    } catch (const std::system_error& e) {
        // A thread that cannot be started (the process limit) has a status the service tells
        // apart; any other failure is said as it is.
        if (e.code() != std::errc::resource_unavailable_try_again) {
            std::cerr << "fayin-synth: " << e.what() << '\n';
            _exit(1);
        }
        std::cerr << "fayin-synth: a thread cannot be started: " << e.what() << '\n';
        _exit(kExitNoThread);
    }
    // The reader thread may still be blocked; the engines hold nothing that needs closing.
    _exit(0);
}
