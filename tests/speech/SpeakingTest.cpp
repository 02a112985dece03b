// The two speaking operations against a recording voice class: the whole call sequence.

#include "speech/Speaking.h"

#include "speech/SpVoice.h"
#include "tests/speech/BindingTest.h"
#include "tests/speech/QuestionBoxes.h"
#include "tests/speech/RecordingVoice.h"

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

// The search: Count before each test, then Item and GetDescription of `examined` tokens,
// the last of them set as the voice when `found`.
Log Search(int examined, bool found) {
    // Search(2, true) gives GetVoices, then get_Count, Item and GetDescription for token 0 and
    // again for token 1, then putref_Voice(token1). With `found`, at least one token must have
    // been examined, or the last index would be -1.
    Log log{"GetVoices(null,null)"};
    for (int i = 0; i < examined; ++i) {
        log.push_back("get_Count");
        log.push_back("Item(" + std::to_string(i) + ")");
        log.push_back("GetDescription(token" + std::to_string(i) + ",0)");
    }
    if (found)
        log.push_back("putref_Voice(token" + std::to_string(examined - 1) + ")");
    else
        log.push_back("get_Count");
    return log;
}

// The spoken text comes with its own quotes, so that an empty text, logged as a bare null, can be
// told from a string.
Log Then(Log log, int rate, const std::string& spoken) {
    // The first entry is wrapped in std::string because the entries of a braced list in a
    // range-for must share one type.
    for (std::string call : {std::string("put_Volume(100)"), "put_Rate(" + std::to_string(rate) + ")",
                             "Speak(" + spoken + ",1)"})
        log.push_back(call);
    return log;
}

struct SequenceCase {
    const char* name;
    Operation operation;
    std::vector<std::optional<std::u16string>> voices;
    AnsiString text;
    Log expected;
};

using Speaking = fixture::BindingTest;

TEST_F(Speaking, CallSequences) {
    // Both come from the same kPreset; the Chinese operation sends 输 where the English one sends
    // 輸.
    const std::string english = "\"新注音輸入法 Microsoft\"";
    const std::string chinese = "\"新注音输入法 Microsoft\"";
    // The near misses differ by case, a trailing blank, extra words, missing words and a null
    // description. None may match, so all five tokens are examined and no voice is set.
    const SequenceCase cases[] = {
        {"English voice first",
         Operation::English,
         {kMary, kChinese},
         kPreset,
         Then(Search(1, true), -1, english)},
        {"English voice second",
         Operation::English,
         {kChinese, kMary},
         kPreset,
         Then(Search(2, true), -1, english)},
        {"Chinese voice", Operation::Chinese, {kMary, kChinese}, kPreset, Then(Search(2, true), -2, chinese)},
        {"first of two matches wins",
         Operation::English,
         {kMary, kMary},
         "Hi",
         Then(Search(1, true), -1, "\"Hi\"")},
        {"no voice installed", Operation::English, {}, "Hi", Then(Search(0, false), -1, "\"Hi\"")},
        {"near misses do not match",
         Operation::English,
         {u"microsoft mary", u"Microsoft Mary ", u"Microsoft Mary Desktop", u"Microsoft", std::nullopt},
         "Hi",
         Then(Search(5, false), -1, "\"Hi\"")},
        {"Chinese near miss",
         Operation::Chinese,
         {u"Microsoft Simplified Chinese\u3000"},
         "",
         Then(Search(1, false), -2, "null")},
        {"empty English text", Operation::English, {kMary}, "", Then(Search(1, true), -1, "null")},
        {"markup passes as it is",
         Operation::English,
         {kMary},
         "<pitch middle=\"5\">x</pitch>",
         Then(Search(1, true), -1, "\"<pitch middle=\"5\">x</pitch>\"")},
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
        EXPECT_THAT(voices.Log(), ::testing::ElementsAreArray(c.expected));
        EXPECT_TRUE(boxes.Shown().empty());
    }
}

// Both operations share the component: one voice object, and each call sets its own rate.
TEST_F(Speaking, OperationsShareOneVoiceObject) {
    RecordingVoiceClass voices({{kMary, kChinese}, {}, true});
    // This count may already include objects from earlier tests, so it is compared by its
    // increase.
    const ULONG createdBefore = com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice);
    VoicePtr voice(new TSpVoice(nullptr));
    speech::EN_Speech(*voice, "one");
    speech::GB_Speech(*voice, "two");
    speech::EN_Speech(*voice, "three");
    EXPECT_EQ(voices.VoicesCreated(), 1);
    EXPECT_EQ(com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice), createdBefore + 1);
    // Each request fetches the list and searches again, even the third, which wants the same voice
    // as the first. The voice the second one set therefore does not carry over.
    Log expected = Then(Search(1, true), -1, "\"one\"");
    for (const auto& part : {Then(Search(2, true), -2, "\"two\""), Then(Search(1, true), -1, "\"three\"")})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_THAT(voices.Log(), ::testing::ElementsAreArray(expected));
}

}  // namespace
