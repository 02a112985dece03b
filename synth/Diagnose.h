#pragma once
// The helper's diagnostic modes: what the Mandarin voice is told for each line of stdin, through
// the same cleaning, pieces and rendering a speak request takes.

#include "synth/Engine.h"

#include <iosfwd>
#include <string>

namespace mandarin {
class FrontEnd;
}

namespace synth {

// --espeak-text: for each line, the text `espeak` (its pinyin voice selected here) is handed,
// pieces joined by one space. Returns the process's exit status.
int printEspeakText(SpeechEngine& espeak, std::istream& in, std::ostream& out);

// --readings: for each line, its tokens TEXT|SYLLABLES separated by a TAB, as `frontEnd` reads
// them in the pieces espeak-ng is handed. The TEXTs spell the line.
int printReadings(const mandarin::FrontEnd& frontEnd, std::istream& in, std::ostream& out);

}  // namespace synth
