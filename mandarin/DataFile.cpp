/*
 * Cuts a text into lines and escapes a piece of it for a message; both work on bytes and keep no
 * state.
 */
#include "mandarin/DataFile.h"

#include <algorithm>

namespace mandarin {

std::string_view nextLine(std::string_view text, std::size_t& pos) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    if (end < text.size() && line.ends_with('\r'))
        line.remove_suffix(1);
    // After a last line without a line feed this is text.size() + 1, where another call would make
    // substr throw, so the caller must stop there.
    pos = end + 1;
    return line;
}

std::string quoted(std::string_view text, std::size_t shown) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text.substr(0, shown)) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"' || c == '\\')
            out += {'\\', char(c)};
        else if (c < 0x20 || c == 0x7F)
            out += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        else
            out += char(c);
    }
    return out + (text.size() > shown ? "...\"" : "\"");
}

}  // namespace mandarin
