#pragma once
// A test-side speaker of the helper's pipe protocol: starts the real fayin-synth and runs
// requests; and what the engines' own programs make of a text, to compare the helper with.

#include "platform/speechsvc/protocol/SynthProtocol.h"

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
    std::string error;  // kError's message
    ErrorReason reason{};
    std::uint32_t sampleRate = 0;
    int formatFrames = 0;
    std::vector<std::int16_t> pcm;
    std::size_t samplesAtCancel = 0;  // received when kCancel was sent
    std::chrono::duration<double, std::milli> firstAudio{-1};
    std::chrono::duration<double, std::milli> cancelToEnd{-1};
};

// What the client asks the helper to speak.
struct ClientRequest {
    Engine engine = Engine::kEspeakNg;
    std::string voice = "cmn-latn-pinyin";
    std::u16string text;
    int rate = 0;
    int volume = 100;
    // Sends kCancel once this many samples have arrived.
    std::size_t cancelAfterSamples = 0;
    std::uint32_t flags = 0;  // SpeakFlags
};

// The helper built beside the tests.
std::string helperPath();

class SynthClient {
public:
    // pipeBytes, when given, shrinks the helper's output pipe so that little audio can be in
    // flight when a cancel is sent. `helper`: another copy of the helper, with data files of its own;
    // `arguments`, what it is started with.
    explicit SynthClient(int pipeBytes = 0, std::string helper = helperPath(),
                         std::vector<std::string> arguments = {});
    ~SynthClient();
    SynthClient(const SynthClient&) = delete;
    SynthClient& operator=(const SynthClient&) = delete;

    Reply speak(const ClientRequest& request, std::chrono::seconds limit = std::chrono::seconds(60));
    void sendCancel();
    // Closes the helper's input and waits for it; its exit status, or -1 if a signal ended it.
    int closeAndWait();
    bool died() const { return pid_ < 0; }

private:
    void start();
    int pipeBytes_;
    std::string helper_;
    std::vector<std::string> arguments_;
    pid_t pid_ = -1;
    int toHelper_ = -1;
    int fromHelper_ = -1;
};

// Runs a program and gives back its standard output.
std::string runProgram(const std::vector<std::string>& argv);

// The samples of a WAV file as the engines' programs write it (a 44-byte header, 16-bit mono).
std::vector<std::int16_t> samplesAfterWavHeader(const std::string& wav);

// The rates the tool speaks at, as the engines' programs are told them: espeak-ng's words per
// minute (-s) and flite's duration stretch (--setf duration_stretch, written as the float
// flite keeps). -1 and -2 are the English and Chinese buttons' rates.
struct ProgramRate {
    int rate;
    const char* wordsPerMinute;
    const char* durationStretch;
};
inline constexpr ProgramRate kProgramRates[] = {
    {0, "175", "1"}, {-1, "157", "1.1161232"}, {-2, "141", "1.245731"}};

// What `espeak-ng -v VOICE -s WPM --stdout` or `flite -voice slt --setf duration_stretch=S`
// makes of `text` (UTF-8) at `rate`, one of kProgramRates; empty for another rate.
std::vector<std::int16_t> programSamples(Engine engine, const std::string& voice, int rate,
                                         const std::string& text);

}  // namespace synth::test
