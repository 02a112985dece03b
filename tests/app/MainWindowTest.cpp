// The main window as built from its stored layout, offscreen at 96 pixels per inch.

#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/com/Com.h"
#include "platform/speechsvc/SpeechLib.h"
#include "platform/speechsvc/SpeechService.h"
#include "speech/Speaking.h"
#include "tests/support/Setting.h"
#include "tests/vcl/GuiTestSupport.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// Six two-byte characters take 12 bytes, and the space with the nine letters of "Microsoft" takes
// 10 more, which gives the 22 bytes expected under code page 950. The space also ends the last hex
// escape, which would otherwise take in any hex digit that followed it.
const std::string kPresetBig5 = "\xB7\x73\xAA\x60\xAD\xB5\xBF\xE9\xA4\x4A\xAA\x6B Microsoft";
const std::string kEnglishBig5 = "\xAD\x5E\xA4\xE5\xB5\x6F\xAD\xB5";
const std::string kChineseBig5 = "\xA4\xA4\xA4\xE5\xB5\x6F\xAD\xB5";

class MainWindowTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Building Form1 needs both calls: the stored
    // layout comes from the resources, and the layout's voice component can be created only once
    // its class is registered.
    static void SetUpTestSuite() {
        app::RegisterResources();
        speech::RegisterSpeechComponents();
    }

    // The code page is put in force before the form is created, because the narrow texts of the
    // controls come out in it. The setting is kept in a member, so it still holds after Build
    // returns, until the next Build or the end of the test.
    void Build(const char* codePage = "950") {
        codePage_.reset();
        codePage_.emplace("FAYIN_ANSI_CODEPAGE", codePage);
        app_.Initialize();
        app_.CreateForm(Form1);
        ASSERT_NE(Form1, nullptr);
    }

    // Showing alone is not enough for the focus and key tests: Qt reports a focus widget only for
    // the active window, so this waits until the window really is active.
    void ShowActive() {
        Form1->Show();
        QApplication::setActiveWindow(Form1->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1->Widget()));
    }

    // Declared before app_ and so destroyed after it: the code page stays in force while the
    // application object is torn down.
    std::optional<fixture::Setting> codePage_;
    TApplication app_;
};

// Names the first class in the list that the object is or derives from. Anything else gives "?",
// which equals no class name in the table and so fails the comparison.
std::string ClassOf(const TComponent* c) {
    if (dynamic_cast<const TPageControl*>(c))
        return "TPageControl";
    if (dynamic_cast<const TTabSheet*>(c))
        return "TTabSheet";
    if (dynamic_cast<const TGroupBox*>(c))
        return "TGroupBox";
    if (dynamic_cast<const TEdit*>(c))
        return "TEdit";
    if (dynamic_cast<const TButton*>(c))
        return "TButton";
    return "?";
}

// Gives the text as the control holds it, in bytes of the ANSI code page, which is why it can be
// compared with the Big5 constants. A page control matches no branch and gives "", as its row
// expects.
std::string TextOf(const TComponent* c) {
    if (const auto* sheet = dynamic_cast<const TTabSheet*>(c))
        return std::string(sheet->Caption().view());
    if (const auto* box = dynamic_cast<const TGroupBox*>(c))
        return std::string(box->Caption().view());
    if (const auto* edit = dynamic_cast<const TEdit*>(c))
        return std::string(edit->Text().view());
    if (const auto* button = dynamic_cast<const TButton*>(c))
        return std::string(button->Caption().view());
    return "";
}

