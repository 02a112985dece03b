#include "platform/speechsvc/Log.h"

#include "platform/speechsvc/WriteAll.h"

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

std::string Sentences(std::string_view what, std::string_view why, std::string_view todo,
                      std::string_view kept) {
    std::string text;
    AddSentence(text, what);
    AddSentence(text, why);
    AddSentence(text, todo);
    AddSentence(text, kept);
    return text.empty() ? text : text.substr(1);
}

void Log(std::string_view what, std::string_view why, std::string_view todo, std::string_view kept) {
    std::string line = "fayin: " + Sentences(what, why, todo, kept) + "\n";
    // The whole line at once: lines of several threads never mix, and nothing is buffered at
    // a crash.
    WriteAll(STDERR_FILENO, line.data(), line.size());
}

}  // namespace speechsvc
