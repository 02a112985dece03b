#pragma once
// How a text is handed to the synthesis helper: a line whole, so that it sounds exactly as
// the engine says it alone; a long text in pieces cut after a sentence, the first one short,
// so that it starts sounding as soon as a line does and no frame grows with the text. The
// helper cuts each piece again for its engine, starting a listener's first one short
// (synth/Request.h, forEachPiece).

#include <cstddef>
#include <string_view>

namespace speechsvc {

inline constexpr std::size_t kWholeTextUnits = 4096;   // up to this, a text goes whole
inline constexpr std::size_t kFirstPieceUnits = 1024;  // the first piece of a longer one
inline constexpr std::size_t kPieceUnits = 32768;      // every later piece

// The length of the piece of `text` that starts at `from` (< text.size(), or 0 for an empty
// text). Pieces never split a surrogate pair, and together they are the whole text.
std::size_t PieceLength(std::u16string_view text, std::size_t from);

}  // namespace speechsvc
