#pragma once
// A test-side speaker of the helper's pipe protocol: starts the real fayin-synth and runs requests.

#include "platform/speechsvc/SynthProtocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace synth::test {

struct Reply {
    enum class End { kDone, kError, kDied, kTimedOut };
    End end = End::kTimedOut;
    std::string error;
    std::uint32_t sampleRate = 0;
    int formatFrames = 0;
    std::vector<std::int16_t> pcm;
    std::size_t samplesAtCancel = 0;  // received when kCancel was sent
    std::chrono::duration<double, std::milli> firstAudio{-1};
    std::chrono::duration<double, std::milli> cancelToEnd{-1};
};

struct Request {
    Engine engine = Engine::kEspeakNg;
    std::string voice = "cmn-latn-pinyin";
    std::u16string text;
    int rate = 0;
    int volume = 100;
    // Sends kCancel once this many samples have arrived.
    std::size_t cancelAfterSamples = 0;
};

// The helper built beside the tests.
std::string helperPath();

class SynthClient {
public:
    // pipeBytes, when given, shrinks the helper's output pipe so that little audio can be in
    // flight when a cancel is sent. `helper`: another copy of the helper, with data files of its own.
    explicit SynthClient(int pipeBytes = 0, std::string helper = helperPath());
    ~SynthClient();
    SynthClient(const SynthClient&) = delete;
    SynthClient& operator=(const SynthClient&) = delete;

    Reply speak(const Request& request, std::chrono::seconds limit = std::chrono::seconds(60));
    void sendCancel();
    // Closes the helper's input and waits for it; its exit status, or -1 if a signal ended it.
    int closeAndWait();
    bool died() const { return pid_ < 0; }

private:
    void start();
    int pipeBytes_;
    std::string helper_;
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
};

// Runs a program and gives back its standard output.
std::string runProgram(const std::vector<std::string>& argv);

// The samples of a WAV file as the engines' programs write it (a 44-byte header, 16-bit mono).
std::vector<std::int16_t> samplesAfterWavHeader(const std::string& wav);

}  // namespace synth::test
