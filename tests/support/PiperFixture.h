#pragma once
// piper voices for tests: the cached real voice (FAYIN_TEST_VOICES), a quiet copy of it whose
// noise is off so that it speaks the same samples every time, and tiny models written here that
// take piper's inputs but give what no voice gives, with a configuration of our own.

#include <cstdint>
#include <filesystem>
#include <string>

namespace testsupport {

// FAYIN_TEST_VOICES/NAME/NAME.onnx, or empty when it is not there (the test then skips).
std::string cachedVoice(const std::string& name = "en_US-ljspeech-medium");

// In `dir`: a link to `model` and its configuration with noise_scale and noise_w 0, so that the
// model is deterministic; the link's path.
std::string quietCopy(const std::string& model, const std::filesystem::path& dir);

// A model taking input, input_lengths and scales that gives a float tensor of shape [N, 1] for
// N phoneme ids (kWrongShape), or fails to run: it reshapes the ids to [2, 3], which only 6 ids
// fit (kFailsToRun).
enum class OddModel { kWrongShape, kFailsToRun };
std::string oddModelBytes(OddModel kind);

// A piper configuration at `rate` that maps every phoneme espeak-ng gives English to id 1.
std::string minimalConfig(std::uint32_t rate = 16000);

// Writes `bytes` to `path`; the path.
std::string writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace testsupport
