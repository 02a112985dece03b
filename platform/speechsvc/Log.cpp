#include "platform/speechsvc/Log.h"

#include <string>
#include <unistd.h>

namespace speechsvc {
namespace {

void AddSentence(std::string& line, std::string_view part) {
    while (!part.empty() && (part.back() == '.' || part.back() == ' ' || part.back() == '\n'))
        part.remove_suffix(1);
    if (part.empty())
        return;
    line += ' ';
    line += part;
    line += '.';
}

}  // namespace

void Log(std::string_view what, std::string_view why, std::string_view todo) {
    std::string line = "fayin:";
    AddSentence(line, what);
    AddSentence(line, why);
    AddSentence(line, todo);
    line += '\n';
    // One write: lines of several threads never mix, and nothing is buffered at a crash.
    for (std::string_view left = line; !left.empty();) {
        const ssize_t n = write(STDERR_FILENO, left.data(), left.size());
        if (n <= 0)
            break;
        left.remove_prefix(std::size_t(n));
    }
}

}  // namespace speechsvc
