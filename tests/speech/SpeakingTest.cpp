// The two speaking operations against a recording voice class: what each sets and speaks, and
// the order it asks the voice list in.

#include "speech/Speaking.h"

#include "speech/SpVoice.h"
#include "tests/speech/BindingTest.h"
#include "tests/speech/QuestionBoxes.h"
#include "tests/speech/RecordingVoice.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <memory>

using fixture::RecordingVoiceClass;
using Log = std::vector<std::string>;

using fixture::kPreset;
using fixture::VoicePtr;

namespace {

// Compares the complete call log of EN_Speech and GB_Speech with a sequence built from two
// helpers: Search gives the calls that look for a voice, Then the volume, rate and text that
// follow whether or not one was found. The operations differ in the description they look for, in
// the rate (-1 for English, -2 for Chinese) and in how the preset text comes out. The logs are
// compared whole, so one extra or reordered call to the service fails a case.
const std::u16string kMary = u"Microsoft Mary";
const std::u16string kChinese = u"Microsoft Simplified Chinese";

enum class Operation { English, Chinese };

// The calls that act on the voice object, without the questions of the voice search.
Log Effects(const Log& calls) {
    Log acts;
    for (const std::string& call : calls)
        if (call.starts_with("put") || call.starts_with("Speak("))
            acts.push_back(call);
    return acts;
}

struct EffectCase {
    const char* name;
    Operation operation;
    std::vector<std::optional<std::u16string>> voices;
    AnsiString text;
    Log effects;
};

using Speaking = fixture::BindingTest;

// The voice chosen (or none), the volume and rate, and the text as the service receives it.
TEST_F(Speaking, WhatEachOperationSetsAndSpeaks) {
    const EffectCase cases[] = {
        {"English voice first",
         Operation::English,
         {kMary, kChinese},
         kPreset,
         {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)", "Speak(\"新注音輸入法 Microsoft\",1)"}},
        {"English voice second",
         Operation::English,
         {kChinese, kMary},
         kPreset,
         {"putref_Voice(token1)", "put_Volume(100)", "put_Rate(-1)", "Speak(\"新注音輸入法 Microsoft\",1)"}},
        {"Chinese voice",
         Operation::Chinese,
         {kMary, kChinese},
         kPreset,
         {"putref_Voice(token1)", "put_Volume(100)", "put_Rate(-2)", "Speak(\"新注音输入法 Microsoft\",1)"}},
        {"first of two matches wins",
         Operation::English,
         {kMary, kMary},
         "Hi",
         {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}},
        {"no voice installed",
         Operation::English,
         {},
         "Hi",
         {"put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}},
        {"near misses do not match",
         Operation::English,
         {u"microsoft mary", u"Microsoft Mary ", u"Microsoft Mary Desktop", u"Microsoft", std::nullopt},
         "Hi",
         {"put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}},
        {"Chinese near miss",
         Operation::Chinese,
         {u"Microsoft Simplified Chinese\u3000"},
         "",
         {"put_Volume(100)", "put_Rate(-2)", "Speak(null,1)"}},
        {"empty English text",
         Operation::English,
         {kMary},
         "",
         {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)", "Speak(null,1)"}},
        {"markup passes as it is",
         Operation::English,
         {kMary},
         "<pitch middle=\"5\">x</pitch>",
         {"putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)",
          "Speak(\"<pitch middle=\"5\">x</pitch>\",1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVoiceClass voices({c.voices, {}, true});
        fixture::QuestionBoxes boxes;
        VoicePtr voice(new TSpVoice(nullptr));
        if (c.operation == Operation::English)
            speech::EN_Speech(*voice, c.text);
        else
            speech::GB_Speech(*voice, c.text);
        EXPECT_THAT(Effects(voices.Log()), ::testing::ElementsAreArray(c.effects));
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

// The voice list is asked for anew and read in order, its count asked before each token; the
// search ends at the first match, or after the count says there is no more.
TEST_F(Speaking, SearchesTheVoiceListInOrder) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::u16string>> voices;
        Log calls;
    };
    const Case cases[] = {
        {"found second",
         {kChinese, kMary, kMary},
         {"GetVoices(null,null)", "get_Count", "Item(0)", "GetDescription(token0,0)", "get_Count", "Item(1)",
          "GetDescription(token1,0)", "putref_Voice(token1)", "put_Volume(100)", "put_Rate(-1)",
          "Speak(\"Hi\",1)"}},
        {"not found",
         {kChinese},
         {"GetVoices(null,null)", "get_Count", "Item(0)", "GetDescription(token0,0)", "get_Count",
          "put_Volume(100)", "put_Rate(-1)", "Speak(\"Hi\",1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingVoiceClass voices({c.voices, {}, true});
        VoicePtr voice(new TSpVoice(nullptr));
        speech::EN_Speech(*voice, "Hi");
        EXPECT_THAT(voices.Log(), ::testing::ElementsAreArray(c.calls));
    }
}

// Both operations share the component: one voice object, and each call chooses its voice
// and sets its rate again.
TEST_F(Speaking, OperationsShareOneVoiceObject) {
    RecordingVoiceClass voices({{kMary, kChinese}, {}, true});
    const ULONG createdBefore = com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice);
    VoicePtr voice(new TSpVoice(nullptr));
    speech::EN_Speech(*voice, "one");
    speech::GB_Speech(*voice, "two");
    speech::EN_Speech(*voice, "three");
    EXPECT_EQ(voices.VoicesCreated(), 1);
    EXPECT_EQ(com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice), createdBefore + 1);
    const Log log = voices.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "GetVoices(null,null)"), 3)
        << "the list is asked for each time";
    EXPECT_THAT(Effects(log),
                ::testing::ElementsAre("putref_Voice(token0)", "put_Volume(100)", "put_Rate(-1)",
                                       "Speak(\"one\",1)", "putref_Voice(token1)", "put_Volume(100)",
                                       "put_Rate(-2)", "Speak(\"two\",1)", "putref_Voice(token0)",
                                       "put_Volume(100)", "put_Rate(-1)", "Speak(\"three\",1)"));
}

}  // namespace
