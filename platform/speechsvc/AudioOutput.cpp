/*
 * Turns a setting string into an output object, on which Check reports whether streams can be
 * opened and Open starts one. A setting that matches no form still yields an object, so the
 * mistake surfaces as a failed status from Check.
 */
#include "platform/speechsvc/AudioOutput.h"

// The choice of output by FAYIN_AUDIO, and the outputs that write nothing; the sound server's
// is PulseOutput.cpp, the WAV files' WavOutput.cpp.

#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"

namespace speechsvc {
namespace {

class NullStream final : public AudioStream {
public:
    // Reports success so that the request runs on; the samples are dropped without waiting for
    // their playing time.
    bool Write(const std::int16_t*, std::size_t) override { return true; }
    void End(bool) override {}
};

class NullOutput final : public AudioOutput {
public:
    HRESULT Check() override { return S_OK; }
    std::unique_ptr<AudioStream> Open(std::uint32_t, StopFlag) override {
        return std::make_unique<NullStream>();
    }
};

class MissingOutput final : public AudioOutput {
public:
    explicit MissingOutput(std::string why) : why_(std::move(why)) {}
    HRESULT Check() override { return Fail(SPERR_NO_AUDIO_OUTPUT, why_); }
    std::unique_ptr<AudioStream> Open(std::uint32_t, StopFlag) override { return nullptr; }

private:
    std::string why_;
};

}  // namespace

std::unique_ptr<AudioOutput> AudioOutput::FromSetting(const std::string& setting) {
    if (setting.empty() || setting == "default")
        return MakePulseOutput();
    if (setting == "none")
        return std::make_unique<NullOutput>();
    // The size test keeps a bare "wav:" from passing an empty directory; "wav:out" passes "out".
    if (setting.starts_with("wav:") && setting.size() > 4)
        return MakeWavOutput(setting.substr(4));
    return std::make_unique<MissingOutput>("FAYIN_AUDIO is \"" + setting +
                                           "\", which is none of default, none and wav:DIR.");
}

}  // namespace speechsvc
