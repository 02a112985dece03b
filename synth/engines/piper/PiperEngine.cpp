// A piper voice: espeak-ng's IPA phonemes for each clause, with the clause's punctuation put
// back, become the model's phoneme ids; the model makes each sentence's waveform at once (a long
// one in runs), which goes to the sink before the next is made.

#include "platform/speechsvc/protocol/PiperVoice.h"
#include "synth/engines/espeak/EspeakLibrary.h"
#include "synth/engines/piper/Piper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <malloc.h>
#include <map>
#include <mutex>
#include <onnxruntime_cxx_api.h>
#include <onnxruntime_session_options_config_keys.h>
#include <thread>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace synth {
namespace {

// piper's pause after each sentence.
constexpr double kSentenceSilenceSeconds = 0.2;

struct PiperVoice {
    PiperVoiceConfig config;
    std::unique_ptr<Ort::Session> session;
    bool takesSpeaker = false;
    std::string output;
};

// Loaded, or why not (with the model's path).
struct Loaded {
    std::shared_ptr<const PiperVoice> voice;
    std::string failure;
};

Ort::SessionOptions sessionOptions() {
    Ort::SessionOptions options;
    // The helper runs under the user's process limits and beside other programs: one thread
    // runs the model, and it never spins waiting for work.
    options.SetIntraOpNumThreads(1);
    options.SetInterOpNumThreads(1);
    options.SetExecutionMode(ORT_SEQUENTIAL);
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowIntraOpSpinning, "0");
    options.AddConfigEntry(kOrtSessionOptionsConfigAllowInterOpSpinning, "0");
    // A second, packed copy of the weights saves these models no time and costs 5 MB.
    options.AddConfigEntry(kOrtSessionOptionsConfigDisablePrepacking, "1");
    // The graph's optimisations double the time the model takes to load (about half a second more
    // on one core, which a press just after start waits for) and make its runs 4 % faster.
    options.SetGraphOptimizationLevel(ORT_DISABLE_ALL);
    // A memory pattern is planned, and its block kept in the arena, for each length of input;
    // lengths differ from run to run, so the blocks pile up (25 MB over 20 sentences) and the
    // runs take no less time without them.
    options.DisableMemPattern();
    return options;
}

Loaded loadVoice(Ort::Env& env, const std::string& path) {
    auto voice = std::make_shared<PiperVoice>();
    if (path.empty() || path.front() != '/')
        return {nullptr, "the piper voice \"" + path + "\" is not an absolute path to its model"};
    if (std::string why = ReadPiperConfig(path, voice->config); !why.empty())
        return {nullptr, why};
    if (std::string why = CheckOnnxFile(path); !why.empty())
        return {nullptr, why};
    try {
        voice->session = std::make_unique<Ort::Session>(env, path.c_str(), sessionOptions());
        Ort::AllocatorWithDefaultOptions allocator;
        std::vector<std::string> inputs;
        for (std::size_t i = 0; i < voice->session->GetInputCount(); ++i)
            inputs.push_back(voice->session->GetInputNameAllocated(i, allocator).get());
        const auto has = [&](const char* name) { return std::ranges::find(inputs, name) != inputs.end(); };
        if (!has("input") || !has("input_lengths") || !has("scales") || voice->session->GetOutputCount() < 1)
            return {nullptr, "the voice's model " + path +
                                 " is not a piper voice (it does not take input, input_lengths and scales)"};
        voice->takesSpeaker = has("sid");
        voice->output = voice->session->GetOutputNameAllocated(0, allocator).get();
    } catch (const Ort::Exception& e) {
        return {nullptr, "ONNX Runtime cannot load the voice's model " + path + ": " + e.what()};
    }
    return {std::move(voice), {}};
}

// Language switches that espeak-ng writes into its phonemes, such as "(fr)", are no phonemes.
std::string withoutLanguageSwitches(const std::string& phonemes) {
    std::string out;
    for (std::size_t i = 0; i < phonemes.size(); ++i) {
        if (phonemes[i] == '(') {
            const std::size_t close = phonemes.find(')', i);
            if (close != std::string::npos && close - i <= 12 &&
                std::all_of(phonemes.begin() + std::ptrdiff_t(i) + 1,
                            phonemes.begin() + std::ptrdiff_t(close),
                            [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; })) {
                i = close;
                continue;
            }
        }
        out += phonemes[i];
    }
    return out;
}

