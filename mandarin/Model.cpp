/*
 * Reads a tab-separated table of readings into a map from character to its default reading and
 * context rules, and refuses the whole table at the first malformed line. Opening a file only
 * loads its bytes and passes them to the parser, which hands each line that is neither empty nor a
 * # comment to addLine. A record of the contexts met so far is shared by the lines of one parse
 * and dropped at its end. Lookups then go by character.
 */
#include "mandarin/Model.h"

#include "mandarin/DataFile.h"
#include "mandarin/Syllable.h"
#include "platform/files/SmallFile.h"
#include "platform/strings/Utf.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace mandarin {

using strings::nextUtf8;
namespace {

// Gives at least one field, even for an empty line, so addLine may take the first and last
// unchecked. Empty fields are kept: "a<TAB><TAB>b" gives three. The fields are views into the
// line.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        // At the last field tab is npos, and substr cuts the oversized length to what is left.
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string_view::npos)
            return fields;
        at = tab + 1;
    }
}

// The code points of well-formed UTF-8; false when it is not.
bool decode(std::string_view text, std::u32string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextUtf8(text, i);
        if (c == 0)
            return false;
        out += c;
    }
    return true;
}

// The number must fill the field: "-1" passes, while "1x", "+1" and an empty field do not.
bool parseOffset(std::string_view text, int& offset) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), offset);
    return ec == std::errc() && end == text.data() + text.size() && offset >= -Model::kReach &&
           offset <= Model::kReach;
}

}  // namespace

// Where each rule was read, by what it looks at, so that a second rule for the same context is
// told: it would never be reached.
class Model::Seen {
public:
    // The line of an earlier rule for the same character and context, with its reading; 0 when
    // there is none. Remembers this one.
    std::size_t earlier(char32_t c, const Rule& rule, std::size_t line, std::string& reading) {
        // Shifting by kReach makes negative offsets fit a char32_t: with a reach of 3, -1 becomes
        // 2. The three leading values have fixed places, so different rules cannot share a key.
        std::u32string key{c, char32_t(rule.from + kReach), char32_t(rule.to + kReach)};
        key += rule.context;
        // try_emplace leaves an existing entry as it was, so later repeats are also reported
        // against the first line.
        const auto [it, added] = lines_.try_emplace(std::move(key), line, rule.reading);
        if (added)
            return 0;
        reading = it->second.second;
        return it->second.first;
    }

private:
    std::unordered_map<std::u32string, std::pair<std::size_t, std::string>> lines_;
};

std::string Model::addLine(std::string_view line, std::size_t number, Seen& seen) {
    const std::vector<std::string_view> fields = splitTabs(line);
    std::u32string character;
    if (!decode(fields[0], character) || character.size() != 1)
        return "the first field is not one character";
    if (fields.size() != 3 && fields.size() != 5)
        return "want CHAR, *, READING or CHAR, FROM, TO, CONTEXT, READING separated by tabs";
    // The reading comes last in both forms, so one check serves both.
    if (std::string why = Syllable::whyNot(fields.back()); !why.empty())
        return why;
    // A line refused further down leaves this entry behind, which is harmless only because parse
    // then drops the whole model.
    Character& entry = characters_[character[0]];
    if (fields.size() == 3) {
        if (fields[1] != "*")
            return "a default is written CHAR, *, READING";
        if (!entry.reading.empty())
            return "a second default for the character";
        entry.reading = fields[2];
        return {};
    }
    Rule rule;
    if (!parseOffset(fields[1], rule.from) || !parseOffset(fields[2], rule.to) || rule.from > rule.to)
        return "want offsets FROM <= TO between -3 and 3";
    // FROM <= TO was checked above, so the length is at least 1: -1 to 1 wants three characters.
    if (!decode(fields[3], rule.context) || rule.context.size() != std::size_t(rule.to - rule.from + 1))
        return "the context is not TO - FROM + 1 characters";
    rule.reading = fields[4];
    std::string before;
    if (const std::size_t earlier = seen.earlier(character[0], rule, number, before); earlier > 0) {
        return before == rule.reading ? "the same rule as line " + std::to_string(earlier)
                                      : "a second rule for the context of line " + std::to_string(earlier) +
                                            ", which reads " + quoted(before);
    }
    entry.rules.push_back(std::move(rule));
    return {};
}

std::unique_ptr<Model> Model::open(const std::string& path, std::string& error) {
    std::string contents;
    error = files::ReadSmallFile(path, kMaxBytes, contents);
    return error.empty() ? parse(contents, path, error) : nullptr;
}

std::unique_ptr<Model> Model::parse(std::string_view contents, const std::string& name, std::string& error) {
    error = files::CheckSize(name, contents.size(), kMaxBytes);
    if (!error.empty())
        return nullptr;
    auto model = std::make_unique<Model>();
    Seen seen;
    std::size_t number = 0;
    for (std::size_t at = 0; at < contents.size();) {
        const std::string_view line = nextLine(contents, at);
        // Counted before the skip, so that messages give the line's place in the file, from 1;
        // Seen needs 0 free to mean none.
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (std::string why = model->addLine(line, number, seen); !why.empty()) {
            error = name + ":" + std::to_string(number) + ": " + why;
            return nullptr;
        }
    }
    error.clear();
    return model;
}

// Null when no line names the character. An entry found may still have an empty reading, when the
// table gives it rules but no default.
const Model::Character* Model::find(char32_t c) const {
    const auto it = characters_.find(c);
    return it == characters_.end() ? nullptr : &it->second;
}

}  // namespace mandarin
