#include "tests/speechsvc/EspeakNames.h"
#include "tests/support/SynthClient.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unicode/unistr.h>

namespace synth::test {
namespace {

using End = Reply::End;

std::u16string u16(const std::string& utf8) {
    auto s = icu::UnicodeString::fromUTF8(utf8);
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()),
                          static_cast<std::size_t>(s.length()));
}

Reply speakFresh(const ClientRequest& request) {
    SynthClient helper;
    return helper.speak(request);
}

int peak(const std::vector<std::int16_t>& pcm) {
    int top = 0;
    for (auto s : pcm)
        top = std::max(top, std::abs(int{s}));
    return top;
}

TEST(SynthHelper, FirstRequestMatchesTheEnginesOwnPrograms) {
    struct Case {
        Engine engine;
        std::string voice;
        int rate;
        std::string text;
        std::uint32_t sampleRate;
    } cases[] = {
        {Engine::kEspeakNg, "cmn-latn-pinyin", -2, "新注音输入法 Microsoft", 22050},
        {Engine::kEspeakNg, "en-us", -1, "Read this line aloud, please.", 22050},
        {Engine::kEspeakNg, "cmn-latn-pinyin", 0, "你好", 22050},
        {Engine::kFlite, "cmu_us_slt", -1, "Hello there, this is a short sentence.", 16000},
        {Engine::kFlite, "cmu_us_slt", -2, "Microsoft Mary speaks English.", 16000},
        // An abbreviation, initials and a URL are flite's to read, not a sentence break.
        {Engine::kFlite, "cmu_us_slt", -1, "Dr. Smith is here.", 16000},
        {Engine::kFlite, "cmu_us_slt", -1, "Mr. J. R. Jones wrote to https://example.com/a?b=c today.",
         16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice + " " + std::to_string(c.rate) + " " + c.text);
        Reply reply = speakFresh({c.engine, c.voice, u16(c.text), c.rate});
        ASSERT_EQ(reply.end, End::kDone) << reply.error;
        EXPECT_EQ(reply.formatFrames, 1);
        EXPECT_EQ(reply.sampleRate, c.sampleRate);
        auto expected = programSamples(c.engine, c.voice, c.rate, c.text);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(reply.pcm.size(), expected.size());
        EXPECT_TRUE(reply.pcm == expected) << "samples differ from the command-line program's";
    }
}

TEST(SynthHelper, LaterRequestsSoundAsTheirTextAlone) {
    // flite draws noise from rand(), reseeded per request, so every request equals its program's
    // output. espeak-ng 1.51 keeps state between requests that no call of its interface resets
    // (the pitch flutter's position and the wave generator's cycle count are static locals), so
    // its later requests may differ by a fraction of a percent, never by a rate or voice.
    struct Case {
        Engine engine;
        std::string voice;
        int rate;
        std::string text;
    } cases[] = {
        {Engine::kFlite, "cmu_us_slt", -1, "新注音輸入法 Microsoft"},
        {Engine::kEspeakNg, "cmn-latn-pinyin", -2, "新注音输入法 Microsoft"},
        {Engine::kEspeakNg, "cmn-latn-pinyin", -2, "Good morning"},
        {Engine::kFlite, "cmu_us_slt", -1, "Good morning"},
        {Engine::kEspeakNg, "en-us", 0, "Read this line aloud, please."},
        {Engine::kFlite, "cmu_us_slt", -2, "Read this line aloud, please."},
        {Engine::kFlite, "cmu_us_slt", -1, "新注音輸入法 Microsoft"},
        {Engine::kEspeakNg, "cmn-latn-pinyin", -2, "新注音输入法 Microsoft"},
    };
    SynthClient helper;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice + " " + std::to_string(c.rate) + " " + c.text);
        Reply reply = helper.speak({c.engine, c.voice, u16(c.text), c.rate});
        ASSERT_EQ(reply.end, End::kDone) << reply.error;
        auto expected = programSamples(c.engine, c.voice, c.rate, c.text);
        if (c.engine == Engine::kFlite) {
            EXPECT_TRUE(reply.pcm == expected) << "samples differ from the command-line program's";
        } else {
            EXPECT_NEAR(double(reply.pcm.size()), double(expected.size()), 0.02 * double(expected.size()));
        }
    }
}

