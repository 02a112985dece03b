#pragma once
// A PulseAudio server of the test's own, for tests that take the sound server away midway:
// one null sink "fayin_null", its runtime files in `dir`, stopped by its pid. It can be killed
// and started again on the same socket, or frozen. Tests that only need a server run inside
// desktop-session instead.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace testsupport {

class SoundServer {
public:
    explicit SoundServer(std::filesystem::path dir);
    ~SoundServer() { Kill(); }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    // What PULSE_SERVER names it by.
    std::string Address() const { return "unix:" + Socket().string(); }

    // True once it accepts connections.
    bool Start();
    // Stops or resumes the server without closing its socket: a server that hangs.
    void Freeze(bool frozen);
    void Kill();

private:
    std::filesystem::path Socket() const { return dir_ / "pulse" / "native"; }
    bool Accepts() const;

    std::filesystem::path dir_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