TEST_F(MainWindowTest, EveryControlStandsWhereTheLayoutSays) {
    Build();
    ShowActive();  // a page control lays out its pages when shown
    struct Row {
        const char* name;
        const char* className;
        const char* parent;
        QRect bounds;  // empty for a page, which fills its page control's page area
        std::string text;
        int tabOrder;
        const char* spoken;  // what a screen reader reads: what the control shows, never its name
    };
    // The rows stand in the order of the form's components, since the loop pairs row i with
    // Components(i). The text column holds narrow bytes and the spoken column the same captions as
    // Unicode; the edit is expected to be read out by the caption of the box around it, not by its
    // content. The page control reaches the bottom of the client area: 80 + 486 = 566.
    const Row rows[] = {
        {"PageControl1", "TPageControl", "Form1", {0, 80, 792, 486}, "", 0, ""},
        {"TabSheet1", "TTabSheet", "PageControl1", {}, "Speech", 0, ""},
        {"GroupBox1", "TGroupBox", "TabSheet1", {0, 0, 289, 97}, "GroupBox1", 0, "GroupBox1"},
        {"Edit1", "TEdit", "GroupBox1", {8, 24, 273, 25}, kPresetBig5, 0, "GroupBox1"},
        {"En_Speech_Button", "TButton", "GroupBox1", {8, 56, 75, 25}, kEnglishBig5, 1, "英文發音"},
        {"GB_Speech_Button", "TButton", "GroupBox1", {120, 56, 75, 25}, kChineseBig5, 2, "中文發音"},
        {"TabSheet2", "TTabSheet", "PageControl1", {}, "Database", 1, ""},
    };
    // Seven controls and the voice, which has index 7 and no row because it is not a window
    // control. This is an ASSERT because the loop and the checks after it index the components.
    ASSERT_EQ(Form1->ComponentCount(), 8);
    for (int i = 0; i < 7; ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        const auto* control = dynamic_cast<TWinControl*>(Form1->Components(i));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->Name().view(), row.name);
        EXPECT_EQ(ClassOf(control), row.className);
        ASSERT_NE(control->Parent(), nullptr);
        EXPECT_EQ(control->Parent()->Name().view(), row.parent);
        EXPECT_EQ(TextOf(control), row.text);
        EXPECT_EQ(control->TabOrder(), row.tabOrder);
        const QWidget* widget = control->Widget();
        EXPECT_EQ(widget->objectName(), row.name);
        EXPECT_EQ(guitest::SpokenName(widget), QString::fromUtf8(row.spoken));
        // A page's row has a default rectangle, whose width and height are 0. Only ancestry is
        // checked for it, because QTabWidget keeps its pages in an inner stacked widget and so is
        // not their direct parent.
        if (row.bounds.isEmpty()) {
            EXPECT_TRUE(control->Parent()->Widget()->isAncestorOf(widget));
            // The page behind is not visible and may not have been given its size yet, so only the
            // page in front is measured.
            if (widget->isVisible()) {  // the page in front fills the page area
                EXPECT_EQ(widget->size(), widget->parentWidget()->size());
            }
        } else {
            // The bounds are checked on the control and again on its widget. A widget's geometry
            // is relative to its parent widget, so the numbers mean the same place only together
            // with the parent check that follows.
            EXPECT_EQ(QRect(control->Left(), control->Top(), control->Width(), control->Height()),
                      row.bounds);
            EXPECT_EQ(widget->geometry(), row.bounds);
            EXPECT_EQ(widget->parentWidget(), control->Parent()->Widget());
        }
    }
    EXPECT_EQ(Form1->SpVoice1, Form1->Components(7));
    EXPECT_EQ(Form1->SpVoice1->Owner(), Form1);
    EXPECT_EQ(Form1->SpVoice1->Name(), AnsiString("SpVoice1"));
    // The form must load without connecting the voice to the speech service; the connection is
    // left until something is spoken.
    EXPECT_FALSE(Form1->SpVoice1->AutoConnect());
    EXPECT_EQ(Form1->SpVoice1->ConnectKind(), ckRunningOrNew);
}