TEST(SynthHelper, RateAndVolumeShapeTheSound) {
    struct Case {
        Engine engine;
        int rate, volume;
        double minLength, maxLength;  // relative to rate 0, volume 100
        double minPeak, maxPeak;
    } cases[] = {
        {Engine::kEspeakNg, 5, 100, 0.4, 0.8, 0.7, 1.3},  {Engine::kEspeakNg, -5, 100, 1.3, 2.2, 0.7, 1.3},
        {Engine::kEspeakNg, 0, 50, 0.99, 1.01, 0.3, 0.7}, {Engine::kEspeakNg, 0, 0, 0.99, 1.01, 0.0, 0.0},
        {Engine::kFlite, 5, 100, 0.4, 0.8, 0.7, 1.3},     {Engine::kFlite, -5, 100, 1.3, 2.2, 0.7, 1.3},
        {Engine::kFlite, 0, 50, 1.0, 1.0, 0.49, 0.51},    {Engine::kFlite, 0, 0, 1.0, 1.0, 0.0, 0.0},
    };
    auto voiceOf = [](Engine e) { return e == Engine::kFlite ? "cmu_us_slt" : "en-us"; };
    auto text = u16("The quick brown fox jumps over the lazy dog.");
    for (const auto& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate) + " volume " + std::to_string(c.volume) + " " +
                     voiceOf(c.engine));
        Reply base = speakFresh({c.engine, voiceOf(c.engine), text});
        Reply reply = speakFresh({c.engine, voiceOf(c.engine), text, c.rate, c.volume});
        ASSERT_EQ(reply.end, End::kDone) << reply.error;
        ASSERT_FALSE(base.pcm.empty());
        double length = double(reply.pcm.size()) / double(base.pcm.size());
        double loudness = double(peak(reply.pcm)) / peak(base.pcm);
        EXPECT_GE(length, c.minLength);
        EXPECT_LE(length, c.maxLength);
        EXPECT_GE(loudness, c.minPeak);
        EXPECT_LE(loudness, c.maxPeak);
        if (c.engine == Engine::kFlite && c.rate == 0 && reply.pcm.size() == base.pcm.size()) {
            for (std::size_t i = 0; i < base.pcm.size(); ++i)
                ASSERT_EQ(reply.pcm[i], base.pcm[i] * c.volume / 100) << "sample " << i;
        }
    }
}

std::u16string megabyteOfText() {
    std::u16string text;
    while (text.size() < (1u << 20))
        text += u"The quick brown fox jumps over the lazy dog. 新注音输入法 Microsoft. ";
    return text;
}

TEST(SynthHelper, AListenerHearsALongSentenceStartWithItsFirstPhrase) {
    // flite plans a whole sentence before its first sample; for a listener the helper starts on
    // the first phrase, and leaves out the quiet lead of the rest, so that the seam pauses as
    // flite does at a comma. A file gets flite's own rendering of the sentence.
    const std::string sentence =
        "Please tell me whether the next train to the city leaves from this platform at nine tonight.";
    const std::u16string text = u16(sentence);
    const auto own = programSamples(Engine::kFlite, "cmu_us_slt", -1, sentence);
    Reply file = speakFresh({Engine::kFlite, "cmu_us_slt", text, -1});
    ASSERT_EQ(file.end, End::kDone) << file.error;
    EXPECT_TRUE(file.pcm == own) << "samples differ from the command-line program's";

    Reply heard = speakFresh({Engine::kFlite, "cmu_us_slt", text, -1, 100, 0, kShortStart});
    ASSERT_EQ(heard.end, End::kDone) << heard.error;
    const auto phrase = programSamples(Engine::kFlite, "cmu_us_slt", -1, "Please tell me");
    const auto rest =
        programSamples(Engine::kFlite, "cmu_us_slt", -1,
                       "whether the next train to the city leaves from this platform at nine tonight.");
    ASSERT_GT(heard.pcm.size(), phrase.size());
    EXPECT_TRUE(std::equal(phrase.begin(), phrase.end(), heard.pcm.begin()))
        << "the first phrase is not flite's";
    // flite leads each sentence with about 0.2 s of quiet; of it, at most the 30 ms rise is kept.
    const double leftOut = double(phrase.size() + rest.size() - heard.pcm.size()) / 16000;
    EXPECT_GT(leftOut, 0.12);
    EXPECT_LT(leftOut, 0.25);

    // A sentence that fits the first phrase's window, and the Mandarin voice, are not cut.
    const std::string shortOne = "Hello there, this is a short sentence.";
    Reply plain = speakFresh({Engine::kFlite, "cmu_us_slt", u16(shortOne), -1, 100, 0, kShortStart});
    EXPECT_TRUE(plain.pcm == programSamples(Engine::kFlite, "cmu_us_slt", -1, shortOne));
    const std::string chinese = "请问我们要搭的下一班往市中心的火车是不是今天晚上九点从这个月台出发";
    Reply mandarin =
        speakFresh({Engine::kEspeakNg, "cmn-latn-pinyin", u16(chinese), -2, 100, 0, kShortStart});
    EXPECT_TRUE(mandarin.pcm == speakFresh({Engine::kEspeakNg, "cmn-latn-pinyin", u16(chinese), -2}).pcm);
}

