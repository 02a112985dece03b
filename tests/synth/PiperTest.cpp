// A piper voice through the helper's pipe, with the real model from the test voices: what it
// sounds like, how a stop and a broken model end a request, and that the service writes what
// the helper makes.

#include "tests/speechsvc/VoiceFixture.h"
#include "tests/support/PiperFixture.h"
#include "tests/support/SynthClient.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace synth::test {
namespace {

using End = Reply::End;
using testsupport::TempDir;

// The level of the loudest 50 ms, in dB below full scale: speech reaches -20 dBFS or more.
double loudestDb(const std::vector<std::int16_t>& pcm, std::uint32_t rate) {
    const std::size_t window = rate / 20;
    double loudest = 0;
    for (std::size_t at = 0; at + window <= pcm.size(); at += window / 2) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i)
            sum += double(pcm[i]) * pcm[i];
        loudest = std::max(loudest, std::sqrt(sum / double(window)));
    }
    return 20 * std::log10(std::max(loudest, 1.0) / 32768.0);
}

class PiperTest : public testing::Test {
protected:
    void SetUp() override {
        model_ = testsupport::cachedVoice();
        if (model_.empty())
            GTEST_SKIP()
                << "no piper voice en_US-ljspeech-medium in FAYIN_TEST_VOICES (scripts/test fetches it)";
        quiet_ = testsupport::quietCopy(model_, dir_.path());
    }
    Reply say(SynthClient& helper, const std::string& model, std::u16string text, int rate = 0,
              int volume = 100) {
        return helper.speak({Engine::kPiper, model, std::move(text), rate, volume});
    }

    TempDir dir_;
    std::string model_;
    std::string quiet_;  // the same voice without its noise: the same samples every time
};

TEST_F(PiperTest, SpeaksAWordAndASentenceAsSpeechAtTheVoicesRate) {
    SynthClient helper;
    const Reply word = say(helper, model_, u"Hello.");
    const Reply sentence =
        say(helper, model_,
            u"Please tell me whether the next train to the city leaves from this platform at nine tonight.");
    // Made in runs of a few words; none of it is lost.
    const Reply unpunctuated =
        say(helper, model_,
            u"we walked along the river and over the old bridge and up the hill past the church "
            u"and the school and the long row of houses until we came to the station at last");
    for (const Reply* reply : {&word, &sentence, &unpunctuated}) {
        ASSERT_EQ(reply->end, End::kDone) << reply->error;
        EXPECT_EQ(reply->sampleRate, 22050u);
        EXPECT_EQ(reply->formatFrames, 1);
        EXPECT_GT(loudestDb(reply->pcm, reply->sampleRate), -20.0);
    }
    // A word lasts about half a second, the sentence of 17 words about five.
    EXPECT_GT(word.pcm.size(), 22050u / 4);
    EXPECT_LT(word.pcm.size(), 22050u * 2);
    EXPECT_GT(sentence.pcm.size(), word.pcm.size() * 4);
    EXPECT_LT(sentence.pcm.size(), 22050u * 12);
    EXPECT_GT(unpunctuated.pcm.size(), sentence.pcm.size() * 3 / 2);

    // The voice's own noise makes each rendering differ a little, but not in length or level.
    const Reply again = say(helper, model_, u"Hello.");
    ASSERT_EQ(again.end, End::kDone) << again.error;
    EXPECT_NEAR(double(again.pcm.size()), double(word.pcm.size()), 0.2 * double(word.pcm.size()));
    EXPECT_NEAR(loudestDb(again.pcm, 22050), loudestDb(word.pcm, 22050), 3.0);
}

TEST_F(PiperTest, WithoutNoiseTheSameRequestGivesTheSameSamplesAndRateAndVolumeScaleThem) {
    SynthClient helper;
    // Short enough to be made in one run at every rate here.
    const std::u16string text = u"A short sentence.";
    const Reply base = say(helper, quiet_, text);
    ASSERT_EQ(base.end, End::kDone) << base.error;
    // Also after another voice spoke in between: espeak-ng's voice is selected for each request.
    ASSERT_EQ(helper.speak({Engine::kEspeakNg, "cmn-latn-pinyin", u"你好"}).end, End::kDone);
    EXPECT_TRUE(say(helper, quiet_, text).pcm == base.pcm);

    const Reply fast = say(helper, quiet_, text, 5);
    const Reply slow = say(helper, quiet_, text, -5);
    const double size = double(base.pcm.size());
    EXPECT_NEAR(double(fast.pcm.size()) / size, std::pow(3.0, -0.5), 0.1);
    EXPECT_NEAR(double(slow.pcm.size()) / size, std::pow(3.0, 0.5), 0.2);
    const Reply half = say(helper, quiet_, text, 0, 50);
    ASSERT_EQ(half.pcm.size(), base.pcm.size());
    for (std::size_t i = 0; i < base.pcm.size(); ++i)
        ASSERT_NEAR(half.pcm[i], base.pcm[i] / 2.0, 1.0) << i;
    EXPECT_EQ(loudestDb(say(helper, quiet_, text, 0, 0).pcm, 22050), 20 * std::log10(1.0 / 32768.0));
}

