#pragma once
// Colours and fonts of the window library.

#include "platform/vcl/Classes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// A colour is 0x00BBGGRR, or a system colour: the top bit set and the low byte naming the
// display element, so that it follows the desktop's palette.
using TColor = std::int32_t;
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clBtnFace = clSystemColor | 15;

// clBtnFace and clWindowText by name; nullopt for other identifiers.
std::optional<TColor> ColorFromIdentifier(std::string_view name);

using TFontCharset = std::uint8_t;
inline constexpr TFontCharset ANSI_CHARSET = 0;
inline constexpr TFontCharset DEFAULT_CHARSET = 1;

// Height < 0 is the character height in pixels, the layout's usual form; > 0 the cell height.
class TFont {
public:
    const AnsiString& Name() const { return name_; }
    int Height() const { return height_; }
    TFontCharset Charset() const { return charset_; }
    TColor Color() const { return color_; }
    bool Bold() const { return bold_; }
    bool Italic() const { return italic_; }

    void SetName(const AnsiString& name);
    void SetHeight(int height);
    void SetColor(TColor color);

    // "Name", "Height", "Charset", "Color", "Style" (the part after "Font."); false when
    // the name or the value's kind is unknown.
    bool SetProperty(std::string_view name, const TPropertyValue& value);

    // Called after every change, so the window that uses the font can redraw.
    std::function<void()> OnChange;

private:
    void Changed() const;

    AnsiString name_{"Tahoma"};
    int height_ = -11;
    TFontCharset charset_ = DEFAULT_CHARSET;
    TColor color_ = clWindowText;
    bool bold_ = false;
    bool italic_ = false;
};