// What the model is run on at once: a sentence, or a part of one.
struct Run {
    std::u32string phonemes;
    bool endsSentence = false;
};

// The model's memory grows with the sound it makes in one run, by about 1.2 MB a phoneme at the
// normal rate (a 17-word sentence of 90 phonemes takes 100 MB beside the model's own 130 MB), so
// a longer sentence is made in runs of at most this many, fewer at a slower rate, cut after a
// clause, else between words. A medium voice's helper then peaks near 190 MB; at 50 it was
// 210 MB, as much as listeners understand either way.
constexpr std::size_t kMaxRunPhonemes = 40;

// The runs of `text` as piper's phoneme set writes them: the clauses' phonemes, each followed by
// its punctuation (and a space after a comma, colon or semicolon); piper runs a sentence at once.
std::vector<Run> phonemeRuns(const std::string& text, std::size_t maxPhonemes) {
    std::vector<Run> runs;
    std::u32string current;
    const auto flush = [&](bool endsSentence) {
        if (!current.empty())
            runs.push_back({std::move(current), endsSentence});
        current.clear();
    };
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    for (const EspeakClause& clause : espeakPhonemes(text)) {
        // Decomposed, as the phoneme map's keys are: "ç" is "c" and a combining cedilla.
        icu::UnicodeString decomposed =
            icu::UnicodeString::fromUTF8(withoutLanguageSwitches(clause.phonemes));
        if (U_SUCCESS(status))
            decomposed = nfd->normalize(decomposed, status);
        std::u32string phonemes;
        for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1))
            phonemes += char32_t(decomposed.char32At(i));
        if (clause.terminator != 0)
            phonemes += char32_t(clause.terminator);
        if (clause.terminator == ',' || clause.terminator == ':' || clause.terminator == ';')
            phonemes += U' ';
        if (current.size() + phonemes.size() > maxPhonemes)
            flush(false);
        while (phonemes.size() > maxPhonemes) {
            std::size_t cut = phonemes.rfind(U' ', maxPhonemes);
            cut = cut == std::u32string::npos || cut == 0 ? maxPhonemes : cut;
            current = phonemes.substr(0, cut);
            flush(false);
            phonemes.erase(0, phonemes[cut] == U' ' ? cut + 1 : cut);
        }
        current += phonemes;
        if (clause.endsSentence)
            flush(true);
    }
    flush(false);
    return runs;
}

std::vector<std::int64_t> phonemeIds(const PiperVoiceConfig& config, std::u32string_view phonemes) {
    const auto& map = config.phonemeIds;
    const std::vector<std::int64_t>& pad = map.at(U'_');
    std::vector<std::int64_t> ids = map.at(U'^');
    ids.insert(ids.end(), pad.begin(), pad.end());
    for (const char32_t phoneme : phonemes) {
        // piper passes over a phoneme its voice was not trained on.
        const auto found = map.find(phoneme);
        if (found == map.end())
            continue;
        ids.insert(ids.end(), found->second.begin(), found->second.end());
        ids.insert(ids.end(), pad.begin(), pad.end());
    }
    const std::vector<std::int64_t>& end = map.at(U'$');
    ids.insert(ids.end(), end.begin(), end.end());
    return ids;
}

