#pragma once
// The helper's diagnostic modes: what the Mandarin voice is told for each line of input, through
// the same cleaning, pieces and rendering a speak request takes. A line is read in the pieces the
// speech service hands the helper (platform/speechsvc/TextPieces.h), so memory stays bounded
// however long it is; each line in gives one line out.

#include "synth/Engine.h"

namespace mandarin {
class FrontEnd;
}

namespace synth {

// --espeak-text: for each line of `in`, the text `espeak` (its pinyin voice selected here) is
// handed, pieces joined by one space, written to `out`. Returns the process's exit status; a
// descriptor that cannot be read or written is said on stderr.
int printEspeakText(SpeechEngine& espeak, int in, int out);

// --readings: for each line, its tokens TEXT|SYLLABLES separated by a TAB, as `frontEnd` reads
// them in the pieces espeak-ng is handed. The TEXTs spell the line, with a TAB, a carriage
// return, | and \ in it written \t, \r, \| and \\.
int printReadings(const mandarin::FrontEnd& frontEnd, int in, int out);

}  // namespace synth
