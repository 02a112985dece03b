#pragma once
// Inside the window library only: the narrow text that controls hold, to and from what the
// widgets show. Narrow text is in the ANSI code page; a character the code page cannot hold
// becomes its default character.

#include "platform/strings/Strings.h"

#include <QString>

namespace vcl {
QString ToDisplay(const AnsiString& narrow);
AnsiString FromDisplay(const QString& shown);
AnsiString NarrowFromWide(std::u16string_view wide);
std::u16string WideFromUtf8(std::string_view utf8);
}  // namespace vcl