// Ends the model's run when the request is stopped meanwhile: a long sentence takes a second
// or more to make, longer than a purge may wait.
class RunWatch {
public:
    RunWatch() : thread_([this] { watch(); }) {}
    ~RunWatch() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Runs `run` with `options` ended once `sink` says the request is to stop.
    template <class Run> void during(AudioSink& sink, Ort::RunOptions& options, Run&& run) {
        {
            std::lock_guard lock(mutex_);
            sink_ = &sink;
            options_ = &options;
        }
        changed_.notify_all();
        struct Clear {
            RunWatch& watch;
            ~Clear() {
                std::lock_guard lock(watch.mutex_);
                watch.sink_ = nullptr;
                watch.options_ = nullptr;
            }
        } clear{*this};
        run();
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (!sink_) {
                changed_.wait(lock);
                continue;
            }
            // The request thread waits in the run meanwhile, so the sink is not in use; asking
            // with no samples gives none.
            if (!sink_->consume(nullptr, 0)) {
                options_->SetTerminate();
                sink_ = nullptr;
                continue;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    AudioSink* sink_ = nullptr;
    Ort::RunOptions* options_ = nullptr;
    bool quit_ = false;
    std::thread thread_;  // last: it uses the members above
};

class PiperEngine final : public SpeechEngine {
public:
    explicit PiperEngine(std::vector<std::string> ahead) {
        std::vector<std::pair<std::string, std::promise<Loaded>>> loads;
        for (std::string& path : ahead) {
            if (voices_.contains(path))
                continue;
            loads.emplace_back(std::move(path), std::promise<Loaded>());
            voices_.emplace(loads.back().first, loads.back().second.get_future().share());
        }
        // Without a piper voice in the catalogue, the helper costs no more than without the engine.
        if (loads.empty())
            return;
        loading_ = std::async(std::launch::async, [this, loads = std::move(loads)]() mutable {
            // Its first request then finds espeak-ng started, too.
            startEspeak();
            for (auto& [path, loaded] : loads) {
                Loaded result = loadVoice(env(), path);
                if (!result.failure.empty())
                    std::fprintf(stderr, "fayin-synth: %s\n", result.failure.c_str());
                loaded.set_value(std::move(result));
            }
        });
    }

    ~PiperEngine() override {
        if (loading_.valid())
            loading_.wait();
    }

    int sampleRate() const override { return voice_ ? int(voice_->config.sampleRate) : 22050; }
    // A sentence at a time; a longer one is cut at a phrase break, which the model then makes
    // as a sentence of its own. The model's memory grows with the sound it makes at once, and a
    // stop waits for the run in progress, so pieces are kept as short as espeak-ng's.
    std::size_t pieceUnits() const override { return 120; }
    std::size_t shortStartUnits() const override { return 40; }

    std::string selectVoice(const std::string& path) override {
        voice_ = nullptr;
        auto found = voices_.find(path);
        if (found == voices_.end()) {
            std::promise<Loaded> now;
            now.set_value(loadVoice(env(), path));
            found = voices_.emplace(path, now.get_future().share()).first;
        }
        const Loaded& loaded = found->second.get();
        if (!loaded.failure.empty()) {
            std::string failure = loaded.failure;
            // Tried again at its next request, so that a model put back is used at once.
            voices_.erase(found);
            return failure;
        }
        if (std::string why = selectEspeakVoice(loaded.voice->config.espeakVoice); !why.empty())
            return "the piper voice " + path + " needs espeak-ng's voice: " + why;
        voice_ = loaded.voice;
        return {};
    }

    std::string speak(const std::string& piece, int rate, int volume, AudioSink& sink) override {
        if (!voice_)
            return "no piper voice is selected";
        const PiperVoiceConfig& config = voice_->config;
        const float stretch = static_cast<float>(std::pow(3.0, -rate / 10.0));
        // A slower rate makes more sound of each phoneme.
        const auto maxPhonemes = static_cast<std::size_t>(double(kMaxRunPhonemes) / stretch);
        for (const Run& run : phonemeRuns(piece, std::max<std::size_t>(maxPhonemes, 12))) {
            std::vector<std::int16_t> samples;
            if (std::string why = synthesize(config, run.phonemes, stretch, volume, sink, samples);
                !why.empty())
                return why;
            if (samples.empty() || !sink.consume(samples.data(), samples.size()))
                return {};
            if (run.endsSentence) {
                samples.assign(std::size_t(kSentenceSilenceSeconds * stretch * config.sampleRate), 0);
                if (!sink.consume(samples.data(), samples.size()))
                    return {};
            }
        }
        return {};
    }

private:
    // The samples of one sentence; empty when stopped meanwhile. Empty result: made or stopped.
    std::string synthesize(const PiperVoiceConfig& config, std::u32string_view sentence, float stretch,
                           int volume, AudioSink& sink, std::vector<std::int16_t>& samples) {
        std::vector<std::int64_t> ids = phonemeIds(config, sentence);
        std::int64_t length = std::int64_t(ids.size());
        float scales[3] = {config.noiseScale, config.lengthScale * stretch, config.noiseW};
        std::int64_t speaker = 0;
        const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const std::int64_t idsShape[2] = {1, length}, oneShape[1] = {1}, scalesShape[1] = {3};
        std::vector<Ort::Value> inputs;
        std::vector<const char*> names = {"input", "input_lengths", "scales"};
        inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, ids.data(), ids.size(), idsShape, 2));
        inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, &length, 1, oneShape, 1));
        inputs.push_back(Ort::Value::CreateTensor<float>(memory, scales, 3, scalesShape, 1));
        if (voice_->takesSpeaker) {
            names.push_back("sid");
            inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, &speaker, 1, oneShape, 1));
        }
        const char* output = voice_->output.c_str();
        Ort::RunOptions options;
        std::vector<Ort::Value> outputs;
        bool stopped = false;
        try {
            if (!watch_)
                watch_ = std::make_unique<RunWatch>();
            watch_->during(sink, options, [&] {
                outputs =
                    voice_->session->Run(options, names.data(), inputs.data(), inputs.size(), &output, 1);
            });
        } catch (const Ort::Exception& e) {
            // A run ended by the watch fails too; the request is stopped then, not failed.
            stopped = !sink.consume(nullptr, 0);
            if (!stopped)
                return std::string("the piper voice's model failed: ") + e.what();
        }
        if (stopped)
            return {};
        if (outputs.size() != 1 || !outputs[0].IsTensor() ||
            outputs[0].GetTensorTypeAndShapeInfo().GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            return "the piper voice's model gave no samples (its output is not a tensor of floats)";
        const auto shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
        // One channel of one batch: every dimension but the last is 1.
        if (shape.empty() ||
            std::any_of(shape.begin(), shape.end() - 1, [](std::int64_t d) { return d != 1; }))
            return "the piper voice's model gave no samples of one channel (its output has " +
                   std::to_string(shape.size()) + " dimensions, not all of them 1 but the last)";
        const float* audio = outputs[0].GetTensorData<float>();
        const std::size_t count = outputs[0].GetTensorTypeAndShapeInfo().GetElementCount();
        // As piper does, each sentence fills the range; the volume scales that.
        float peak = 0.01f;
        for (std::size_t i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(audio[i]));
        const float scale = 32767.0f / peak * float(volume) / 100.0f;
        samples.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            samples[i] = static_cast<std::int16_t>(std::clamp(audio[i] * scale, -32768.0f, 32767.0f));
        // The run's output and what it freed would otherwise stay in glibc's heap, under the
        // next run's peak (5 MB); giving them back costs no measurable time.
        outputs.clear();
        malloc_trim(0);
        return {};
    }

    // Made at the first voice's load: the runtime's environment takes memory of its own.
    Ort::Env& env() {
        std::call_once(envMade_,
                       [this] { env_ = std::make_unique<Ort::Env>(ORT_LOGGING_LEVEL_ERROR, "fayin-synth"); });
        return *env_;
    }

    std::once_flag envMade_;
    std::unique_ptr<Ort::Env> env_;
    std::map<std::string, std::shared_future<Loaded>> voices_;
    std::shared_ptr<const PiperVoice> voice_;
    std::unique_ptr<RunWatch> watch_;  // made at the first run
    std::future<void> loading_;        // last: it uses the members above
};

}  // namespace

std::unique_ptr<SpeechEngine> makePiperEngine(std::vector<std::string> ahead) {
    // Before the first environment, or the runtime keeps a telemetry store and a device id in
    // the user's home.
    setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    return std::make_unique<PiperEngine>(std::move(ahead));
}

}  // namespace synth
