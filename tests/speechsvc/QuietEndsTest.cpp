// Which of a request's first and last samples the sound server leaves out: the engine's quiet
// lead and quiet tail, never the start or end of speech, never more than the limit, whatever
// pieces the samples come in.

#include "platform/speechsvc/quiet/QuietEnds.h"

#include "VoiceFixture.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Samples = std::vector<std::int16_t>;

struct Result {
    Samples played;
    std::size_t skipped;
};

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

double Amplitude(double dbfs) { return 32768 * std::pow(10, dbfs / 20); }

// `ms` of noise whose level is `dbfs` (RMS), then `tail`.
Samples Noise(double dbfs, int ms, std::uint32_t rate, Samples tail = {}) {
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0, Amplitude(dbfs));
    Samples out;
    for (std::size_t i = 0; i < std::size_t(ms) * rate / 1000; ++i)
        out.push_back(std::int16_t(std::lround(gauss(random))));
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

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

TEST(QuietEnds, LeavesOutTheLeadAndKeepsTheRiseIntoSpeech) {
    constexpr std::uint32_t kRate = 16000;
    struct Case {
        const char* what;
        Samples samples;
        std::size_t limit;
        std::size_t skipped;
    };
    const Case cases[] = {
        {"zeros, then speech at once", Join({Samples(320, 0), Tone(-20, 50, kRate)}), 6400, 320},
        {"flite-like noise at -66 dBFS, then speech", Noise(-66, 200, kRate, Tone(-20, 50, kRate)), 6400,
         3200},
        {"a faint fricative rising from -62 dBFS is kept from its start",
         Join({Samples(1600, 0), Noise(-62, 15, kRate), Noise(-55, 15, kRate), Tone(-25, 50, kRate)}), 6400,
         1600},
        {"a quiet start past the limit is played from the limit on",
         Join({Samples(8000, 0), Tone(-20, 50, kRate)}), 6400, 6400},
        {"limit 0: nothing left out", Tone(-70, 20, kRate), 0, 0},
        {"speech in the first sample", Tone(-20, 20, kRate), 6400, 0},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece :
             {std::size_t(1), std::size_t(7), std::size_t(4096), c.samples.size()}) {
            const Result r = Feed(c.samples, kRate, c.limit, std::max<std::size_t>(piece, 1));
            EXPECT_EQ(r.skipped, c.skipped) << c.what << ", in pieces of " << piece;
            ASSERT_EQ(r.played.size() + r.skipped, c.samples.size()) << c.what;
            EXPECT_TRUE(
                std::equal(r.played.begin(), r.played.end(), c.samples.begin() + std::ptrdiff_t(r.skipped)))
                << c.what << ": the played samples are the request's, in order";
        }
    }
}

TEST(QuietEnds, AQuietLeadShorterThanTheLimitPlaysNothingUntilSoundComes) {
    const Result r = Feed(Samples(1000, 0), 16000, 6400, 100);
    EXPECT_TRUE(r.played.empty());
}

struct TailResult {
    Samples played;
    std::size_t dropped;
};

TailResult FeedTail(const Samples& in, std::uint32_t rate, std::size_t limit, std::size_t piece) {
    speechsvc::QuietTail tail(rate, limit);
    TailResult out{{}, 0};
    for (std::size_t at = 0; at < in.size(); at += piece)
        tail.Take(in.data() + at, std::min(piece, in.size() - at), out.played);
    tail.Finish(out.played);
    out.dropped = tail.Dropped();
    return out;
}

