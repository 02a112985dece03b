#pragma once
// What the front end's data files (the word table, the polyphone model) share: how their lines
// are cut, and how a message shows what a line holds.

#include <cstddef>
#include <string>
#include <string_view>

namespace mandarin {

// The line of `text` at `pos`, without its line feed or a CR LF (a file saved on Windows);
// moves `pos` past it.
std::string_view nextLine(std::string_view text, std::size_t& pos);

// `text` in double quotes for a message, its first `shown` bytes, with control bytes written as
// escapes (\r, \t, \x00), so that nothing invisible or raw reaches the message.
std::string quoted(std::string_view text, std::size_t shown = 16);

}  // namespace mandarin
