#pragma once
// What the request worker needs of a synthesis helper process. SynthHelper is the real one, a
// fayin-synth process; a test may hand the worker another. Used by one worker thread only.

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "platform/win/WinError.h"

#include <span>
#include <string>
#include <string_view>

namespace speechsvc {

class SynthProcess {
public:
    virtual ~SynthProcess() = default;

    // S_OK when the helper can be started, else SPERR_HELPER_FAILED saying why. Reads nothing
    // that the worker changes, so any thread may ask.
    virtual HRESULT Available() const = 0;
    virtual bool Running() const = 0;
    // SPERR_HELPER_FAILED when it cannot be started, saying why and what the user can do.
    virtual HRESULT Start() = 0;
    virtual void Kill() = 0;  // at once: the fastest way to stop what it is doing
    // How the last helper process that is gone ended, as a clause for the log ("it exited with
    // status 1"); empty when that is not known.
    virtual std::string LastEnd() const { return {}; }

    // How a send or a wait ended: kFrame (sent, or a frame came), kDied (the helper is gone,
    // or broke the protocol), kWoken (`wakeFd` became readable first: stopped by us, not a
    // death), kTimeout (the helper took nothing, or sent nothing, for `timeoutMs`). A send
    // that does not end in kFrame leaves the helper killed: its input is out of step.
    enum class Event { kFrame, kDied, kWoken, kTimeout };

    virtual Event SendSpeak(const synth::SpeakRequest& request, std::string_view engineVoice,
                            std::u16string_view text, int wakeFd, int timeoutMs) = 0;
    virtual Event SendCancel(int wakeFd, int timeoutMs) = 0;

    struct Frame {
        synth::FrameType type;
        std::span<const char> payload;  // valid until the next call
    };
    // Waits up to `timeoutMs` for the next whole frame; kDied also for a protocol violation.
    virtual Event Next(Frame& frame, int wakeFd, int timeoutMs) = 0;

    // What the running helper said of the data it reads (kData), waited for up to `timeoutMs`
    // when it has not come yet; between requests only. Empty when there is no helper, or it
    // said nothing of it: then nothing is known to have changed.
    virtual std::string Data(int /*wakeFd*/, int /*timeoutMs*/) { return {}; }
};

}  // namespace speechsvc