TEST(QuietEnds, TheTailLeavesOutTheQuietAfterSpeechAndKeepsItsFall) {
    constexpr std::uint32_t kRate = 16000;
    constexpr std::size_t kMs = kRate / 1000;
    struct Case {
        const char* what;
        Samples samples;
        std::size_t dropped;
    };
    // The 10 ms over which the level is taken still reaches speech's level for 9 ms after a
    // word's last loud block: those are played too.
    constexpr std::size_t kLag = 9 * kMs;
    const Case cases[] = {
        {"speech, then zeros", Join({Tone(-20, 100, kRate), Samples(7200, 0)}), 7200 - kLag},
        {"speech, a fall at -62 dBFS, then flite-like noise at -70 dBFS",
         Join({Tone(-20, 100, kRate), Tone(-62, 20, kRate), Noise(-70, 200, kRate)}), 200 * kMs},
        {"a fall longer than 30 ms keeps 30 ms of it",
         Join({Tone(-20, 100, kRate), Tone(-62, 100, kRate), Samples(1600, 0)}),
         100 * kMs - kLag - 30 * kMs + 1600},
        {"a pause within the speech is played whole",
         Join({Tone(-20, 100, kRate), Samples(4000, 0), Tone(-20, 100, kRate)}), 0},
        {"a pause longer than the limit is played whole too",
         Join({Tone(-20, 100, kRate), Samples(16000, 0), Tone(-20, 100, kRate)}), 0},
        {"quiet after speech past the limit: the last `limit` samples are left out",
         Join({Tone(-20, 100, kRate), Samples(16000, 0)}), 9600},
        {"a request too faint to be speech keeps every sample", Tone(-70, 300, kRate), 0},
        {"speech to its last sample", Tone(-20, 100, kRate), 0},
        {"a decay whose mean is quiet keeps every sample up to its last peak at -58 dBFS",
         Join({Tone(-20, 100, kRate), Samples(150 * kMs, 0), Samples{42}, Samples(150 * kMs - 1, 0)}),
         150 * kMs - 1},
        {"a peak just below -58 dBFS is quiet",
         Join({Tone(-20, 100, kRate), Samples(150 * kMs, 0), Samples{-41}, Samples(150 * kMs - 1, 0)}),
         300 * kMs - kLag},
        {"nothing at all", Samples(), 0},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece :
             {std::size_t(1), std::size_t(7), std::size_t(4096), c.samples.size()}) {
            const TailResult r = FeedTail(c.samples, kRate, 9600, std::max<std::size_t>(piece, 1));
            EXPECT_EQ(r.dropped, c.dropped) << c.what << ", in pieces of " << piece;
            ASSERT_EQ(r.played.size() + r.dropped, c.samples.size()) << c.what;
            EXPECT_TRUE(std::equal(r.played.begin(), r.played.end(), c.samples.begin()))
                << c.what << ": the played samples are the request's, in order";
        }
    }
}

// Quiet is held only as long as it may be the end: speech is handed out as it comes.
TEST(QuietEnds, TheTailHoldsNoSpeechBack) {
    constexpr std::uint32_t kRate = 16000;
    speechsvc::QuietTail tail(kRate, 9600);
    Samples played;
    const Samples speech = Tone(-20, 100, kRate);
    tail.Take(speech.data(), speech.size(), played);
    EXPECT_GE(played.size() + 16, speech.size()) << "at most the block being measured is held";
    const Samples pause(16000, 0);
    tail.Take(pause.data(), pause.size(), played);
    EXPECT_EQ(speech.size() + pause.size() - played.size(), 9600u) << "no more than the limit held";
}

// A word as an engine's own program says it.
struct Word {
    const char* text;
    bool flite;
};

fixture::Wav Spoken(const fixture::TempDir& dir, const Word& word) {
    static int n = 0;
    const auto path = dir / ("word" + std::to_string(++n) + ".wav");
    const std::string line =
        (word.flite ? std::string("flite -voice slt -t '") + word.text + "' -o '"
                    : std::string("espeak-ng -v cmn-latn-pinyin -s 141 '") + word.text + "' -w '") +
        path.string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return fixture::ReadWav(path);
}

