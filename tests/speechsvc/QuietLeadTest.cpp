// Which of a request's first samples the sound server leaves out: the engine's quiet lead, never
// the start of speech, never more than the limit, whatever pieces the samples come in.

#include "VoiceFixture.h"
#include "platform/speechsvc/AudioOutput.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<std::int16_t>;

// What one run of Feed hands back: the samples QuietLead let through, and how many it left out in
// front of them. Together they must account for the whole input.
struct Result {
    Samples played;
    std::size_t skipped;
};

// Sends `in` through a fresh QuietLead in pieces, as a stream would arrive. Once the lead is over,
// the later pieces are appended directly and Take is not called again. `piece` must be at least 1,
// or `at` would never advance.
Result Feed(const Samples& in, std::uint32_t rate, std::size_t limit, std::size_t piece) {
    speechsvc::QuietLead lead(rate, limit);
    Result out{{}, 0};
    for (std::size_t at = 0; at < in.size(); at += piece) {
        const std::size_t n = std::min(piece, in.size() - at);
        if (lead.Over())
            out.played.insert(out.played.end(), in.begin() + std::ptrdiff_t(at),
                              in.begin() + std::ptrdiff_t(at + n));
        else
            lead.Take(in.data() + at, n, out.played);
    }
    out.skipped = lead.Skipped();
    return out;
}

// Full scale is 32768, so -20 dBFS gives about 3277 and -60 dBFS about 32.8.
double Amplitude(double dbfs) { return 32768 * std::pow(10, dbfs / 20); }

// `ms` of noise whose level is `dbfs` (RMS), then `tail`.
Samples Noise(double dbfs, int ms, std::uint32_t rate, Samples tail = {}) {
    // The fixed seed gives the same noise on each run, so the expected counts can be exact.
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, Amplitude(dbfs));
    Samples out;
    for (std::size_t i = 0; i < std::size_t(ms) * rate / 1000; ++i)
        out.push_back(std::int16_t(std::lround(gauss(random))));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The square root of 2 turns the RMS level into a sine's peak: -20 dBFS peaks near 4634. The phase
// step of 0.3 is per sample, so the pitch follows the rate. The first sample is exactly zero.
Samples Tone(double dbfs, int ms, std::uint32_t rate) {
    Samples out;
    for (std::size_t i = 0; i < std::size_t(ms) * rate / 1000; ++i)
        out.push_back(std::int16_t(std::lround(Amplitude(dbfs) * std::sqrt(2.0) * std::sin(i * 0.3))));
    return out;
}

