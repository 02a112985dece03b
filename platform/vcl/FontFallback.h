#pragma once
// The faces that draw what the window's font has no glyphs for. Fontconfig's faces of Chinese
// each cover every CJK language, so the one Qt falls back to follows the user's locale (the
// Japanese forms under LANG=C.UTF-8), while the window's texts are in the language of the ANSI
// code page whatever the locale.

#include <QStringList>

namespace vcl {
// `family`, then the face fontconfig prefers for it in the language of the ANSI code page
// (950 Traditional Chinese, 936 Simplified Chinese). For other code pages, or when no face
// covers the language, `family` alone: Qt's own fallback stays in charge.
QStringList FamiliesForCodePage(const QString& family);
}  // namespace vcl
