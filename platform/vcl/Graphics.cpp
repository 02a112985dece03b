/*
 * Translates names and values from a stored layout into the colour and attributes of a font.
 * TFont::SetProperty matches the property name first and then the kind of value, and falls out to
 * false when either does not fit. Changes to name, height, colour and style end in Changed, which
 * lets the owner redraw; a new charset is only stored.
 */
#include "platform/vcl/Graphics.h"

#include <array>
#include <utility>

namespace {
constexpr std::array<std::pair<std::string_view, TColor>, 2> kColors{{
    {"clBtnFace", clBtnFace},
    {"clWindowText", clWindowText},
}};
constexpr std::array<std::pair<std::string_view, TFontCharset>, 2> kCharsets{{
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
}};
}  // namespace

std::optional<TColor> ColorFromIdentifier(std::string_view name) {
    for (const auto& [known, color] : kColors)
        if (known == name)
            return color;
    return std::nullopt;
}

void TFont::SetName(const AnsiString& name) {
    name_ = name;
    Changed();
}

void TFont::SetHeight(int height) {
    height_ = height;
    Changed();
}

void TFont::SetColor(TColor color) {
    color_ = color;
    Changed();
}

// OnChange is empty until an owner sets it, so a font can also be filled in on its own.
void TFont::Changed() const {
    if (OnChange)
        OnChange();
}

bool TFont::SetProperty(std::string_view name, const TPropertyValue& value) {
    if (name == "Name") {
        if (const auto* text = std::get_if<AnsiString>(&value)) {
            SetName(*text);
            return true;
        }
    } else if (name == "Height") {
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            SetHeight(static_cast<int>(*number));
            return true;
        }
    } else if (name == "Color") {
        if (const auto* id = std::get_if<TIdentifier>(&value))
            if (const auto color = ColorFromIdentifier(id->name.view())) {
                SetColor(*color);
                return true;
            }
        // A plain number is taken as 0x00BBGGRR, so 255 gives pure red. An unknown identifier
        // fails this test too and ends in false.
        if (const auto* number = std::get_if<std::int64_t>(&value)) {
            SetColor(static_cast<TColor>(*number));
            return true;
        }
    } else if (name == "Charset") {
        if (const auto* id = std::get_if<TIdentifier>(&value))
            for (const auto& [known, charset] : kCharsets)
                if (known == id->name.view()) {
                    charset_ = charset;
                    return true;
                }
    } else if (name == "Style") {
        if (const auto* set = std::get_if<TIdentifierSet>(&value)) {
            // Collected in locals so that an unknown style name leaves the font untouched. An
            // empty set clears both bold and italic.
            bool bold = false, italic = false;
            for (const AnsiString& style : set->names) {
                if (style.view() == "fsBold")
                    bold = true;
                else if (style.view() == "fsItalic")
                    italic = true;
                else
                    return false;
            }
            bold_ = bold;
            italic_ = italic;
            Changed();
            return true;
        }
    }
    return false;
}
