#include "speech/Speaking.h"

#include "platform/vcl/SysUtils.h"
#include "platform/win/WinNls.h"
#include "speech/SpVoice.h"
#include "textconv/Big5ToGB.h"

#include <string>
#include <string_view>

using namespace Speechlib_tlb;

namespace speech {
namespace {

// The service's range is 0..100; 100 is the loudness the tool asks for.
constexpr LONG kVolume = 100;
constexpr LONG kDefaultLocale = 0;

struct Language {
    std::u16string_view voiceDescription;
    WideString (*widen)(const AnsiString& text);
    LONG rate;
    UINT codePage;  // what `widen` reads the text in
};

WideString AnsiToWide(const AnsiString& text) { return WideFromBytes(CP_ACP, text.view()); }

// Without its data the mapping would give empty text, which would be spoken as silence with
// success: the error display says why instead, and nothing is spoken.
WideString Big5ToSimplifiedWide(const AnsiString& text) {
    if (const std::string why = win::LoadSimplifiedChineseData(); !why.empty())
        throw Exception(
            AnsiString("The Traditional-to-Simplified conversion data cannot be loaded: " + why + "."));
    return Big5ToGBUnicode(text);
}

const Language kEnglish{u"Microsoft Mary", AnsiToWide, -1, CP_ACP};
const Language kChinese{u"Microsoft Simplified Chinese", Big5ToSimplifiedWide, -2, 950};

// A text longer than the service speaks is refused before any work is spent on it, saying the
// limit. Every code page offered decodes to at most one unit a byte, and the conversions keep
// or lower the count, so only a text of more bytes than the limit needs counting.
void RefuseTooLong(const Language& language, const AnsiString& text) {
    if (text.Length() <= kMaxSpeakUnits)
        return;
    const int units = MultiByteToWideChar(language.codePage, 0, text.c_str(), text.Length(), nullptr, 0);
    if (units > kMaxSpeakUnits)
        throw Exception(AnsiString("The text is too long to be spoken: it has " + std::to_string(units) +
                                   " characters, and at most " + std::to_string(kMaxSpeakUnits) +
                                   " are spoken at once."));
}

// The first token described exactly as wanted becomes the voice; without one the voice in
// force stays. A token or description that a let-pass failure left missing is no match.
void ChooseVoice(TSpVoice& voice, std::u16string_view wanted) {
    const TComInterface<ISpeechObjectTokens> tokens = voice.GetVoices(WideString(), WideString());
    for (LONG index = 0; index < Count(tokens); ++index) {
        const TComInterface<ISpeechObjectToken> token = Item(tokens, index);
        if (!token)
            continue;
        const WideString description = GetDescription(token, kDefaultLocale);
        if (description.c_bstr() && description.view() == wanted) {
            voice._set_Voice(token.get());
            return;
        }
    }
}

void SpeakIn(const Language& language, TSpVoice& voice, const AnsiString& text) {
    RefuseTooLong(language, text);
    ChooseVoice(voice, language.voiceDescription);
    // Converted only now, so that a report while choosing comes before any conversion.
    const WideString wide = language.widen(text);
    voice.set_Volume(kVolume);
    voice.set_Rate(language.rate);
    voice.Speak(wide, SVSFlagsAsync);
}

}  // namespace

void EN_Speech(TSpVoice& voice, const AnsiString& text) { SpeakIn(kEnglish, voice, text); }

void GB_Speech(TSpVoice& voice, const AnsiString& text) { SpeakIn(kChinese, voice, text); }

void RegisterSpeechComponents() {
    RegisterClass("TSpVoice", [](TComponent* owner) -> TComponent* { return new TSpVoice(owner); });
}

}  // namespace speech
