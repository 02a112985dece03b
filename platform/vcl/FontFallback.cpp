#include "platform/vcl/FontFallback.h"

#include "platform/win/WinNls.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <fontconfig/fontconfig.h>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace {

struct Language {
    const char* tag;  // fontconfig's
    QFontDatabase::WritingSystem writing;
};

std::optional<Language> LanguageOf(UINT codePage) {
    switch (codePage) {
    case 950:
        return Language{"zh-tw", QFontDatabase::TraditionalChinese};
    case 936:
        return Language{"zh-cn", QFontDatabase::SimplifiedChinese};
    default:
        return std::nullopt;
    }
}

// The first face in fontconfig's order for `family` in `language` that covers the language:
// its per-language preferences (Noto CJK's own rules, say) rank the faces of that language's
// glyph forms first, and a serif family gets a serif face.
QString FaceFor(const QString& family, const char* language) {
    const auto fc = reinterpret_cast<const FcChar8*>(language);
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(),
                                                                          FcPatternDestroy);
    FcPatternAddString(pattern.get(), FC_FAMILY,
                       reinterpret_cast<const FcChar8*>(family.toUtf8().constData()));
    FcPatternAddString(pattern.get(), FC_LANG, fc);
    // Fontconfig adds the locale's languages to a pattern unless it holds "und" (language
    // settled): under LANG=zh_CN.UTF-8 its zh-cn rules would rank the Simplified face first.
    FcPatternAddString(pattern.get(), FC_LANG, reinterpret_cast<const FcChar8*>("und"));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> sorted(
        FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result), FcFontSetDestroy);
    if (!sorted)
        return {};
    for (int i = 0; i < sorted->nfont; ++i) {
        FcLangSet* languages = nullptr;
        FcChar8* name = nullptr;
        if (FcPatternGetLangSet(sorted->fonts[i], FC_LANG, 0, &languages) == FcResultMatch &&
            FcLangSetHasLang(languages, fc) == FcLangEqual &&
            FcPatternGetString(sorted->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch)
            return QString::fromUtf8(reinterpret_cast<const char*>(name));
    }
    return {};
}

}  // namespace

QStringList vcl::FamiliesForCodePage(const QString& family) {
    const auto language = LanguageOf(GetACP());
    if (!language)
        return {family};
    // Sorting every installed face takes milliseconds; fonts are applied on the GUI thread only.
    static std::map<std::pair<QString, const char*>, QStringList> known;
    auto [at, added] = known.try_emplace({family, language->tag}, QStringList{family});
    if (added) {
        QStringList& families = at->second;
        // Qt tries every family of the list before it asks fontconfig for a substitute, so
        // a family that is only an alias ("Times New Roman" for Liberation Serif) would leave
        // its Latin text to the Chinese face: the face Qt substitutes comes second.
        // A substitute that draws Chinese itself (the locale's Noto CJK face for "Sans Serif"
        // under a Chinese or Japanese locale) goes after the language's face instead, or its
        // glyph forms would win.
        const QString shown = QFontInfo(QFont(family)).family();
        const bool shownIsChinese = QFontDatabase::writingSystems(shown).contains(language->writing);
        if (shown != family && !shownIsChinese)
            families.append(shown);
        if (const QString face = FaceFor(family, language->tag); !face.isEmpty() && !families.contains(face))
            families.append(face);
        if (shown != family && !families.contains(shown))
            families.append(shown);
    }
    return at->second;
}
