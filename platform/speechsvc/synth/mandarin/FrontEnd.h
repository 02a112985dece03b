#pragma once
// The Mandarin front end: turns Simplified Chinese text into what espeak-ng's cmn-latn-pinyin
// voice reads right. Words the table knows, 一 and 不 whose tone changes, and numbers become
// tone-digit pinyin; other characters and Latin words are passed on for espeak-ng to read.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace synth::mandarin {

class Lexicon;

class FrontEnd {
public:
    // `lexicon` may be null: numbers, letters next to digits and 一/不 before numbers still apply.
    explicit FrontEnd(const Lexicon* lexicon);

    // All of `text` at once.
    std::string convert(std::u16string_view text) const;

    // One text read front to back in pieces: the pieces' bounds are chosen by the caller,
    // where mayCut allows, and each piece is rendered as it is asked for. Tones at a piece's
    // edge still see the text beyond it.
    class Reading {
    public:
        // `text` must outlive the reading.
        Reading(const FrontEnd& frontEnd, std::u16string_view text);
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

        // False inside a word, a number or a Latin word.
        bool mayCut(std::size_t at);
        // What espeak-ng is handed for text[begin, end); pieces must come in order and not overlap.
        std::string render(std::size_t begin, std::size_t end);

    private:
        struct State;
        std::unique_ptr<State> d;
    };

private:
    const Lexicon* lexicon_;
};

}  // namespace synth::mandarin
