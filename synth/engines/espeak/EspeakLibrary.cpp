#include "synth/engines/espeak/EspeakLibrary.h"

#include <espeak-ng/speak_lib.h>
extern "C" {
#include <espeak-ng/espeak_ng.h>
}

#include <algorithm>
#include <iterator>
#include <mutex>
#include <utility>

// espeak-ng 1.51 opens a sound device through libpcaudio when it is initialised, whatever the
// output mode: a connection to the sound server, a playback stream opened and closed, and
// ~/.config/pulse/cookie written; a server that accepts and never answers holds the start. Later
// versions open it only for playback of their own. The helper only synthesises, so this
// definition, found before libpcaudio's, gives the library no device; the synchronous mode
// never uses one.
extern "C" struct audio_object* create_audio_device_object(const char*, const char*, const char*) {
    return nullptr;
}

namespace synth {
namespace {

// How much sound espeak-ng makes before handing it over; its default of 60 ms is what the first
// sound waits for. The samples are the same whatever the size.
constexpr int kBufferMs = 10;

std::string statusText(espeak_ng_STATUS status) {
    char text[512] = {};
    espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
    return text;
}

std::string_view baseName(const char* identifier) {
    std::string_view id = identifier ? identifier : "";
    auto slash = id.rfind('/');
    return slash == std::string_view::npos ? id : id.substr(slash + 1);
}

EspeakLibrary start() {
    EspeakLibrary library;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    if (status == ENS_OK)
        status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, kBufferMs, nullptr);
    if (context)
        espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
        library.failure = "espeak-ng failed to start: " + statusText(status);
        return library;
    }
    for (const espeak_VOICE** v = espeak_ListVoices(nullptr); v && *v; ++v)
        library.names.AddVoice(baseName((*v)->identifier));
    espeak_VOICE spec{};
    spec.languages = "variant";
    for (const espeak_VOICE** v = espeak_ListVoices(&spec); v && *v; ++v)
        library.names.AddVariant(baseName((*v)->identifier));
    return library;
}

// The clause's own punctuation, as piper's phoneme set writes it: Debian's espeak-ng 1.51
// reads it but leaves it out of the phonemes. After the punctuation the library has often read
// one character of the next word too ("Hello there, f", "你好，世"); that character, and closing
// quotes and brackets after the punctuation, are passed over.
char terminatorOf(std::string_view consumed) {
    constexpr std::string_view kClosers[] = {" ", "\t", "\n",     "\r",     "\"",     "'",
                                             ")", "]",  "\u201D", "\u2019", "\u300D", "\uFF09"};
    constexpr std::pair<std::string_view, char> kMarks[] = {
        {",", ','},      {".", '.'},      {"?", '?'},      {"!", '!'},      {":", ':'},
        {";", ';'},      {"\uFF0C", ','}, {"\u3001", ','}, {"\u3002", '.'}, {"\uFF1F", '?'},
        {"\uFF01", '!'}, {"\uFF1A", ':'}, {"\uFF1B", ';'}};
    const auto isMark = [&](std::string_view c) {
        return std::ranges::any_of(kMarks, [&](const auto& mark) { return mark.first == c; }) ||
               std::ranges::find(kClosers, c) != std::end(kClosers);
    };
    // Where the code point that ends at `end` begins.
    const auto startOf = [&](std::size_t end) {
        std::size_t at = end - 1;
        while (at > 0 && (static_cast<unsigned char>(consumed[at]) & 0xC0) == 0x80)
            --at;
        return at;
    };
    if (!consumed.empty()) {
        const std::size_t last = startOf(consumed.size());
        const std::string_view before = last > 0 ? consumed.substr(startOf(last), last - startOf(last)) : "";
        if ((before == " " || isMark(before)) && !isMark(consumed.substr(last)))
            consumed.remove_suffix(consumed.size() - last);
    }
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const std::string_view closer : kClosers)
            if (consumed.ends_with(closer)) {
                consumed.remove_suffix(closer.size());
                stripped = true;
            }
    }
    for (const auto& [mark, terminator] : kMarks)
        if (consumed.ends_with(mark))
            return terminator;
    return 0;
}

}  // namespace

const EspeakLibrary& startEspeak() {
    static std::once_flag once;
    static EspeakLibrary library;
    std::call_once(once, [] { library = start(); });
    return library;
}

std::string selectEspeakVoice(std::string_view name) {
    const EspeakLibrary& library = startEspeak();
    if (!library.failure.empty())
        return library.failure;
    // espeak-ng quietly falls back to a male base voice for a name it does not know, so only
    // names that follow the catalogue's rule get through.
    std::string checked;
    if (std::string why = library.names.Check(name, checked); !why.empty())
        return why;
    if (espeak_ng_STATUS status = espeak_ng_SetVoiceByName(checked.c_str()); status != ENS_OK)
        return "espeak-ng cannot load voice " + checked + ": " + statusText(status);
    return {};
}

std::vector<EspeakClause> espeakPhonemes(const std::string& text) {
    std::vector<EspeakClause> clauses;
    const void* at = text.c_str();
    while (at) {
        const char* from = static_cast<const char*>(at);
        const char* phonemes = espeak_TextToPhonemes(&at, espeakCHARS_UTF8, espeakPHONEMES_IPA);
        const char* to = at ? static_cast<const char*>(at) : text.c_str() + text.size();
        EspeakClause clause;
        clause.phonemes = phonemes ? phonemes : "";
        clause.terminator = terminatorOf(std::string_view(from, std::size_t(to - from)));
        clause.endsSentence =
            clause.terminator == '.' || clause.terminator == '?' || clause.terminator == '!';
        clauses.push_back(std::move(clause));
    }
    return clauses;
}

}  // namespace synth
