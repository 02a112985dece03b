// heard-timing HELPER CATALOGUE DESCRIPTION RATE WORD SENTENCE LINES OUTDIR
// Speaks through fayin-synth as the speech service does, with the catalogue voice described
// DESCRIPTION at RATE: the service's own end of the helper (SynthHelper), its pieces and its rule
// of where speech starts (QuietLead). Run it under `taskset -c 0`: the helper inherits it.
//
//   line N MS S C  on a new helper, each line of the UTF-8 file LINES as a file output gets
//                  it (no listener flag): its time to the end, S samples (written to
//                  OUTDIR/line-N.pcm) and the helper's processor time so far; then sample_rate
//   start_ms       on another new helper, from its start to the first sample heard of WORD
//   word_ms        then its time to the first sample heard of WORD (median of runs)
//   sentence_ms    the same for SENTENCE
//   peak_kb        the larger peak resident memory of the two helpers
// A catalogue or voice that is refused prints `refused WHY` and exits with status 3.
#include "bench/e2e/probe/Clock.h"
#include "platform/speechsvc/Catalogue.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/SynthHelper.h"
#include "platform/speechsvc/TextPieces.h"
#include "platform/speechsvc/quiet/QuietEnds.h"
#include "platform/strings/Utf.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTimeoutMs = 120000;
constexpr int kWarmRuns = 5;

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "heard-timing: %s\n", message.c_str());
    std::exit(2);
}

double NowMs() { return double(probe::NowNs()) / 1e6; }

std::u16string Utf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();)
        strings::appendUtf16(out, strings::nextUtf8(utf8, i));
    return out;
}

struct Spoken {
    double firstHeardMs = -1;  // since `since`
    double endMs = -1;
    std::vector<std::int16_t> samples;
};

class Speaking {
public:
    // The service starts its helper with the catalogue's piper models, loaded ahead.
    Speaking(std::string helper, const speechsvc::VoiceEntry& voice, int rate)
        : helper_(std::move(helper), voice.engine == synth::Engine::kPiper
                                         ? std::vector<std::string>{"--piper-model", voice.engineVoice}
                                         : std::vector<std::string>{}),
          voice_(voice), rate_(rate), wake_(eventfd(0, EFD_CLOEXEC)) {}

    speechsvc::SynthHelper& helper() { return helper_; }

    // One request, in the service's pieces; only a listener's first piece carries the flag.
    Spoken Speak(std::u16string_view text, bool forListener, double since) {
        Spoken spoken;
        std::uint32_t rate = 0;
        std::unique_ptr<speechsvc::QuietLead> lead;
        std::vector<std::int16_t> play;
        std::size_t from = 0;
        do {
            const std::size_t units = speechsvc::PieceLength(text, from);
            const std::uint32_t flags = from == 0 && forListener ? std::uint32_t{synth::kShortStart} : 0;
            const synth::SpeakRequest head{
                voice_.engine,        rate_, 100, std::uint32_t(voice_.engineVoice.size()),
                std::uint32_t(units), flags};
            if (helper_.SendSpeak(head, voice_.engineVoice, text.substr(from, units), wake_, kTimeoutMs) !=
                speechsvc::SynthProcess::Event::kFrame)
                Fail("the helper took no request: " + helper_.LastEnd());
            for (;;) {
                speechsvc::SynthProcess::Frame frame;
                if (helper_.Next(frame, wake_, kTimeoutMs) != speechsvc::SynthProcess::Event::kFrame)
                    Fail("the helper ended mid-request: " + helper_.LastEnd());
                if (frame.type == synth::FrameType::kFormat && frame.payload.size() >= sizeof rate) {
                    std::memcpy(&rate, frame.payload.data(), sizeof rate);
                    // The sound server's output holds back at most 400 ms of a quiet start.
                    if (!lead)
                        lead = std::make_unique<speechsvc::QuietLead>(rate, std::size_t(rate) * 400 / 1000);
                } else if (frame.type == synth::FrameType::kAudio) {
                    const std::size_t count = frame.payload.size() / 2;
                    const std::size_t at = spoken.samples.size();
                    spoken.samples.resize(at + count);
                    std::memcpy(spoken.samples.data() + at, frame.payload.data(), count * 2);
                    if (lead && spoken.firstHeardMs < 0) {
                        play.clear();
                        lead->Take(spoken.samples.data() + at, count, play);
                        if (!play.empty())
                            spoken.firstHeardMs = NowMs() - since;
                    }
                } else if (frame.type == synth::FrameType::kError) {
                    Fail("the helper refused the request: " +
                         std::string(frame.payload.data(), frame.payload.size()));
                } else if (frame.type == synth::FrameType::kDone) {
                    break;
                }
            }
            from += units;
        } while (from < text.size());
        spoken.endMs = NowMs() - since;
        sampleRate_ = rate;
        return spoken;
    }