TEST(SynthHelper, CancelEndsTheRequestPromptlyAndOnlyThatOne) {
    const std::u16string big = megabyteOfText();
    for (auto [engine, voice] :
         {std::pair{Engine::kEspeakNg, "cmn-latn-pinyin"}, {Engine::kFlite, "cmu_us_slt"}}) {
        SCOPED_TRACE(voice);
        SynthClient helper(4096);
        Reply reply = helper.speak({engine, voice, big, 0, 100, 8192}, std::chrono::seconds(20));
        ASSERT_EQ(reply.end, End::kDone) << reply.error;
        // The stop is checked on every chunk, so what follows is the pipe's content and a frame
        // or two; the bound leaves room for a loaded machine, where the helper's reader thread
        // may see the cancel late, and is still hours short of the megabyte.
        EXPECT_LT(reply.pcm.size() - reply.samplesAtCancel, reply.sampleRate * 10);
        EXPECT_LT(reply.cancelToEnd.count(), 5000.0);

        Reply first = helper.speak({engine, voice, u16("Once more.")});
        ASSERT_EQ(first.end, End::kDone) << first.error;
        // A cancel that comes after its request ended must not stop the next one.
        helper.sendCancel();
        Reply next = helper.speak({engine, voice, u16("Once more.")});
        ASSERT_EQ(next.end, End::kDone) << next.error;
        EXPECT_GT(next.pcm.size(), first.pcm.size() * 9 / 10);
    }
}

TEST(SynthHelper, HostileTextsAreSpokenAndTheNextRequestToo) {
    auto repeat = [](const std::u16string& s, int n) {
        std::u16string out;
        while (n-- > 0)
            out += s;
        return out;
    };
    struct Case {
        const char* name;
        std::u16string text;
        std::size_t cancelAfterSamples;
    } cases[] = {
        {"e.g. x43", repeat(u"e.g. ", 43), 0},
        {"s' x68", repeat(u"s'", 68), 0},
        {"a . x85", repeat(u"a . ", 85), 0},
        {"i.e. x60", repeat(u"i.e. ", 60), 0},
        {"a. x200", repeat(u"a.", 200), 0},
        {"ness x80", repeat(u"ness", 80), 0},
        // The same in Chinese whose words and numbers the Mandarin voice is handed as pinyin,
        // several times longer than the characters they stand for.
        {"e.g. x43 in Chinese", u"我们的银行" + repeat(u"e.g. ", 43) + u"一样不对2008年12345", 0},
        {"s' x68 in Chinese", u"我们的银行" + repeat(u"s'", 68) + u"音乐一样3.5%", 0},
        {"a . x85 in Chinese", u"重新" + repeat(u"a . ", 85) + u"12月18日10:30", 0},
        {"i.e. x60 in Chinese", u"银行" + repeat(u"i.e. ", 60) + u"不是一个-5", 0},
        {"a. x200 in Chinese", u"朋友" + repeat(u"a.", 200) + u"第1名", 0},
        {"ness x80 in Chinese", repeat(u"一", 30) + repeat(u"ness", 80) + repeat(u"13812345678", 12), 0},
        {"NUL", std::u16string(u"before\0after", 12), 0},
        {"unpaired surrogates",
         u"a\xD800"
         u"b\xDC00\xDC00"
         u"c\xD83D",
         0},
        {"command sequences",
         u"\x01"
         u"10S hello \x01"
         u"Q \x01"
         u"200V end",
         0},
        {"full-width digits", u"\uFF11\uFF12\uFF13\uFF14", 0},
        {"markup", u"<speak><break time='9s'/>hi</speak> [[h@l'oU]] &amp;", 0},
        {"1 MB", megabyteOfText(), 44100},
    };
    const std::pair<Engine, const char*> voices[] = {
        {Engine::kEspeakNg, "cmn-latn-pinyin"}, {Engine::kEspeakNg, "en-us"}, {Engine::kFlite, "cmu_us_slt"}};
    for (auto [engine, voice] : voices) {
        SynthClient helper;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(voice) + ": " + c.name);
            Reply reply =
                helper.speak({engine, voice, c.text, 0, 100, c.cancelAfterSamples}, std::chrono::seconds(60));
            // espeak-ng's own program aborts on the first six and on most of them in Chinese; cut
            // into short pieces they pass.
            EXPECT_EQ(reply.end, End::kDone) << reply.error;
            Reply next = helper.speak({engine, voice, u16("ok")});
            EXPECT_EQ(next.end, End::kDone) << next.error;
            EXPECT_FALSE(next.pcm.empty());
        }
    }
}