// Peak of the loudest 1 ms block in [from, to).
double PeakDbfs(const fixture::Wav& wav, std::size_t from, std::size_t to) {
    int peak = 0;
    for (std::size_t i = from; i < to && i < wav.samples.size(); ++i)
        peak = std::max(peak, std::abs(int(wav.samples[i])));
    return 20 * std::log10(std::max(peak, 1) / 32768.0);
}

// Words that start with faint consonants.
TEST(QuietEnds, RealEnginesLoseTheirLeadButNoConsonant) {
    fixture::TempDir dir;
    const Word cases[] = {
        {"fish", true}, {"house", true}, {"sun", true}, {"think", true}, {"thumb", true}, {"Microsoft", true},
        {"四", false},  {"是", false},   {"发", false}, {"好", false},   {"谢", false},   {"次", false},
    };
    for (const Word& c : cases) {
        const fixture::Wav wav = Spoken(dir, c);
        ASSERT_TRUE(wav.valid) << c.text;
        const std::size_t ms = wav.rate / 1000;
        const Result r = Feed(wav.samples, wav.rate, 400 * ms, 4096);
        // flite's lead peaks near -54 dBFS; a consonant's body (the quietest, "th", near -46)
        // is never in what is left out.
        EXPECT_LT(PeakDbfs(wav, 0, r.skipped), -50) << c.text;
        // What is played is heard at once or, for a faint consonant, as soon as it grows loud.
        std::size_t heard = r.skipped;
        while (heard < wav.samples.size() && PeakDbfs(wav, heard, heard + ms) < -40)
            heard += ms;
        EXPECT_LT(heard - r.skipped, (c.flite ? 80 : 2) * ms) << c.text;
        if (!c.flite) {
            // espeak-ng's lead is exact zeros: all of it, and only it, is left out.
            std::size_t zeros = 0;
            while (zeros < wav.samples.size() && wav.samples[zeros] == 0)
                ++zeros;
            EXPECT_LE(r.skipped, zeros) << c.text;
            EXPECT_GT(r.skipped + ms, zeros) << c.text;
        } else {
            EXPECT_GT(r.skipped, 150 * ms) << c.text << ": flite's lead of some 200 ms";
        }
    }
}

// What the engines end a request with: espeak-ng exact zeros after the word, flite noise near
// -60 dBFS with bursts to -50 dBFS up to 110 ms after it, which count as speech by the level.
// The tail's rule leaves out the quiet after them and no sample at -58 dBFS or above: English
// ending in a soft sound ("the fish") decays in such samples after its 10 ms level is quiet.
TEST(QuietEnds, RealEnginesLoseTheirTailButNotTheWordsEnd) {
    fixture::TempDir dir;
    const Word cases[] = {
        {"fish", true},   {"Hello.", true}, {"Microsoft", true}, {"think", true},  {"the fish", true},
        {"a bath", true}, {"enough", true}, {"his house", true}, {"I wish", true}, {"of course", true},
        {"四", false},    {"是", false},    {"好。", false},     {"谢谢", false},
    };
    for (const Word& c : cases) {
        const fixture::Wav wav = Spoken(dir, c);
        ASSERT_TRUE(wav.valid) << c.text;
        const std::size_t ms = wav.rate / 1000;
        const TailResult r = FeedTail(wav.samples, wav.rate, 600 * ms, 1024);
        const std::size_t kept = wav.samples.size() - r.dropped;
        EXPECT_LT(PeakDbfs(wav, kept, wav.samples.size()), -58) << c.text;
        std::size_t audibleEnd = wav.samples.size();
        while (audibleEnd > ms && PeakDbfs(wav, audibleEnd - ms, audibleEnd) < -40)
            audibleEnd -= ms;
        EXPECT_LT(kept - audibleEnd, (c.flite ? 200 : 20) * ms)
            << c.text << ": played on after the audible end";
        EXPECT_GT(r.dropped, (c.flite ? 20 : 300) * ms) << c.text << ": the engine's quiet tail";
    }
}

}  // namespace
