/*
 * Decides whether an espeak-ng voice name can be used and builds the form to send. The names of
 * the voice and variant files have to be added first, since a lookup in empty sets refuses the
 * name. Voices are stored and compared in lower case, variants exactly as spelt.
 */
#include "platform/speechsvc/protocol/VoiceName.h"

#include "platform/strings/AsciiText.h"

#include <algorithm>

namespace synth {
namespace {

// espeak-ng copies a voice name into a buffer of 40 bytes and cuts what does not fit.
constexpr std::size_t kMaxNameBytes = 39;

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

void EspeakVoiceNames::AddVoice(std::string_view fileName) { voices_.insert(strings::LowerAscii(fileName)); }

void EspeakVoiceNames::AddVariant(std::string_view fileName) { variants_.emplace(fileName); }

std::string EspeakVoiceNames::Check(std::string_view name, std::string& sent) const {
    sent.clear();
    if (name.size() > kMaxNameBytes)
        return "the espeak-ng voice " + Quoted(name) + " is longer than " + std::to_string(kMaxNameBytes) +
               " bytes";
    // Without a "+" the base is the whole name. "cmn-Latn-pinyin+f2" splits into voice and variant
    // and is sent as "cmn-latn-pinyin+f2".
    const auto plus = name.find('+');
    const std::string_view base = name.substr(0, plus);
    // The suggestion is cut from the full name, so it keeps the variant.
    if (const auto slash = base.rfind('/'); slash != std::string_view::npos)
        return "the espeak-ng voice " + Quoted(name) + " is a path; name it by its file alone, as " +
               Quoted(name.substr(slash + 1));
    if (!voices_.contains(strings::LowerAscii(base)))
        return "espeak-ng has no voice " + Quoted(base);
    sent = strings::LowerAscii(base);
    if (plus == std::string_view::npos)
        return {};
    const std::string_view variant = name.substr(plus + 1);
    if (!variants_.contains(std::string(variant))) {
        // The voice was already stored in `sent`, which must be empty on failure. The search that
        // ignores case only improves the message; a match still fails.
        sent.clear();
        const auto same = std::find_if(variants_.begin(), variants_.end(), [&](const std::string& known) {
            return strings::LowerAscii(known) == strings::LowerAscii(variant);
        });
        if (same != variants_.end())
            return "espeak-ng has no variant " + Quoted(variant) +
                   "; variant names are spelt as their files: " + Quoted(*same);
        return "espeak-ng has no variant " + Quoted(variant);
    }
    sent += "+";
    sent += variant;
    return {};
}

}  // namespace synth
