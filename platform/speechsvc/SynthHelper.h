#pragma once
// The service's end of the synthesis helper: one fayin-synth process, started without a
// shell, spoken to through SynthProtocol.h. The worker thread that uses it must have SIGPIPE
// blocked (a helper that dies makes our writes fail with EPIPE instead).

#include "platform/speechsvc/SynthProcess.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace speechsvc {

class SynthHelper final : public SynthProcess {
public:
    // `arguments` follow the program's name on its command line.
    explicit SynthHelper(std::string path, std::vector<std::string> arguments = {});
    ~SynthHelper() override;  // kills a running helper
    SynthHelper(const SynthHelper&) = delete;
    SynthHelper& operator=(const SynthHelper&) = delete;

    HRESULT Available() const override;
    bool Running() const override;
    HRESULT Start() override;
    void Kill() override;  // also reaps it
    std::string LastEnd() const override;
    Event SendSpeak(const synth::SpeakRequest& request, std::string_view engineVoice,
                    std::u16string_view text, int wakeFd, int timeoutMs) override;  // a helper gone is reaped
    Event SendCancel(int wakeFd, int timeoutMs) override;
    Event Next(Frame& frame, int wakeFd, int timeoutMs) override;
    std::string Data(int wakeFd, int timeoutMs) override;

private:
    Event Read(Frame& frame, int wakeFd, int timeoutMs);  // any frame, kData too
    // Reads what the helper has sent by `deadline`: kFrame once some bytes came.
    Event Fill(int wakeFd, std::chrono::steady_clock::time_point deadline);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace speechsvc
