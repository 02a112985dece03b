#pragma once
// The one rule for espeak-ng voice names, used by the catalogue when it loads and by the
// helper before it asks the engine: what the catalogue accepts, the helper speaks with.
//
// A name is the file name of a voice file under espeak-ng's lang/ folder, in any case but
// without its folder ("cmn-latn-pinyin", not "sit/cmn-Latn-pinyin"), optionally followed by
// "+" and the file name of a variant under voices/!v, spelt exactly as that file is: the
// engine opens the variant by its name, so another case finds nothing and speaks the base
// voice unchanged.

#include <set>
#include <string>
#include <string_view>

namespace synth {

class EspeakVoiceNames {
public:
    // A voice file's or a variant file's name, as the data directory spells it.
    void AddVoice(std::string_view fileName);
    void AddVariant(std::string_view fileName);

    // Empty when `name` follows the rule and names a voice (and variant) added here, with
    // `sent` set to the form a request carries (the voice in lower case); else why not.
    std::string Check(std::string_view name, std::string& sent) const;

private:
    std::set<std::string> voices_;    // lower case
    std::set<std::string> variants_;  // as spelt
};

}  // namespace synth
