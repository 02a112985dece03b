#pragma once
// The pinyin voice's reading of a text: the Mandarin front end's, through the engine seam. The
// espeak-ng engine and the diagnostic modes share it, so both hand espeak-ng the same text.

#include "mandarin/FrontEnd.h"
#include "synth/Engine.h"

#include <string_view>
#include <vector>

namespace synth {

// espeak-ng's longest piece, in UTF-16 units: Debian's 1.51 overruns a buffer on some sentences
// of a few hundred characters packed with abbreviations ("e.g. " 43 times); pieces this short
// stay clear of the ones known.
inline constexpr std::size_t kEspeakPieceUnits = 120;

class PinyinReading final : public TextReading {
public:
    // `trace`, when given, gets every token the pieces rendered, in order.
    PinyinReading(const mandarin::FrontEnd& frontEnd, std::u16string_view text,
                  std::vector<mandarin::FrontEnd::Reading::Read>* trace = nullptr)
        : reading_(frontEnd, text), trace_(trace) {}
    bool mayCut(std::size_t at) override { return reading_.mayCut(at); }
    std::string render(std::size_t begin, std::size_t end) override {
        return reading_.render(begin, end, trace_);
    }

private:
    mandarin::FrontEnd::Reading reading_;
    std::vector<mandarin::FrontEnd::Reading::Read>* trace_;
};

}  // namespace synth
