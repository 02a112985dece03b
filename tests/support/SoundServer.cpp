/*
 * Runs a private PulseAudio process whose configuration, log and socket lie in one folder. The
 * constructor only writes the configuration; Start spawns the server and polls its socket until a
 * connection succeeds. pid_ links the methods: it is above 0 while there is a process to freeze or
 * kill, and -1 otherwise, which turns Freeze and Kill into no-ops. Kill clears the pid and the
 * socket file, so Start can follow it on the same address.
 */
#include "tests/support/SoundServer.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

SoundServer::SoundServer(std::filesystem::path dir) : dir_(std::move(dir)) {
    std::filesystem::create_directories(dir_ / "pulse");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before Start can hand it to the server.
    std::ofstream(dir_ / "default.pa", std::ios::trunc)
        << "load-module module-null-sink sink_name=fayin_null rate=22050 format=s16le channels=1 "
           "norewinds=1\n"
           "set-default-sink fayin_null\n"
           "load-module module-native-protocol-unix auth-anonymous=1 socket="
        << Socket().string() << "\n";
}

bool SoundServer::Start() {
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "-F",
                                     (dir_ / "default.pa").string(),
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disallow-exit",
                                     "--log-target=file:" + (dir_ / "pulse.log").string()};
    // Nothing of the user's own session reaches it.
    std::vector<std::string> env = {"HOME=" + dir_.string(), "XDG_RUNTIME_DIR=" + dir_.string(),
                                    "PULSE_RUNTIME_PATH=" + (dir_ / "pulse").string(), "PATH=/usr/bin:/bin"};
    // These hold bare pointers into `args` and `env`, so neither vector may change or go away
    // before the spawn. Both arrays must end in a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // A session of its own: a frozen server in the tests' process group would be sent SIGHUP and
    // SIGCONT once the shell that started the tests in the background exits.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const int spawned = posix_spawnp(&pid_, "pulseaudio", nullptr, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        // After a failed spawn the pid has no defined value; -1 keeps Kill from signalling some
        // other process.
        pid_ = -1;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The process may still be running after the ten seconds; pid_ is kept so that Kill or the
    // destructor ends it.
    return false;
}

// While the process is stopped the kernel keeps its listening socket, so a client may still
// connect but gets no answer until SIGCONT.
void SoundServer::Freeze(bool frozen) {
    if (pid_ > 0)
        kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

void SoundServer::Kill() {
    if (pid_ <= 0)
        return;
    // SIGKILL also ends a frozen server, so no SIGCONT is needed first. The waitpid then reaps it,
    // leaving no zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    std::error_code ignored;
    // A killed server cannot remove its own socket file. A file that is already gone is no error
    // here.
    std::filesystem::remove(Socket(), ignored);
}

bool SoundServer::Accepts() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Socket().c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace testsupport
