#pragma once
// The service's end of the synthesis helper: one fayin-synth process, started without a
// shell, spoken to through SynthProtocol.h. Used by one worker thread only; that thread
// must have SIGPIPE blocked (a helper that dies makes our writes fail with EPIPE instead).

#include "platform/speechsvc/SynthProtocol.h"
#include "platform/win/WinError.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace speechsvc {

class SynthHelper {
public:
    explicit SynthHelper(std::string path);
    ~SynthHelper();  // kills a running helper
    SynthHelper(const SynthHelper&) = delete;
    SynthHelper& operator=(const SynthHelper&) = delete;

    // S_OK when the helper's program is there to be started, else SPERR_HELPER_FAILED saying
    // why. Reads nothing that the worker changes, so any thread may ask.
    HRESULT Available() const;
    bool Running() const;
    pid_t Pid() const;
    HRESULT Start();  // SPERR_HELPER_FAILED when it cannot be spawned
    void Kill();      // at once and reaped: the fastest way to stop what it is doing

    // Each returns false when the helper is gone (it is then reaped) or `wakeFd` became readable.
    bool SendSpeak(const synth::SpeakRequest& request, std::string_view engineVoice, std::u16string_view text,
                   int wakeFd);
    bool SendCancel(int wakeFd);

    enum class Event { kFrame, kDied, kWoken, kTimeout };
    struct Frame {
        synth::FrameType type;
        std::span<const char> payload;  // valid until the next call
    };
    // Waits up to `timeoutMs` for the next whole frame; kDied also for a protocol violation.
    Event Next(Frame& frame, int wakeFd, int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace speechsvc
