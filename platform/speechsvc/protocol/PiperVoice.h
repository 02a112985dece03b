#pragma once
// A piper voice as both ends of the pipe read it: the catalogue when it loads, the helper before
// it runs the model. A voice is an ONNX model, MODEL.onnx, and its configuration beside it,
// MODEL.onnx.json, as piper's voices are published.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace synth {

struct PiperVoiceConfig {
    std::uint32_t sampleRate = 0;
    std::string espeakVoice;  // whose phonemes the model was trained on
    // piper's own defaults where the configuration has no "inference".
    float noiseScale = 0.667f;
    float lengthScale = 1.0f;
    float noiseW = 0.8f;
    std::uint32_t speakers = 1;  // more than one: the model takes a speaker id
    std::map<char32_t, std::vector<std::int64_t>> phonemeIds;
};

// The configuration of the model at `modelPath`.
std::string PiperConfigPath(const std::string& modelPath);

// Empty when `modelPath`'s configuration is a piper voice's, filled into `config`; else why
// not, naming the file.
std::string ReadPiperConfig(const std::string& modelPath, PiperVoiceConfig& config);

// Empty when `modelPath` is a readable file that holds a whole ONNX model, as far as can be told
// without loading it (a file cut short in a download is not); else why not, naming the file.
std::string CheckOnnxFile(const std::string& modelPath);

}  // namespace synth