TEST(SynthHelper, CleanedCharactersSoundLikeTheirPlainForms) {
    struct Case {
        std::u16string hostile, plain;
    } cases[] = {
        {u"\uFF11\uFF12\uFF13", u"123"},
        {u"\uF900\uF901", u"\u8C48\u66F4"},
        {u"a\x01"
         u"80S b",
         u"a 80S b"},
        {std::u16string(u"a\0b", 3), u"a b"},
        {u"a\xDC00"
         u"b",
         u"a b"},
    };
    for (const auto& c : cases) {
        Reply hostile = speakFresh({Engine::kEspeakNg, "cmn-latn-pinyin", c.hostile});
        Reply plain = speakFresh({Engine::kEspeakNg, "cmn-latn-pinyin", c.plain});
        ASSERT_EQ(hostile.end, End::kDone) << hostile.error;
        EXPECT_FALSE(plain.pcm.empty());
        EXPECT_TRUE(hostile.pcm == plain.pcm) << std::string(c.plain.begin(), c.plain.end());
    }
}

TEST(SynthHelper, MarkupIsReadNotObeyed) {
    // Obeyed, the tags would vanish and leave just "hi"; read, their words are spoken too.
    for (auto [engine, voice] : {std::pair{Engine::kEspeakNg, "en-us"}, {Engine::kFlite, "cmu_us_slt"}}) {
        Reply plain = speakFresh({engine, voice, u"hi"});
        Reply tagged = speakFresh({engine, voice, u"<speak><prosody rate=\"fast\">hi</prosody></speak>"});
        ASSERT_EQ(tagged.end, End::kDone) << tagged.error;
        EXPECT_GT(tagged.pcm.size(), plain.pcm.size() * 2) << voice;
    }
}

TEST(SynthHelper, RefusesWhatItCannotSpeakAndGoesOn) {
    struct Case {
        Engine engine;
        std::string voice;
        int rate, volume;
        std::string error;
    } cases[] = {
        {Engine::kFlite, "cmu_us_kal", 0, 100, "unknown flite voice: cmu_us_kal"},
        {Engine::kFlite, "", 0, 100, "unknown flite voice: "},
        {static_cast<Engine>(9), "x", 0, 100, "unknown engine 9"},
        {Engine::kEspeakNg, "en-us", 11, 100, "rate out of range: 11"},
        {Engine::kFlite, "cmu_us_slt", 0, 101, "volume out of range: 101"},
    };
    SynthClient helper;
    for (const auto& c : cases) {
        Reply reply = helper.speak({c.engine, c.voice, u"text", c.rate, c.volume});
        EXPECT_EQ(reply.end, End::kError);
        EXPECT_EQ(reply.error, c.error);
        EXPECT_TRUE(reply.pcm.empty());
    }
    // The catalogue's name rule: what it accepts is spoken, what it refuses is refused here too.
    for (const auto& c : fixture::kEspeakNames) {
        Reply reply = helper.speak({Engine::kEspeakNg, std::string(c.name), u"text"});
        if (c.sent.empty()) {
            EXPECT_EQ(reply.end, End::kError) << c.name;
            EXPECT_NE(reply.error.find(c.why), std::string::npos) << c.name << ": " << reply.error;
        } else {
            EXPECT_EQ(reply.end, End::kDone) << c.name << ": " << reply.error;
            EXPECT_FALSE(reply.pcm.empty()) << c.name;
        }
    }
    // Nothing to say is still a request: its format comes, then kDone.
    for (const char16_t* text : {u"", u" \n\t\x01 "}) {
        Reply reply = helper.speak({Engine::kFlite, "cmu_us_slt", text});
        EXPECT_EQ(reply.end, End::kDone);
        EXPECT_EQ(reply.formatFrames, 1);
        EXPECT_TRUE(reply.pcm.empty());
    }
}

TEST(SynthHelper, EndOfInputEndsTheHelper) {
    SynthClient idle;
    EXPECT_EQ(idle.closeAndWait(), 0);
    SynthClient busy;
    ASSERT_EQ(busy.speak({Engine::kFlite, "cmu_us_slt", u"Done."}).end, End::kDone);
    EXPECT_EQ(busy.closeAndWait(), 0);
}

}  // namespace
}  // namespace synth::test