    std::uint32_t SampleRate() const { return sampleRate_; }

private:
    speechsvc::SynthHelper helper_;
    speechsvc::VoiceEntry voice_;
    int rate_;
    int wake_;
    std::uint32_t sampleRate_ = 0;  // of the last request
};

// The processor time of our one child, the helper, so far.
double HelperCpuSeconds() {
    std::ifstream tasks("/proc/self/task/" + std::to_string(gettid()) + "/children");
    pid_t pid = 0;
    if (!(tasks >> pid))
        Fail("the helper is not running");
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // utime and stime, fields 14 and 15, follow the command name, which may hold blanks.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= 13; ++i)
        fields >> field;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9)
        Fail("usage: heard-timing HELPER CATALOGUE DESCRIPTION RATE WORD SENTENCE LINES OUTDIR");
    // Writes to a helper that died fail with EPIPE instead, as in the service's worker.
    std::signal(SIGPIPE, SIG_IGN);
    speechsvc::AddStatusTexts();
    std::vector<speechsvc::VoiceEntry> voices;
    if (const HRESULT status = speechsvc::LoadCatalogue(argv[2], voices); FAILED(status)) {
        std::printf("refused %s\n", speechsvc::StatusText(status).c_str());
        return 3;
    }
    const std::u16string description = Utf16(argv[3]);
    const auto voice = std::find_if(voices.begin(), voices.end(), [&](const speechsvc::VoiceEntry& v) {
        return v.description == description;
    });
    if (voice == voices.end()) {
        std::printf("refused the catalogue %s has no voice described %s\n", argv[2], argv[3]);
        return 3;
    }
    const int rate = std::atoi(argv[4]);
    const std::u16string word = Utf16(argv[5]), sentence = Utf16(argv[6]);
    const std::string outDir = argv[8];

    Speaking speaking(argv[1], *voice, rate);
    const auto start = [&] {
        if (const HRESULT status = speaking.helper().Start(); FAILED(status)) {
            std::printf("refused %s\n", speechsvc::StatusText(status).c_str());
            std::exit(3);
        }
    };
    // The lines first, on a new helper, as the window's helper gets them: espeak-ng's rendering
    // of a text depends on what it spoke before.
    start();
    std::ifstream lines(argv[7]);
    if (!lines)
        Fail(std::string("cannot read ") + argv[7]);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const Spoken spoken = speaking.Speak(Utf16(line), false, NowMs());
        const std::string path = outDir + "/line-" + std::to_string(number) + ".pcm";
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(spoken.samples.data()),
                  std::streamsize(spoken.samples.size() * 2));
        if (!out)
            Fail("cannot write " + path);
        std::printf("line %d %.1f %zu %.2f\n", number, spoken.endMs, spoken.samples.size(),
                    HelperCpuSeconds());
    }
    std::printf("sample_rate %u\n", speaking.SampleRate());
    speaking.helper().Kill();

    const double started = NowMs();
    start();
    std::printf("start_ms %.1f\n", speaking.Speak(word, true, started).firstHeardMs);
    std::vector<double> wordMs, sentenceMs;
    for (int run = 0; run < kWarmRuns; ++run) {
        wordMs.push_back(speaking.Speak(word, true, NowMs()).firstHeardMs);
        sentenceMs.push_back(speaking.Speak(sentence, true, NowMs()).firstHeardMs);
    }
    std::printf("word_ms %.1f\nsentence_ms %.1f\n", Median(wordMs), Median(sentenceMs));
    // Reaped here, so that its figures are the children's.
    speaking.helper().Kill();
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::printf("peak_kb %ld\n", usage.ru_maxrss);
    return 0;
}
