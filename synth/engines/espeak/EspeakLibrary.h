#pragma once
// espeak-ng's process-wide state, shared by the engines that use the library: the espeak-ng
// engine speaks with it, the piper engine takes its phonemes. The library must be initialised
// once per process (terminating it and starting again hangs), and it has one current voice, so
// each engine selects its own before every use; all uses after the start are on the request
// thread.

#include "platform/speechsvc/protocol/VoiceName.h"

#include <string>
#include <string_view>
#include <vector>

namespace synth {

struct EspeakLibrary {
    std::string failure;     // why the library cannot be used; empty once it started
    EspeakVoiceNames names;  // its voices and variants
};

// Starts the library on the first call, from any thread, and lists its voices; every call
// gives the same result. Synthesis is synchronous, into the callback the caller sets.
const EspeakLibrary& startEspeak();

// Makes `name`, checked as VoiceName.h says, the library's voice; the message when it cannot.
std::string selectEspeakVoice(std::string_view name);

// One clause of a text as espeak-ng reads it.
struct EspeakClause {
    std::string phonemes;  // IPA (UTF-8), words separated by a space
    // The punctuation that ended the clause in the text (',' '.' '?' '!' ':' ';'), or 0.
    char terminator = 0;
    bool endsSentence = false;  // ended by '.', '?' or '!'
};

// The IPA phonemes of `text` (UTF-8) in the selected voice, clause by clause.
std::vector<EspeakClause> espeakPhonemes(const std::string& text);

}  // namespace synth
