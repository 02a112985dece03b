// espeak-ng in synchronous mode. The library keeps global state and must be initialised once
// per process: terminating it and starting again hangs, so neither happens here.

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "platform/speechsvc/protocol/VoiceName.h"
#include "synth/engines/espeak/Espeak.h"
#include "synth/engines/espeak/PinyinReading.h"

#include <espeak-ng/speak_lib.h>
extern "C" {
#include <espeak-ng/espeak_ng.h>
}

#include <cmath>
#include <cstdio>
#include <future>
#include <string_view>

// espeak-ng 1.51 opens a sound device through libpcaudio when it is initialised, whatever the
// output mode: a connection to the sound server, a playback stream opened and closed, and
// ~/.config/pulse/cookie written; a server that accepts and never answers holds the start. Later
// versions open it only for playback of their own. The helper only synthesises, so this
// definition, found before libpcaudio's, gives the library no device; the synchronous mode
// never uses one.
extern "C" struct audio_object* create_audio_device_object(const char*, const char*, const char*) {
    return nullptr;
}

namespace synth {
namespace {

// How much sound espeak-ng makes before handing it over; its default of 60 ms is what the first
// sound waits for. The samples are the same whatever the size.
constexpr int kBufferMs = 10;

std::string_view baseName(const char* identifier) {
    std::string_view id = identifier ? identifier : "";
    auto slash = id.rfind('/');
    return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

std::string statusText(espeak_ng_STATUS status) {
    char text[512] = {};
    espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
    return text;
}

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
    explicit EspeakEngine(std::string mandarinDataDir)
        : mandarinDataDir_(std::move(mandarinDataDir)),
          loading_(std::async(std::launch::async, [this] { return load(); })) {}

    int sampleRate() const override { return int(synth::SampleRate(synth::Engine::kEspeakNg)); }
    std::size_t pieceUnits() const override { return kEspeakPieceUnits; }

    std::string selectVoice(const std::string& voice) override {
        if (std::string failure = ready(); !failure.empty())
            return failure;
        // espeak-ng quietly falls back to a male base voice for a name it does not know,
        // so only names that follow the catalogue's rule get through.
        std::string name;
        if (std::string why = names_.Check(voice, name); !why.empty())
            return why;
        if (espeak_ng_STATUS status = espeak_ng_SetVoiceByName(name.c_str()); status != ENS_OK)
            return "espeak-ng cannot load voice " + name + ": " + statusText(status);
        // Only this voice reads tone-digit pinyin (plain cmn reads the digits in English); the
        // checked name is its file's, with any variant after the +.
        const bool pinyin = std::string_view(name).substr(0, name.find('+')) == "cmn-latn-pinyin";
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
                mandarin::FrontEnd::load(mandarinDataDir_, warning);
            if (!warning.empty())
                std::fprintf(stderr, "fayin-synth: %s; Mandarin is read without it\n", warning.c_str());
            return frontEnd;
        });
        std::string failure = startEspeak();
        frontEnd_ = mandarin.get();
        return failure;
    }

    std::string startEspeak() {
        espeak_ng_InitializePath(nullptr);
        espeak_ng_ERROR_CONTEXT context = nullptr;
        espeak_ng_STATUS status = espeak_ng_Initialize(&context);
        if (status == ENS_OK)
            status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kBufferMs, nullptr);
        if (context)
            espeak_ng_ClearErrorContext(&context);
        if (status != ENS_OK)
            return "espeak-ng failed to start: " + statusText(status);
        espeak_SetSynthCallback(&onSamples);

        for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v)
            names_.AddVoice(baseName((*v)->identifier));
        espeak_VOICE spec{};
        spec.languages = "variant";
        for (const espeak_VOICE** v = espeak_ListVoices(&spec); v && *v; ++v)
            names_.AddVariant(baseName((*v)->identifier));
        return {};
    }

    const std::string& ready() {
        if (loading_.valid())
            loadFailure_ = loading_.get();
        return loadFailure_;
    }

    std::string mandarinDataDir_;
    std::string loadFailure_;
    EspeakVoiceNames names_;
    std::unique_ptr<mandarin::FrontEnd> frontEnd_;
    const mandarin::FrontEnd* voiceFrontEnd_ = nullptr;  // the selected voice's, when it reads pinyin
    // Last, so that the names above exist before loading fills them.
    std::future<std::string> loading_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makeEspeakEngine(const std::string& mandarinDataDir) {
    return std::make_unique<EspeakEngine>(mandarinDataDir);
}

}  // namespace synth
