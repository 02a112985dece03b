// espeak-ng's phonemes clause by clause, with the punctuation that Debian's espeak-ng 1.51 leaves
// out put back from the text each clause took, as piper's voices were trained on it.

#include "synth/engines/espeak/EspeakLibrary.h"

#include <gtest/gtest.h>

namespace synth {
namespace {

TEST(EspeakPhonemes, EachClauseEndsWithThePunctuationItTook) {
    ASSERT_EQ(startEspeak().failure, "");
    ASSERT_EQ(selectEspeakVoice("en-us"), "");
    const struct {
        const char* text;
        std::string terminators;   // one per clause, '0' for none
        std::string sentenceEnds;  // one per clause, '1' where a sentence ends
    } cases[] = {
        {"Hello there, friend. Is it? Yes!", ",.?!", "0111"},
        {"one; two: three", ";:0", "000"},
        {"\"Yes,\" he said.", ",.", "01"},
        {"It costs 1,000 dollars", "0", "0"},
        {"\xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\xE3\x80\x82", ",.",
         "01"},  // 你好，世界。
        {"No punctuation at all", "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string terminators, sentenceEnds;
        for (const EspeakClause& clause : espeakPhonemes(c.text)) {
            if (clause.phonemes.empty() && clause.terminator == 0)
                continue;  // what espeak-ng gives for a quote alone
            EXPECT_FALSE(clause.phonemes.empty());
            terminators += clause.terminator ? clause.terminator : '0';
            sentenceEnds += clause.endsSentence ? '1' : '0';
        }
        EXPECT_EQ(terminators, c.terminators);
        EXPECT_EQ(sentenceEnds, c.sentenceEnds);
    }
    // IPA, as the voices' phoneme maps are: "the" is ðə.
    EXPECT_NE(espeakPhonemes("the").front().phonemes.find("\xC3\xB0"), std::string::npos);
}

}  // namespace
}  // namespace synth