TEST_F(MainWindowTest, WindowHasItsCaptionBoundsFontAndIcon) {
    Build();
    QWidget* window = Form1->Widget();
    EXPECT_EQ(window->windowTitle(), "Form1");
    EXPECT_EQ(window->objectName(), "Form1");
    EXPECT_EQ(window->pos(), QPoint(192, 114));
    // Width and Height take in the frame and the title bar, while the widget's size is the client
    // area alone: 800 - 792 = 8 pixels across and 600 - 566 = 34 down belong to the frame.
    EXPECT_EQ(Form1->Width(), 800);
    EXPECT_EQ(Form1->Height(), 600);
    EXPECT_EQ(window->size(), QSize(792, 566));
    EXPECT_EQ(Form1->Color(), clBtnFace);
    EXPECT_EQ(Form1->Font().Name(), AnsiString("Times New Roman"));
    // A negative height counts the character height without internal leading, so -15 has to arrive
    // in Qt as a pixel size of 15, which is checked below.
    EXPECT_EQ(Form1->Font().Height(), -15);
    EXPECT_EQ(Form1->Font().Charset(), ANSI_CHARSET);
    EXPECT_EQ(Form1->Font().Color(), clWindowText);
    EXPECT_FALSE(Form1->Font().Bold() || Form1->Font().Italic());
    // The metric twin of the stored font, at the height the layout was made for.
    EXPECT_EQ(QFontInfo(Form1->Edit1->Widget()->font()).family(), "Liberation Serif");
    EXPECT_EQ(QFontInfo(Form1->Edit1->Widget()->font()).pixelSize(), 15);
    EXPECT_EQ(QFontMetrics(window->font()).boundingRect("0").height(), 17);
    // An icon does not answer with more than it has: asked for 64 by 64, it gives 32 by 32, so
    // that is its largest image.
    EXPECT_EQ(QApplication::windowIcon().actualSize(QSize(64, 64)), QSize(32, 32));
}

TEST_F(MainWindowTest, SpeechPageIsInFrontAndTheDatabasePageIsEmpty) {
    Build();
    ShowActive();
    auto* tabs = static_cast<QTabWidget*>(Form1->PageControl1->Widget());
    EXPECT_EQ(Form1->PageControl1->ActivePage(), Form1->TabSheet1);
    EXPECT_EQ(tabs->currentWidget(), Form1->TabSheet1->Widget());
    EXPECT_TRUE(Form1->Edit1->Widget()->isVisible());
    EXPECT_EQ(tabs->tabText(0), "Speech");
    EXPECT_EQ(tabs->tabText(1), "Database");
    EXPECT_TRUE(tabs->tabIcon(0).isNull() && tabs->tabIcon(1).isNull());
    EXPECT_EQ(Form1->TabSheet2->ControlCount(), 0);
    // The search goes through all levels of children, so it would also find a stray widget that
    // the page's own ControlCount does not know of.
    EXPECT_TRUE(Form1->TabSheet2->Widget()->findChildren<QWidget*>().isEmpty());
    // The stored image index survives loading even though neither tab shows an icon.
    EXPECT_EQ(Form1->TabSheet2->ImageIndex(), 1);
}

TEST_F(MainWindowTest, TabMovesFromTheTextBoxToEnglishToChinese) {
    Build();
    ShowActive();
    // The first control in tab order, the page control, has the keyboard when the window opens.
    EXPECT_TRUE(Form1->PageControl1->Widget()->isAncestorOf(QApplication::focusWidget()));
    for (TWinControl* next : std::initializer_list<TWinControl*>{Form1->Edit1, Form1->En_Speech_Button,
                                                                 Form1->GB_Speech_Button}) {
        // The key goes to whatever has the focus now, so each step starts where the one before
        // ended. Inside the group box the path follows the tab orders 0, 1 and 2 of the table
        // above.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next->Widget()) << next->Name().c_str();
    }
}

