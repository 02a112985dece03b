#include "platform/speechsvc/synth/mandarin/Lexicon.h"

namespace synth::mandarin {

struct Lexicon::Data {};

Lexicon::Lexicon() : d(std::make_unique<Data>()) {}
Lexicon::~Lexicon() = default;

std::unique_ptr<Lexicon> Lexicon::open(const std::string& path, std::string& error) {
    error = path + ": the word table is not built yet";
    return nullptr;
}

Lexicon::Word Lexicon::longestWord(std::u32string_view) const { return {}; }
std::string_view Lexicon::reading(char32_t) const { return {}; }

}  // namespace synth::mandarin