Samples Join(std::initializer_list<Samples> parts) {
    Samples out;
    for (const Samples& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(QuietLeadTest, LeavesOutTheLeadAndKeepsTheRiseIntoSpeech) {
    constexpr std::uint32_t kRate = 16000;
    struct Case {
        const char* what;
        Samples samples;
        std::size_t limit;
        std::size_t skipped;
    };
    // At 16 kHz a millisecond is 16 samples, so the limit of 6400 is 400 ms and 200 ms of noise is
    // 3200 samples. The fricative case has 1600 zeros and then 240 samples at -62 dBFS: these must
    // be kept, although steady noise at -66 dBFS is left out whole. A tone begins with a zero
    // sample, and that one counts as speech, hence 320 and not 321.
    const Case cases[] = {
        {"zeros, then speech at once", Join({Samples(320, 0), Tone(-20, 50, kRate)}), 6400, 320},
        {"flite-like noise at -66 dBFS, then speech", Noise(-66, 200, kRate, Tone(-20, 50, kRate)), 6400,
         3200},
        {"a faint fricative rising from -62 dBFS is kept from its start",
         Join({Samples(1600, 0), Noise(-62, 15, kRate), Noise(-55, 15, kRate), Tone(-25, 50, kRate)}), 6400,
         1600},
        {"a quiet start past the limit is played from the limit on",
         Join({Samples(8000, 0), Tone(-20, 50, kRate)}), 6400, 6400},
        {"no limit: nothing left out", Tone(-70, 20, kRate), 0, 0},
        {"speech in the first sample", Tone(-20, 20, kRate), 6400, 0},
    };
    for (const Case& c : cases) {
        // The result must not depend on how the samples are cut. Pieces of 7 fall across the
        // 16-sample milliseconds, and the last size gives everything in one call.
        for (const std::size_t piece :
             {std::size_t(1), std::size_t(7), std::size_t(4096), c.samples.size()}) {
            const Result r = Feed(c.samples, kRate, c.limit, std::max<std::size_t>(piece, 1));
            EXPECT_EQ(r.skipped, c.skipped) << c.what << ", in pieces of " << piece;
            // This must stop the test on failure: the comparison below reads played.size() samples
            // starting at r.skipped and would run past the end if the sum were too large.
            ASSERT_EQ(r.played.size() + r.skipped, c.samples.size()) << c.what;
            EXPECT_TRUE(
                std::equal(r.played.begin(), r.played.end(), c.samples.begin() + std::ptrdiff_t(r.skipped)))
                << c.what << ": the played samples are the request's, in order";
        }
    }
}

TEST(QuietLeadTest, AQuietLeadShorterThanTheLimitPlaysNothingUntilSoundComes) {
    // 1000 zeros are 62.5 ms, well inside the limit, and no sound follows to end the lead.
    const Result r = Feed(Samples(1000, 0), 16000, 6400, 100);
    EXPECT_TRUE(r.played.empty());
}

// The engines' own programs speaking words that start with faint consonants.
fixture::Wav Engine(const fixture::TempDir& dir, const std::string& command, const std::string& name) {
    // The quoted path goes last, so `command` must end with the option that takes the output file.
    const auto path = dir / (name + ".wav");
    const std::string line = command + " '" + path.string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return fixture::ReadWav(path);
}

// Peak of the loudest 1 ms block in [from, to).
double PeakDbfs(const fixture::Wav& wav, std::size_t from, std::size_t to) {
    // Widening to int before abs keeps -32768 representable. A range past the end is cut short,
    // and an empty or silent one counts as a peak of 1, about -90 dBFS, since log10(0) has no
    // finite value.
    int peak = 0;
    for (std::size_t i = from; i < to && i < wav.samples.size(); ++i)
        peak = std::max(peak, std::abs(int(wav.samples[i])));
    return 20 * std::log10(std::max(peak, 1) / 32768.0);
}

TEST(QuietLeadTest, RealEnginesLoseTheirLeadButNoConsonant) {
    fixture::TempDir dir;
    struct Case {
        const char* text;
        bool flite;
    };
    const Case cases[] = {
        {"fish", true}, {"house", true}, {"sun", true}, {"think", true}, {"thumb", true}, {"Microsoft", true},
        {"四", false},  {"是", false},   {"发", false}, {"好", false},   {"谢", false},   {"次", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "word" + std::to_string(++n);
        const fixture::Wav wav =
            c.flite
                ? Engine(dir, std::string("flite -voice slt -t '") + c.text + "' -o", name)
                : Engine(dir, std::string("espeak-ng -v cmn-latn-pinyin -s 141 '") + c.text + "' -w", name);
        ASSERT_TRUE(wav.valid) << c.text;
        // Whole samples per millisecond, rounded down: 16 at 16000 Hz, 22 at 22050 Hz.
        const std::size_t ms = wav.rate / 1000;
        const Result r = Feed(wav.samples, wav.rate, 400 * ms, 4096);
        // flite's lead peaks near -54 dBFS; a consonant's body (the quietest, "th", near -46)
        // is never in what is left out.
        EXPECT_LT(PeakDbfs(wav, 0, r.skipped), -50) << c.text;
        // What is played is heard at once or, for a faint consonant, as soon as it grows loud.
        std::size_t heard = r.skipped;
        // Steps a millisecond at a time to the first block that peaks at -40 dBFS, about 328, or
        // to the end if none does.
        while (heard < wav.samples.size() && PeakDbfs(wav, heard, heard + ms) < -40)
            heard += ms;
        // `heard` moves in whole milliseconds, so a bound of 2 lets espeak-ng's sound begin in the
        // first or second block played.
        EXPECT_LT(heard - r.skipped, (c.flite ? 80 : 2) * ms) << c.text;
        if (!c.flite) {
            // espeak-ng's lead is exact zeros: all of it, and only it, is left out.
            std::size_t zeros = 0;
            while (zeros < wav.samples.size() && wav.samples[zeros] == 0)
                ++zeros;
            // Fewer than one millisecond of zeros may still be played: with 1000 zeros at 22
            // samples per millisecond, 979 to 1000 may be left out.
            EXPECT_LE(r.skipped, zeros) << c.text;
            EXPECT_GT(r.skipped + ms, zeros) << c.text;
        } else {
            EXPECT_GT(r.skipped, 150 * ms) << c.text << ": flite's lead of some 200 ms";
        }
    }
}

}  // namespace