TEST_F(MainWindowTest, MaximisingMovesNothing) {
    Build();
    ShowActive();
    // Positions are taken relative to the window, so the window's own move to the screen corner
    // does not count as a change. Index 7 is left out: the voice is no TControl, and the cast
    // below would be invalid for it.
    std::map<std::string, QRect> before;
    for (int i = 0; i < 7; ++i) {
        const auto* control = static_cast<TControl*>(Form1->Components(i));
        before[control->Name().c_str()] =
            QRect(control->Widget()->mapTo(Form1->Widget(), QPoint(0, 0)), control->Widget()->size());
    }
    const QSize normal = Form1->Widget()->size();
    Form1->Widget()->showMaximized();
    // Maximising may take effect only after some events have been handled. Comparing before the
    // size has changed would pass without having tried anything.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form1->Widget()->size() != normal; }));
    for (const auto& [name, rect] : before) {
        const auto* control = static_cast<TControl*>(Form1->FindComponent(name));
        EXPECT_EQ(QRect(control->Widget()->mapTo(Form1->Widget(), QPoint(0, 0)), control->Widget()->size()),
                  rect)
            << name;
    }
}

TEST_F(MainWindowTest, TextsFollowTheAnsiCodePage) {
    struct Case {
        const char* codePage;
        std::string preset, english, chinese;
        QString shownPreset;
        int presetBytes;
    };
    // Code page 1252 has none of the Chinese characters, so each becomes one question mark: the
    // preset shrinks from 12 + 10 = 22 bytes to 6 + 10 = 16, and each four-character caption to
    // four bytes.
    const Case cases[] = {
        {"950", kPresetBig5, kEnglishBig5, kChineseBig5, QString::fromUtf8("新注音輸入法 Microsoft"), 22},
        {"1252", "?????? Microsoft", "????", "????", "?????? Microsoft", 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        Build(c.codePage);
        EXPECT_EQ(Form1->Edit1->Text().view(), c.preset);
        EXPECT_EQ(Form1->Edit1->Text().Length(), c.presetBytes);
        EXPECT_EQ(Form1->En_Speech_Button->Caption().view(), c.english);
        EXPECT_EQ(Form1->GB_Speech_Button->Caption().view(), c.chinese);
        EXPECT_EQ(static_cast<QLineEdit*>(Form1->Edit1->Widget())->text(), c.shownPreset);
        // Each round needs a form loaded under its own code page, so this one goes before the next
        // Build creates another in Form1.
        TComponent::Destroy(Form1);
    }
}

TEST_F(MainWindowTest, ClickErrorsAreShownAndTheWindowStaysUsable) {
    // Without the speech service the voice cannot be created: each press ends in the error display.
    RevokeSpeechService();
    const ULONG voicesBefore = com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice);
    guitest::MessageBoxRecorder boxes;
    Build();
    bool usableBetween = false;
    // The steps are handed over before Run starts and take place inside its event loop, in this
    // order: a failing press, typing, a second failing press, closing. The close has to come last,
    // since it ends the loop and lets Run return.
    guitest::InEventLoop({
        [&] { QTest::mouseClick(Form1->En_Speech_Button->Widget(), Qt::LeftButton); },
        [&] {
            auto* edit = static_cast<QLineEdit*>(Form1->Edit1->Widget());
            edit->setFocus();
            edit->clear();
            QTest::keyClicks(edit, "Hello");
            // Noted here and checked after Run, because the form's state has to be seen between
            // the two errors, while the window is still open.
            usableBetween = Form1->Visible() && Form1->Edit1->Text() == AnsiString("Hello");
        },
        [&] { QTest::mouseClick(Form1->GB_Speech_Button->Widget(), Qt::LeftButton); },
        [&] { Form1->Close(); },
    });
    app_.Run();
    EXPECT_TRUE(usableBetween);
    ASSERT_EQ(boxes.boxes().size(), 2u);
    for (const auto& box : boxes.boxes()) {
        EXPECT_FALSE(box.text.empty());
        EXPECT_EQ(box.caption, guitest::ProgramName());
        EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
    }
    // Both presses must fail before a voice object is made, so the count of created instances
    // stays where it was.
    EXPECT_EQ(com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice), voicesBefore);
}

}  // namespace
