// The faces the main window really draws its Chinese with, in a private X server under the
// run's locale (LANG, LC_ALL: C, or a Chinese or Japanese one whose own faces fontconfig ranks
// first): the glyph runs Qt lays out for the text box and both buttons, with their texts and
// fonts. Traditional Chinese glyph forms for 950, Simplified for 936 whatever the locale
// (FAYIN_ANSI_CODEPAGE, one code page per run: Qt keeps the fallback faces it found for a
// family for the rest of the process); Latin text stays with the window's own font. A
// screenshot of the window, taken from the X server, is kept in FAYIN_ARTIFACTS.

#include "app/Program.h"
#include "app/Unit1.h"
#include "speech/Speaking.h"

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTest>
#include <QTextLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <map>
#include <string>

namespace {

// The family of the face Qt draws the character at `at` of `text` with, in `font`.
QString FaceDrawing(const QString& text, qsizetype at, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns(int(at), 1))
        return run.rawFont().familyName();
    return {};
}

QString ShownText(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget))
        return edit->text();
    return static_cast<const QPushButton*>(widget)->text();
}

class GlyphFaceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        app::RegisterResources();
        speech::RegisterSpeechComponents();
    }
    TApplication app_;
};

TEST_F(GlyphFaceTest, ChineseIsDrawnInTheFormsOfTheAnsiCodePagesLanguage) {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs a real X server";
    const std::map<std::string, QString> marks = {{"950", "TC"}, {"936", "SC"}};  // in the face's name
    const std::string codePage = std::getenv("FAYIN_ANSI_CODEPAGE") ? std::getenv("FAYIN_ANSI_CODEPAGE") : "";
    ASSERT_TRUE(marks.contains(codePage)) << "FAYIN_ANSI_CODEPAGE names no Chinese code page";
    const QString mark = marks.at(codePage);
    const std::string locale = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";

    app_.CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1->Widget()));
    EXPECT_EQ(Form1->Widget()->font().family(), "Times New Roman");

    // The preset with 發 typed after it, as the buttons show it.
    Form1->Edit1->SetText(AnsiString(std::string(Form1->Edit1->Text().view()) + " " +
                                     std::string(Form1->En_Speech_Button->Caption().view())));
    const QString fa = QString::fromUtf8("發");
    for (const TControl* control :
         {static_cast<TControl*>(Form1->Edit1), static_cast<TControl*>(Form1->En_Speech_Button),
          static_cast<TControl*>(Form1->GB_Speech_Button)}) {
        const QWidget* widget = control->Widget();
        const QString text = ShownText(widget);
        ASSERT_TRUE(text.contains(fa)) << text.toStdString();
        const std::string where = codePage + " " + locale + " " + std::string(control->Name().view());
        QStringList faces;  // of every Chinese character shown
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i].script() == QChar::Script_Han)
                if (const QString face = FaceDrawing(text, i, widget->font()); !faces.contains(face))
                    faces.append(face);
        const QString face = FaceDrawing(text, text.indexOf(fa), widget->font());
        std::cout << where << ": 發 drawn with " << face.toStdString() << "\n";
        RecordProperty("face_" + where, face.toStdString());
        EXPECT_TRUE(std::all_of(faces.begin(), faces.end(),
                                [&](const QString& f) { return f.split(' ').contains(mark); }))
            << where << " draws its Chinese with " << faces.join(", ").toStdString();
    }
    // Message boxes have no font of their own: they draw with the application's.
    const QString boxFace = FaceDrawing(fa, 0, QApplication::font());
    std::cout << codePage << " " << locale << " message box: 發 drawn with " << boxFace.toStdString() << "\n";
    EXPECT_TRUE(boxFace.split(' ').contains(mark)) << "a message box draws 發 with " << boxFace.toStdString();
    const QWidget* edit = Form1->Edit1->Widget();
    const QString preset = ShownText(edit);
    QFont windowFontOnly = edit->font();
    windowFontOnly.setFamilies({windowFontOnly.family()});
    EXPECT_EQ(FaceDrawing(preset, preset.indexOf('M'), edit->font()), FaceDrawing("M", 0, windowFontOnly))
        << "Latin text left the window's font";

    if (const char* artifacts = std::getenv("FAYIN_ARTIFACTS")) {
        QTest::qWait(300);  // the first paint
        std::filesystem::create_directories(artifacts);
        const std::string shot = std::string(artifacts) + "/glyphs-" + codePage + "-" + locale + ".png";
        const QPixmap window = Form1->Widget()->screen()->grabWindow(Form1->Widget()->winId());
        EXPECT_TRUE(window.copy(0, 0, 320, 200).save(QString::fromStdString(shot)));  // the speech group
        std::cout << "screenshot: " << shot << "\n";
    }
}

}  // namespace
