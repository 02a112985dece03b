// espeak-ng in synchronous mode, over the library's process-wide state (EspeakLibrary.h).

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "platform/strings/AsciiText.h"
#include "synth/engines/espeak/Espeak.h"
#include "synth/engines/espeak/EspeakLibrary.h"
#include "synth/engines/espeak/PinyinReading.h"

#include <cmath>
#include <cstdio>
#include <espeak-ng/speak_lib.h>
#include <future>
#include <string_view>

namespace synth {
namespace {

struct EspeakSynthesis {
    AudioSink* sink;
    bool stopped;
};

// The request travels as espeak_Synth's user data, so no global is needed to find it.
int onSamples(short* samples, int count, espeak_EVENT* events) {
    auto* request = events ? static_cast<EspeakSynthesis*>(events->user_data) : nullptr;
    if (!request || request->stopped)
        return 1;
    if (samples && count > 0 && !request->sink->consume(samples, static_cast<std::size_t>(count)))
        request->stopped = true;
    return request->stopped ? 1 : 0;
}

class EspeakEngine final : public SpeechEngine {
public:
    EspeakEngine(std::string mandarinDataDir, std::string polyphoneNetwork)
        : mandarinDataDir_(std::move(mandarinDataDir)), polyphoneNetwork_(std::move(polyphoneNetwork)),
          loading_(std::async(std::launch::async, [this] { return load(); })) {}

    int sampleRate() const override { return int(synth::SampleRate(synth::Engine::kEspeakNg)); }
    std::size_t pieceUnits() const override { return kEspeakPieceUnits; }

    std::string selectVoice(const std::string& voice) override {
        if (std::string failure = ready(); !failure.empty())
            return failure;
        if (std::string why = selectEspeakVoice(voice); !why.empty())
            return why;
        // Only this voice reads tone-digit pinyin (plain cmn reads the digits in English); the
        // voice's file name is matched in any case, without the variant after the +.
        const bool pinyin =
            strings::LowerAscii(std::string_view(voice).substr(0, voice.find('+'))) == "cmn-latn-pinyin";
        voiceFrontEnd_ = pinyin ? frontEnd_.get() : nullptr;
        return {};
    }

    std::string speak(const std::string& piece, int rate, int volume, AudioSink& sink) override {
        if (std::string failure = ready(); !failure.empty())
            return failure;
        // Rounded up, so that rates -1 and -2 give the 157 and 141 words per minute the
        // callers were tuned to.
        espeak_SetParameter(espeakRATE, static_cast<int>(std::ceil(175.0 * std::pow(3.0, rate / 10.0))), 0);
        espeak_SetParameter(espeakVOLUME, volume, 0);
        EspeakSynthesis request{&sink, false};
        // Plain text only: no espeakSSML, and no espeakPHONEMES, which would act on [[ ]].
        espeak_ERROR result = espeak_Synth(piece.c_str(), piece.size() + 1, 0, POS_CHARACTER, 0,
                                           espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, &request);
        if (result != EE_OK && !request.stopped)
            return "espeak-ng could not speak the text (error " + std::to_string(result) + ")";
        return {};
    }

    bool unusable() const override { return !loading_.valid() && !loadFailure_.empty(); }

    std::unique_ptr<TextReading> read(std::u16string_view text) const override {
        if (!voiceFrontEnd_)
            return nullptr;
        return std::make_unique<PinyinReading>(*voiceFrontEnd_, text);
    }

private:
    std::string load() {
        // The front end's data is read beside espeak-ng's own, so that a first request waits for
        // the slower of the two, not for both. Missing or broken data costs the words, never a
        // request.
        auto mandarin = std::async(std::launch::async, [this] {
            std::string warning;
            std::unique_ptr<mandarin::FrontEnd> frontEnd =
                mandarin::FrontEnd::load(mandarinDataDir_, warning, polyphoneNetwork_);
            if (!warning.empty())
                std::fprintf(stderr, "fayin-synth: %s; Mandarin is read without it\n", warning.c_str());
            return frontEnd;
        });
        std::string failure = startLibrary();
        frontEnd_ = mandarin.get();
        return failure;
    }

    static std::string startLibrary() {
        const EspeakLibrary& library = startEspeak();
        if (library.failure.empty())
            espeak_SetSynthCallback(&onSamples);
        return library.failure;
    }

    const std::string& ready() {
        if (loading_.valid())
            loadFailure_ = loading_.get();
        return loadFailure_;
    }

    std::string mandarinDataDir_;
    std::string polyphoneNetwork_;
    std::string loadFailure_;
    std::unique_ptr<mandarin::FrontEnd> frontEnd_;
    const mandarin::FrontEnd* voiceFrontEnd_ = nullptr;  // the selected voice's, when it reads pinyin
    // Last, so that the names above exist before loading fills them.
    std::future<std::string> loading_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makeEspeakEngine(const std::string& mandarinDataDir,
                                               const std::string& polyphoneNetwork) {
    return std::make_unique<EspeakEngine>(mandarinDataDir, polyphoneNetwork);
}

}  // namespace synth