TEST_F(PiperTest, ACancelStopsTheModelPromptlyAndTheNextRequestIsServed) {
    std::u16string longText;
    for (int i = 0; i < 40; ++i)
        longText += u"This sentence is spoken many times over, and it goes on for a while before it ends. ";
    SynthClient helper(4096);
    ClientRequest request{Engine::kPiper, model_, longText};
    request.cancelAfterSamples = 1;
    const Reply stopped = helper.speak(request);
    ASSERT_EQ(stopped.end, End::kDone) << stopped.error;
    // A sentence takes a quarter of a second to make here; a run is ended within 10 ms of the
    // cancel, the bound leaving room for a loaded machine.
    EXPECT_LT(stopped.cancelToEnd.count(), 1000.0);
    EXPECT_LT(stopped.pcm.size(), 22050u * 30);
    const Reply next = say(helper, model_, u"Once more.");
    ASSERT_EQ(next.end, End::kDone) << next.error;
    EXPECT_GT(next.pcm.size(), 22050u / 4);
}

// A model that cannot be loaded, or fails while it runs, costs its request; the helper goes on.
TEST_F(PiperTest, ABrokenModelFailsItsRequestNamingTheFileAndTheNextIsServed) {
    using testsupport::OddModel;
    const auto model = [&](const std::string& name, const std::string& bytes, const std::string& config) {
        const std::string path = testsupport::writeFile(dir_ / (name + ".onnx"), bytes);
        if (!config.empty())
            testsupport::writeFile(path + ".json", config);
        return path;
    };
    std::string whole;
    {
        std::ifstream in(model_, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string config = testsupport::minimalConfig();
    const struct {
        std::string path;
        std::string said;  // in the error besides the path
    } cases[] = {
        {(dir_ / "missing.onnx").string(), "No such file"},
        {model("noconfig", testsupport::oddModelBytes(OddModel::kWrongShape), ""), "noconfig.onnx.json"},
        {model("badjson", testsupport::oddModelBytes(OddModel::kWrongShape), "{\"audio\":"),
         "not valid JSON"},
        {model("nokeys", testsupport::oddModelBytes(OddModel::kWrongShape),
               "{\"audio\":{\"sample_rate\":22050}}"),
         "espeak.voice"},
        {model("cut", whole.substr(0, whole.size() / 2), config), "cut short"},
        {model("garbage", std::string(4096, '\xff'), config), "not an ONNX model"},
        {model("wrongshape", testsupport::oddModelBytes(OddModel::kWrongShape), config), "one channel"},
        {model("failstorun", testsupport::oddModelBytes(OddModel::kFailsToRun), config), "model failed"},
    };
    SynthClient helper;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Reply failed = say(helper, c.path, u"Hello there.");
        ASSERT_EQ(failed.end, End::kError);
        EXPECT_NE(failed.error.find(c.said), std::string::npos) << failed.error;
        if (c.said != "one channel" && c.said != "model failed")
            EXPECT_NE(failed.error.find(c.path), std::string::npos) << failed.error;
        EXPECT_TRUE(failed.pcm.empty());
        const Reply next = say(helper, model_, u"Hello.");
        ASSERT_EQ(next.end, End::kDone) << next.error;
    }
    EXPECT_NE(say(helper, "relative.onnx", u"Hello.").error.find("absolute path"), std::string::npos);
}

class PiperServiceTest : public fixture::ServiceTest {};

// The service's WAV file of a piper voice holds what the helper makes.
TEST_F(PiperServiceTest, FileHoldsExactlyWhatTheHelperMakes) {
    const std::string model = testsupport::cachedVoice();
    if (model.empty())
        GTEST_SKIP() << "no piper voice en_US-ljspeech-medium in FAYIN_TEST_VOICES (scripts/test fetches it)";
    TempDir dir;
    const std::string quiet = testsupport::quietCopy(model, dir.path());
    const std::string catalogue =
        testsupport::writeFile(dir / "voices.conf", "Neural | en-US | female | piper | " + quiet + "\n");
    const std::u16string text = u"Hello there. This is a neural voice, speaking through the service.";
    fixture::Wav wav;
    {
        fixture::Setting voices("FAYIN_VOICES", catalogue);
        fixture::Setting audio("FAYIN_AUDIO", "wav:" + dir.path().string());
        fixture::Ref<fixture::ISpeechVoice> voice;
        ASSERT_EQ(fixture::CreateVoice(voice), S_OK);
        fixture::Text said(text);
        LONG stream = 0;
        ASSERT_EQ(voice->Speak(said.get(), Speechlib_tlb::SVSFDefault, &stream), S_OK);
    }
    wav = fixture::ReadWav(dir / "stream-0001.wav");
    ASSERT_TRUE(wav.valid);
    EXPECT_EQ(wav.rate, 22050u);
    SynthClient helper;
    const Reply made = helper.speak({Engine::kPiper, quiet, text});
    ASSERT_EQ(made.end, End::kDone) << made.error;
    ASSERT_GT(made.pcm.size(), 22050u);
    EXPECT_TRUE(wav.samples == made.pcm) << wav.samples.size() << " samples, helper " << made.pcm.size();
}

}  // namespace
}  // namespace synth::test
