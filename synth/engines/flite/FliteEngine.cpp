// flite with the US English voice cmu_us_slt, streamed as the waveform is made.

#include "platform/speechsvc/protocol/SynthProtocol.h"
#include "synth/engines/flite/Flite.h"

#include <cmath>
#include <csetjmp>
#include <flite/flite.h>
#include <future>
#include <vector>

extern "C" cst_voice* register_cmu_us_slt(const char* voxdir);

namespace synth {
namespace {

struct FliteSynthesis {
    AudioSink* sink;
    int volume;
    bool stopped;
    std::size_t streamed;
    std::vector<std::int16_t> scaled;
};

bool deliver(FliteSynthesis& request, const short* samples, std::size_t count) {
    if (request.stopped)
        return false;
    const std::int16_t* out = samples;
    if (request.volume != 100) {
        request.scaled.assign(samples, samples + count);
        for (auto& s : request.scaled)
            s = static_cast<std::int16_t>(s * request.volume / 100);
        out = request.scaled.data();
    }
    request.streamed += count;
    if (!request.sink->consume(out, count))
        request.stopped = true;
    return !request.stopped;
}

int onChunk(const cst_wave* wave, int start, int size, int /*last*/, cst_audio_streaming_info* info) {
    auto& request = *static_cast<FliteSynthesis*>(info->userdata);
    bool go = size <= 0 || deliver(request, wave->samples + start, static_cast<std::size_t>(size));
    return go ? CST_AUDIO_STREAM_CONT : CST_AUDIO_STREAM_STOP;
}

// flite reports internal errors by longjmp through cst_errjmp, or by exit() when none is set.
// No object with a destructor may live in this frame, since the jump skips destructors.
cst_utterance* synthesizeGuarded(const char* text, cst_voice* voice, bool* failed) {
    jmp_buf here;
    jmp_buf* outer = cst_errjmp;
    if (setjmp(here) != 0) {
        cst_errjmp = outer;
        *failed = true;
        return nullptr;
    }
    cst_errjmp = &here;
    cst_utterance* utterance = flite_synth_text(text, voice);
    cst_errjmp = outer;
    return utterance;
}

const std::string kNotLoaded = std::string("flite could not load voice ") + synth::kFliteVoice;

struct Loaded {
    cst_voice* voice = nullptr;
    cst_audio_streaming_info* streaming = nullptr;  // owned by the voice's features
};

class FliteEngine final : public SpeechEngine {
public:
    FliteEngine() : loading_(std::async(std::launch::async, &FliteEngine::load)) {}

    int sampleRate() const override { return int(synth::SampleRate(synth::Engine::kFlite)); }
    // One utterance of 20 KB takes over a gigabyte, so flite gets a sentence at a time. It plans
    // a whole utterance before the first sample streams out, and cannot be stopped meanwhile
    // (about a quarter of a millisecond per character), so long sentences are cut as well.
    std::size_t pieceUnits() const override { return 200; }
    // A phrase of up to 40 characters is planned in about 10 ms, a sentence of 17 words in 25.
    std::size_t shortStartUnits() const override { return 40; }

    std::string selectVoice(const std::string& voice) override {
        if (voice != synth::kFliteVoice)
            return "unknown flite voice: " + voice;
        return ready().voice ? std::string() : kNotLoaded;
    }

    std::string speak(const std::string& piece, int rate, int volume, AudioSink& sink) override {
        const Loaded& flite = ready();
        if (!flite.voice)
            return kNotLoaded;
        flite_feat_set_float(flite.voice->features, "duration_stretch",
                             static_cast<float>(std::pow(3.0, -rate / 10.0)));
        FliteSynthesis request{&sink, volume, false, 0, {}};
        flite.streaming->userdata = &request;
        bool failed = false;
        cst_utterance* utterance = synthesizeGuarded(piece.c_str(), flite.voice, &failed);
        flite.streaming->userdata = nullptr;
        if (failed)
            return "flite failed on this text";
        if (utterance) {
            // A voice that does not stream leaves the whole waveform in the utterance.
            const cst_wave* wave = utt_wave(utterance);
            if (request.streamed == 0 && !request.stopped && wave && wave->num_samples > 0)
                deliver(request, wave->samples, static_cast<std::size_t>(wave->num_samples));
            delete_utterance(utterance);
        }
        return {};
    }

private:
    static Loaded load() {
        Loaded flite;
        flite_init();
        flite.voice = register_cmu_us_slt(nullptr);
        if (!flite.voice)
            return flite;
        flite.streaming = new_audio_streaming_info();
        flite.streaming->asc = &onChunk;
        flite_feat_set(flite.voice->features, "streaming_info", audio_streaming_info_val(flite.streaming));
        return flite;
    }

    const Loaded& ready() {
        if (loading_.valid())
            loaded_ = loading_.get();
        return loaded_;
    }

    Loaded loaded_;
    std::future<Loaded> loading_;
};

}  // namespace

std::unique_ptr<SpeechEngine> makeFliteEngine() { return std::make_unique<FliteEngine>(); }

}  // namespace synth
