#include "mandarin/Model.h"

#include "mandarin/Lexicon.h"
#include "platform/files/SmallFile.h"
#include "platform/strings/Utf.h"

#include <algorithm>
#include <charconv>

namespace mandarin {

using strings::nextUtf8;
namespace {

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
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

bool parseOffset(std::string_view text, int& offset) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), offset);
    return ec == std::errc() && end == text.data() + text.size() && offset >= -Model::kReach &&
           offset <= Model::kReach;
}

}  // namespace

std::string Model::addLine(std::string_view line) {
    const std::vector<std::string_view> fields = splitTabs(line);
    std::u32string character;
    if (!decode(fields[0], character) || character.size() != 1)
        return "the first field is not one character";
    if (fields.size() != 3 && fields.size() != 5)
        return "want CHAR, *, READING or CHAR, FROM, TO, CONTEXT, READING separated by tabs";
    if (!Lexicon::isSyllable(fields.back()))
        return "\"" + std::string(fields.back().substr(0, 16)) + "\" is not a tone-digit syllable";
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
    if (!decode(fields[3], rule.context) || rule.context.size() != std::size_t(rule.to - rule.from + 1))
        return "the context is not TO - FROM + 1 characters";
    rule.reading = fields[4];
    entry.rules.push_back(std::move(rule));
    return {};
}

std::unique_ptr<Model> Model::open(const std::string& path, std::string& error) {
    std::string contents;
    error = files::ReadSmallFile(path, kMaxBytes, contents);
    return error.empty() ? parse(contents, path, error) : nullptr;
}

std::unique_ptr<Model> Model::parse(std::string_view contents, const std::string& name, std::string& error) {
    if (contents.size() > kMaxBytes) {
        error = name + ": is larger than " + std::to_string(kMaxBytes) + " bytes";
        return nullptr;
    }
    auto model = std::make_unique<Model>();
    std::size_t number = 0;
    for (std::size_t at = 0; at < contents.size();) {
        const std::size_t end = std::min(contents.find('\n', at), contents.size());
        const std::string_view line = contents.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (std::string why = model->addLine(line); !why.empty()) {
            error = name + ":" + std::to_string(number) + ": " + why;
            return nullptr;
        }
    }
    error.clear();
    return model;
}

const Model::Character* Model::find(char32_t c) const {
    const auto it = characters_.find(c);
    return it == characters_.end() ? nullptr : &it->second;
}

}  // namespace mandarin
