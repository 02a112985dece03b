// Prints how long the service's steps take; a measuring program, not a test.
//   speechsvc_timings [pulse]    (wav: output in a temporary directory; with "pulse", also the
//                                sound server, e.g. under tests/support/desktop-session --pulse)
// Figures: creating a voice object through the class registry, an asynchronous Speak
// returning, and the first audible sound reaching the output for a fresh and for a warm voice
// object. A WAV file keeps the engine's quiet lead, so "audible" is dated as a listener would:
// the first sample above -40 dBFS in the file.

#include "VoiceFixture.h"
#include "platform/speechsvc/SpeechService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace fixture;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A failed step ends the program, saying why: the figures after it would be of nothing.
[[noreturn]] void Stop(const std::string& why) {
    std::fprintf(stderr, "speechsvc_timings: %s\n", why.c_str());
    std::exit(1);
}

void Require(HRESULT status, const char* what) {
    if (status != S_OK)
        Stop(std::string(what) + ": " + SystemText(status));
}

void Require(bool done, const char* what) {
    if (!done)
        Stop(what);
}

// Waits until the WAV file `file`, being written, holds a sample above -40 dBFS. A request that
// never sounds ends the program, saying so, instead of holding it for ever; yielding rather
// than sleeping keeps the figure exact to the poll.
void WaitAudible(const std::filesystem::path& file) {
    constexpr int kAudible = 328;
    constexpr auto kLimit = std::chrono::seconds(30);
    const auto deadline = Clock::now() + kLimit;
    std::streamoff at = 44;
    for (;;) {
        std::ifstream in(file, std::ios::binary);
        in.seekg(at);
        std::int16_t sample;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
            if (std::abs(int(sample)) > kAudible)
                return;
            at += sizeof sample;
        }
        if (Clock::now() > deadline)
            Stop(file.string() + " holds no audible sound " + std::to_string(kLimit.count()) +
                 " s after Speak (read to byte " + std::to_string(at) + ")");
        std::this_thread::yield();
    }
}

// Time from Speak until the request's file holds audible sound.
double FirstSound(ISpeechVoice& voice, const std::filesystem::path& file, std::u16string_view text,
                  double& returned) {
    Text said(text);
    const auto start = Clock::now();
    const HRESULT status = voice.Speak(said.get(), Speechlib_tlb::SVSFlagsAsync, nullptr);
    returned = Ms(Clock::now() - start);
    Require(status, "Speak");
    WaitAudible(file);
    const double ms = Ms(Clock::now() - start);
    voice.WaitUntilDone(-1, nullptr);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    CoInitialize(nullptr);
    RegisterSpeechService();
    TempDir dir;
    Setting audio("FAYIN_AUDIO", "wav:" + dir.path().string());
    constexpr int kRuns = 15;
    for (const auto voiceName : {u"Microsoft Mary", u"Microsoft Simplified Chinese"}) {
        std::vector<double> create, fresh, warm, speakReturn;
        for (int run = 0; run < kRuns; ++run) {
            Ref<ISpeechVoice> voice;
            const auto start = Clock::now();
            Require(CreateVoice(voice), "no voice object");
            create.push_back(Ms(Clock::now() - start));
            Require(SelectVoice(*voice, voiceName), "no such voice in the catalogue");
            char name[32];
            double returned = 0;
            static int file = 0;
            std::snprintf(name, sizeof name, "stream-%04d.wav", ++file);
            fresh.push_back(FirstSound(*voice, dir / name, u"Hello, 新注音输入法 Microsoft.", returned));
            std::snprintf(name, sizeof name, "stream-%04d.wav", ++file);
            warm.push_back(FirstSound(*voice, dir / name, u"Hello, 新注音输入法 Microsoft.", returned));
            speakReturn.push_back(returned);
        }
        std::printf("%s: first create %.2f ms, create %.2f ms, Speak returns %.3f ms, audible sound (-40 "
                    "dBFS) fresh %.1f "
                    "ms, warm %.1f ms (medians of %d)\n",
                    voiceName == std::u16string_view(u"Microsoft Mary") ? "flite" : "espeak-ng", create[0],
                    Median(create), Median(speakReturn), Median(fresh), Median(warm), kRuns);
    }
    {
        // Long text starts as soon as one line: warm voice object, the same first sentence.
        TempDir longDir;
        Setting longAudio("FAYIN_AUDIO", "wav:" + longDir.path().string());
        Ref<ISpeechVoice> voice;
        Require(CreateVoice(voice), "no voice object");
        Require(SelectVoice(*voice, u"Microsoft Simplified Chinese"), "no such voice in the catalogue");
        std::u16string megabyte;
        while (megabyte.size() < (1u << 20))
            megabyte += u"Hello, 新注音输入法 Microsoft. ";
        megabyte.resize(1u << 20);
        int file = 0;
        std::vector<double> line, longText;
        double returned = 0;
        for (int run = 0; run < kRuns; ++run) {
            char name[32];
            std::snprintf(name, sizeof name, "stream-%04d.wav", ++file);
            line.push_back(FirstSound(*voice, longDir / name, u"Hello, 新注音输入法 Microsoft.", returned));
            std::snprintf(name, sizeof name, "stream-%04d.wav", ++file);
            Text said(megabyte);
            const auto start = Clock::now();
            voice->Speak(said.get(), Speechlib_tlb::SVSFlagsAsync, nullptr);
            WaitAudible(longDir / name);
            longText.push_back(Ms(Clock::now() - start));
            voice->Speak(nullptr, Speechlib_tlb::SVSFPurgeBeforeSpeak, nullptr);  // writes a file too
            ++file;
        }
        std::printf(
            "espeak-ng, warm: audible sound (-40 dBFS) for one line %.1f ms, for 1 MB %.1f ms (medians)\n",
            Median(line), Median(longText));
    }
    if (argc > 1 && std::string_view(argv[1]) == "pulse") {
        // Through the sound server: creating starts connecting, so the first Speak may wait for
        // the rest of it; later ones find it open.
        Setting pulse("FAYIN_AUDIO", "default");
        Ref<ISpeechVoice> voice;
        const auto created = Clock::now();
        Require(CreateVoice(voice), "no voice object");
        const double create = Ms(Clock::now() - created);
        Text said(u"Hi.");
        std::vector<double> returns;
        for (int run = 0; run < kRuns; ++run) {
            const auto start = Clock::now();
            voice->Speak(said.get(), Speechlib_tlb::SVSFlagsAsync, nullptr);
            returns.push_back(Ms(Clock::now() - start));
            voice->WaitUntilDone(-1, nullptr);
        }
        const double first = returns[0];
        std::printf(
            "sound server: create %.2f ms, first Speak returns after %.2f ms, later %.3f ms (median)\n",
            create, first, Median(returns));
    }
    CoUninitialize();
}
