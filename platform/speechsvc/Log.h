#pragma once
// The speech service's one diagnostic log. A request that is cut short or not spoken at all
// has no caller left to tell, so the service says it here: one line on stderr, which the
// desktop's journal keeps for a program started from the desktop. Every line is for the user
// reading that journal: what was not spoken (or saved), why, and what to do about it.

#include <string>
#include <string_view>

namespace speechsvc {

// "fayin: <what>. <why>. <todo>. <kept>." Each part is a sentence without its full stop;
// `todo` and `kept` (what became of the request's output, e.g. its WAV file) may be empty.
// Thread-safe; a line is written with one call, so lines never interleave.
void Log(std::string_view what, std::string_view why, std::string_view todo = {}, std::string_view kept = {});

// The same sentences for a box: "<what>. <why>. <todo>."
std::string Sentences(std::string_view what, std::string_view why, std::string_view todo = {},
                      std::string_view kept = {});

}  // namespace speechsvc
