// The speaking operations against the real speech service, writing WAV files: the voices
// of the installed catalogue are found, and the values sent are ones the service takes.

#include "platform/speechsvc/SpeechService.h"
#include "platform/vcl/SysUtils.h"
#include "speech/SpVoice.h"
#include "speech/Speaking.h"
#include "tests/speech/BindingTest.h"
#include "tests/speech/QuestionBoxes.h"
#include "tests/support/Setting.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wav.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace Speechlib_tlb;

using fixture::kPreset;
using fixture::VoicePtr;

namespace {

class RealService : public fixture::BindingTest {
protected:
    void SetUp() override {
        audio_.emplace("FAYIN_AUDIO", "wav:" + out_.path().string());
        BindingTest::SetUp();
        ASSERT_EQ(RegisterSpeechService(), S_OK);
    }
    void TearDown() override {
        RevokeSpeechService();
        BindingTest::TearDown();
    }

    const testsupport::TempDir out_;
    std::optional<fixture::Setting> audio_;
};

// Each operation leaves its voice, the volume 100 and its rate in force, with no report,
// and the service speaks each request into a stream file of its engine's rate.
TEST_F(RealService, EachOperationSetsItsVoiceVolumeAndRate) {
    fixture::QuestionBoxes boxes;
    VoicePtr voice(new TSpVoice(nullptr));
    struct Step {
        void (*speak)(TSpVoice&, const AnsiString&);
        const char16_t* description;
        LONG rate;
        std::uint32_t sampleRate;
    };
    const Step steps[] = {
        {speech::EN_Speech, u"Microsoft Mary", -1, 16000},
        {speech::GB_Speech, u"Microsoft Simplified Chinese", -2, 22050},
    };
    int stream = 0;
    for (const auto& step : steps) {
        step.speak(*voice, kPreset);
        ISpeechVoice* intf = voice->GetDefaultInterface();
        ASSERT_NE(intf, nullptr);
        LONG volume = 0, rate = 0;
        EXPECT_EQ(intf->get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, 100);
        EXPECT_EQ(intf->get_Rate(&rate), S_OK);
        EXPECT_EQ(rate, step.rate);
        TComInterface<ISpeechObjectToken> token;
        ASSERT_EQ(intf->get_Voice(token.Out()), S_OK);
        EXPECT_EQ(speech::GetDescription(token, 0).view(), step.description);

        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(intf->WaitUntilDone(30000, &done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
        char name[32];
        std::snprintf(name, sizeof name, "stream-%04d.wav", ++stream);
        ASSERT_TRUE(std::filesystem::exists(out_ / name)) << name;
        EXPECT_GT(std::filesystem::file_size(out_ / name), 44u);
        EXPECT_EQ(testsupport::ReadWav(out_ / name).rate, step.sampleRate);
    }
    EXPECT_TRUE(boxes.Shown().empty());
}

// A text longer than the service takes is refused before any call on the service, with an
// error that says the limit; one of as many bytes whose characters take two bytes each is
// not. Either way the next request speaks.
TEST_F(RealService, ATextBeyondTheServiceLimitIsRefusedAtOnceSayingTheLimit) {
    const std::string big5Pair = "\xA4\x40";  // 一
    const struct {
        const char* name;
        void (*speak)(TSpVoice&, const AnsiString&);
        std::string text;
        bool refused;
    } cases[] = {
        {"English, one character over", speech::EN_Speech, std::string(kMaxSpeakUnits + 1, 'a'), true},
        {"Chinese, one character over", speech::GB_Speech, std::string(kMaxSpeakUnits + 1, 'a'), true},
        {"English, as many bytes in half the characters", speech::EN_Speech,
         [&] {
             std::string text;
             text.reserve(kMaxSpeakUnits + 2);
             while (text.size() <= size_t(kMaxSpeakUnits))
                 text += big5Pair;
             return text;
         }(),
         false},
    };
    const std::string limit = "at most " + std::to_string(kMaxSpeakUnits) + " are spoken at once";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::QuestionBoxes boxes;
        VoicePtr voice(new TSpVoice(nullptr));
        const ULONG created = com::CreatedInstanceCount(CLSID_SpVoice);
        std::string error;
        try {
            c.speak(*voice, AnsiString(std::string(c.text)));
        } catch (const Exception& e) {
            error = e.Message().c_str();
        }
        EXPECT_TRUE(boxes.Shown().empty());
        if (c.refused) {
            EXPECT_NE(error.find(limit), std::string::npos) << error;
            EXPECT_EQ(com::CreatedInstanceCount(CLSID_SpVoice), created) << "the service was asked anyway";
        } else {
            EXPECT_EQ(error, "");
        }
        // The next request speaks, behind a purge of the long one.
        ISpeechVoice* intf = voice->GetDefaultInterface();
        ASSERT_NE(intf, nullptr);
        const WideString next(u"next");
        LONG stream = 0;
        ASSERT_EQ(
            intf->Speak(next.c_bstr(), SpeechVoiceSpeakFlags(SVSFlagsAsync | SVSFPurgeBeforeSpeak), &stream),
            S_OK);
        VARIANT_BOOL done = VARIANT_FALSE;
        EXPECT_EQ(intf->WaitUntilDone(30000, &done), S_OK);
        EXPECT_EQ(done, VARIANT_TRUE);
    }
}

}  // namespace
