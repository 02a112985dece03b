#pragma once
// The Mandarin front end: turns Simplified Chinese text into what espeak-ng's cmn-latn-pinyin
// voice reads right, every character as tone-digit pinyin. The rules, in the order they apply:
//   1. numbers, dates, times, percentages and symbols are read as Mandarin says them (Numbers.h,
//      Symbols.h);
//   2. each run of Han characters is segmented into the likeliest words of the table
//      (Lexicon::segment), an iteration mark 々 read as the character it repeats;
//   3. a character inside a word takes the word's reading, and a word of degree before a word
//      leaves that word its light syllables (很漂亮); the light 得 and 不 between a verb and its
//      complement (听得见, 忍不住) are the table's, written when it was built (table/);
//   4. a character that is a word of its own is read by the words beside it where a hand-written
//      rule knows them (HandRules.h: 慢慢地走, 你得去, 很长);
//   5. else it takes its default: the polyphone network's choice from its sentence where the
//      user installed the network (Network.h), else the polyphone model's, else the table's; inside
//      a word the network's choice replaces the table's only where it is all but sure of it;
//   6. the model's context rules, the first that matches, never moving a syllable only to or from
//      its neutral tone (Model.h);
//   7. the tone changes of 一 and 不 by what follows: light between a word and its repeat, 一 kept
//      at a word's end, in numbers, ranks and names and before a pause.
// Third-tone sandhi is left to espeak-ng, which makes it. Latin words, punctuation and characters
// with no reading are passed on as they are, kept apart from the pinyin by a blank.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mandarin {

class Lexicon;
class Model;
class Network;

class FrontEnd {
public:
    // `lexicon` may be null: numbers, letters next to digits and 一/不 before numbers still apply.
    // `model`, the polyphone model, may be null: the table's readings stay; so may `network`.
    explicit FrontEnd(const Lexicon* lexicon, const Model* model = nullptr, const Network* network = nullptr);
    ~FrontEnd();

    // With the data in `dataDir` (the word table mandarin.lex, the polyphone model
    // polyphones.tsv) and, where `network` names one, the polyphone network with the model trained
    // beside it (polyphones-g2pm.tsv). What cannot be read, `warning` says why, and the front end
    // reads without it.
    static std::unique_ptr<FrontEnd> load(const std::string& dataDir, std::string& warning,
                                          const std::string& network = {});
    static constexpr const char* kModelFile = "polyphones.tsv";
    static constexpr const char* kModelWithNetworkFile = "polyphones-g2pm.tsv";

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
        // What one token of a rendered piece was read as.
        struct Read {
            std::size_t begin = 0, end = 0;  // in the text, UTF-16 units
            // Its tone-digit syllables, one per Han character (an erhua 儿 is r5), space-separated;
            // empty where the text is passed on as it is.
            std::string syllables;
        };

        // What espeak-ng is handed for text[begin, end); pieces must come in order and not overlap.
        // `trace`, when given, gets the tokens the piece rendered, in order.
        std::string render(std::size_t begin, std::size_t end, std::vector<Read>* trace = nullptr);

    private:
        struct State;
        std::unique_ptr<State> d;
    };

private:
    std::unique_ptr<const Lexicon> ownedLexicon_;
    std::unique_ptr<const Model> ownedModel_;
    std::unique_ptr<const Network> ownedNetwork_;
    const Lexicon* lexicon_;
    const Model* model_;
    const Network* network_;
};

}  // namespace mandarin
