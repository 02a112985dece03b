// Forms built from a stored layout: components, texts, tab order, scaling, events and the
// errors a bad layout gives.

#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Resources.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/Setting.h"
#include "tests/vcl/GuiTestSupport.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

// Form with one published field for each component the layouts place. The fields start null and
// are filled by name as the layout is read, so a component without a matching field is an error.
class TTestForm : public TForm {
public:
    using TForm::TForm;
    TGroupBox* Box = nullptr;
    TEdit* Edit = nullptr;
    TButton* First = nullptr;
    TButton* Second = nullptr;
    TPageControl* Pages = nullptr;
    TTabSheet* Other = nullptr;
    TTabSheet* Page = nullptr;

    void Clicked(TComponent* sender) {
        // Recorded before onClick runs, so a click whose onClick throws is still counted.
        senders.push_back(sender);
        if (onClick)
            onClick();
    }
    std::vector<TComponent*> senders;
    std::function<void()> onClick;
};

// The names a layout may use for this form. A field entry also fixes the class it can hold: a
// TButton named "Edit" is refused because the member is a TEdit*.
template <> const vcl::TFormClass& vcl::FormClassOf<TTestForm>() {
    static const TFormClass formClass{
        "TTestForm",
        "TTESTFORM",
        {PublishedField("Box", &TTestForm::Box), PublishedField("Edit", &TTestForm::Edit),
         PublishedField("First", &TTestForm::First), PublishedField("Second", &TTestForm::Second),
         PublishedField("Pages", &TTestForm::Pages), PublishedField("Other", &TTestForm::Other),
         PublishedField("Page", &TTestForm::Page)},
        {PublishedMethod("Clicked", &TTestForm::Clicked)},
    };
    return formClass;
}

namespace {

// The form's own settings, then `body` inside it.
std::string Layout(const std::string& body, const std::string& font = "Font.Height = -15") {
    return "# a test form\nTTestForm Test {\n  Left = 10\n  Top = 20\n  Width = 400\n  Height = 300\n"
           "  Caption = \"Test\"\n  Font.Name = \"Times New Roman\"\n  " +
           font + "\n  PixelsPerInch = 96\n  TextHeight = 17\n" + body + "}\n";
}

// The buttons' TabOrder values run against their stored order on purpose, so that creation order
// and tab order can be told apart. Both texts hold characters that some code pages lack.
const std::string kBox = R"(
  TGroupBox Box {
    Left = 5
    Top = 6
    Width = 200
    Height = 100
    Caption = utf16(00E9 0041)
    TEdit Edit {
      Left = 8
      Top = 24
      Width = 150
      Height = 25
      Text = utf8"新 \"é\""
    }
    TButton First {
      Left = 8
      Top = 56
      Width = 75
      Height = 25
      Caption = "One"
      TabOrder = 1
      OnClick = Clicked
    }
    TButton Second {
      Left = 100
      Top = 56
      Width = 75
      Height = 25
      Caption = "Two"
      TabOrder = 0
      OnClick = Clicked
    }
  }
)";

class FormReaderTest : public ::testing::Test {
protected:
    // Declared before app_, so it is constructed first and destroyed last: the code page is set
    // for the application's whole life.
    fixture::Setting codePage_{"FAYIN_ANSI_CODEPAGE", "950"};

    // Registers the layout first, because CreateForm looks it up by the form class's resource
    // name. The form belongs to app_, so tests need not delete it.
    TTestForm* Build(const std::string& layout) {
        vcl::RegisterResource("TTESTFORM", layout);
        app_.CreateForm(form_);
        return form_;
    }

    TApplication app_;
    TTestForm* form_ = nullptr;
};

TEST_F(FormReaderTest, BuildsComponentsInStoredOrderWithFieldsParentsAndBounds) {
    TTestForm* form = Build(Layout(kBox));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(app_.MainForm(), form);
    EXPECT_EQ(form->Name(), AnsiString("Test"));

    const std::vector<std::string> order{"Box", "Edit", "First", "Second"};
    ASSERT_EQ(form->ComponentCount(), static_cast<int>(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(form->Components(static_cast<int>(i))->Name().view(), order[i]);

    EXPECT_EQ(form->Box->Parent(), form);
    EXPECT_EQ(form->Edit->Parent(), form->Box);
    EXPECT_EQ(form->Second->Widget()->parentWidget(), form->Box->Widget());
    EXPECT_EQ(form->Second->Widget()->geometry(), QRect(100, 56, 75, 25));
    EXPECT_EQ(form->Second->Widget()->objectName(), "Second");
    EXPECT_EQ(guitest::SpokenName(form->Second->Widget()), "Two");
    // The edit has no caption of its own, so its accessible name comes from the group box around
    // it.
    EXPECT_EQ(guitest::SpokenName(form->Edit->Widget()),
              static_cast<QGroupBox*>(form->Box->Widget())->title())
        << "named by its group";
    EXPECT_EQ(form->Widget()->windowTitle(), "Test");
    EXPECT_EQ(form->Widget()->pos(), QPoint(10, 20));
    EXPECT_EQ(form->Width(), 400);
    // The stored Width and Height are the outer size. The client area is what the frame leaves:
    // 400 - 8 = 392 wide and 300 - 34 = 266 high.
    EXPECT_EQ(form->ClientWidth(), 392);
    EXPECT_EQ(form->ClientHeight(), 266);
}

struct CodePageCase {
    const char* codePage;
    std::string caption;  // of utf16(00E9 0041)
    std::string text;     // of utf8"新 \"é\""
    QString shownCaption;
};

TEST_F(FormReaderTest, TextsBecomeNarrowTextInTheAnsiCodePageAndAreShownDecoded) {
    // A character the code page lacks becomes "?": 950 has 新 (B7 73) but not é, 1252 has é (E9)
    // but not 新, and 65001 keeps both as UTF-8. What is shown is decoded from the narrow text, so
    // a lost character is shown as "?" too. The literals are split before "A" because a
    // hexadecimal escape would otherwise take the A as another digit.
    const CodePageCase cases[] = {
        {"950", "?A", "\xB7\x73 \"?\"", QString::fromUtf8("?A")},
        {"1252",
         "\xE9"
         "A",
         "? \"\xE9\"", QString::fromUtf8("éA")},
        {"65001",
         "\xC3\xA9"
         "A",
         "\xE6\x96\xB0 \"\xC3\xA9\"", QString::fromUtf8("éA")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        // Overrides the fixture's 950 for this case only. It must be in place before CreateForm,
        // which converts the stored texts.
        fixture::Setting codePage("FAYIN_ANSI_CODEPAGE", c.codePage);
        TTestForm* form = nullptr;
        vcl::RegisterResource("TTESTFORM", Layout(kBox));
        app_.CreateForm(form);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Box->Caption().view(), c.caption);
        EXPECT_EQ(form->Edit->Text().view(), c.text);
        EXPECT_EQ(static_cast<QGroupBox*>(form->Box->Widget())->title(), c.shownCaption);
        TComponent::Destroy(form);
    }
}

TEST_F(FormReaderTest, TypedTextIsReadInTheAnsiCodePage) {
    TTestForm* form = Build(Layout(kBox));
    auto* box = static_cast<QLineEdit*>(form->Edit->Widget());
    // Removes the text stored in the layout, so that only the typed characters are compared.
    box->clear();
    // Chinese arrives as an input method's commit, as from a phonetic input method.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("輸"));
    QApplication::sendEvent(box, &commit);
    QTest::keyClicks(box, "a");
    // The committed character is two bytes in code page 950 and the typed letter one. The literal
    // is split so that "a" is not read as part of the escape.
    EXPECT_EQ(form->Edit->Text().view(), "\xBF\xE9"
                                         "a");
}

TEST_F(FormReaderTest, TabOrderMovesSiblingsAndDrivesTheTabKey) {
    TTestForm* form = Build(Layout(kBox));
    // Created Edit, First, Second; First asks for place 1 (it has it), Second for place 0.
    EXPECT_EQ(form->Second->TabOrder(), 0);
    // Second's move to place 0 pushes Edit from 0 to 1 and First from 1 to 2.
    EXPECT_EQ(form->Edit->TabOrder(), 1);
    EXPECT_EQ(form->First->TabOrder(), 2);

    form->Show();
    // Tab moves the focus only in an active window, so the test waits for activation before it
    // sends keys.
    QApplication::setActiveWindow(form->Widget());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    form->Second->Widget()->setFocus();
    for (TWinControl* next :
         {static_cast<TWinControl*>(form->Edit), static_cast<TWinControl*>(form->First)}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next->Widget()) << next->Name().c_str();
    }

    // A place past the end means the last one: with three siblings 99 becomes 2, and First moves
    // up from 2 to 1.
    form->Edit->SetTabOrder(99);
    EXPECT_EQ(form->First->TabOrder(), 1);
    EXPECT_EQ(form->Edit->TabOrder(), 2);
}

TEST_F(FormReaderTest, ScalesControlsByTheHeightOfZeroButNeverTheOuterSize) {
    struct Case {
        const char* font;
        int pixelsPerInch;
        int fontHeight;  // after scaling to the screen's 96 pixels per inch
    };
    // Font height follows the resolution: -30 stored at 192 pixels per inch becomes -30 * 96 / 192
    // = -15 on the screen. The first and last case therefore end with the same font and the same
    // scaled controls.
    const Case cases[] = {
        {"Font.Height = -15", 96, -15}, {"Font.Height = -30", 96, -30}, {"Font.Height = -30", 192, -15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " at " + std::to_string(c.pixelsPerInch));
        std::string layout = Layout(kBox, c.font);
        // 18 is the length of "PixelsPerInch = 96", the text being replaced.
        layout.replace(layout.find("PixelsPerInch = 96"), 18,
                       "PixelsPerInch = " + std::to_string(c.pixelsPerInch));
        TTestForm* form = nullptr;
        vcl::RegisterResource("TTESTFORM", layout);
        app_.CreateForm(form);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->Font().Height(), c.fontHeight);
        QFont font("Times New Roman");
        // A negative Font.Height is a character height in pixels, while Qt wants the same number
        // as a positive pixel size.
        font.setPixelSize(-c.fontHeight);
        const int zero = QFontMetrics(font).boundingRect("0").height();
        // Controls scale by the measured height of "0" over the layout's TextHeight of 17. Adding
        // 8 before the integer division rounds to the nearest pixel: were "0" 20 pixels high, 56
        // would give (1120 + 8) / 17 = 66, where plain division gives 65.
        const auto scaled = [zero](int v) { return (v * zero + 8) / 17; };
        EXPECT_EQ(form->Second->Widget()->geometry(), QRect(scaled(100), scaled(56), scaled(75), scaled(25)));
        EXPECT_EQ(form->Box->Width(), scaled(200));
        // The outer width, and with it the client width, stays as stored even when the controls
        // inside have grown.
        EXPECT_EQ(form->Width(), 400);
        EXPECT_EQ(form->ClientWidth(), 392);
        TComponent::Destroy(form);
    }
}

// The window's font stays the layout's; after it come the faces fontconfig prefers for the
// code page's language, and for a code page with no language of its own Qt's fallback decides.
TEST_F(FormReaderTest, FontFallsBackToTheFacesOfTheCodePagesLanguage) {
    const struct {
        const char* codePage;
        const char* mark;  // in the last family's name; none: the layout's family alone
    } cases[] = {{"950", "TC"}, {"936", "SC"}, {"1252", nullptr}, {"65001", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.codePage);
        fixture::Setting codePage("FAYIN_ANSI_CODEPAGE", c.codePage);
        TTestForm* form = nullptr;
        vcl::RegisterResource("TTESTFORM", Layout(""));
        app_.CreateForm(form);
        ASSERT_NE(form, nullptr);
        const QStringList families = form->Widget()->font().families();
        ASSERT_FALSE(families.isEmpty());
        EXPECT_EQ(families.first(), "Times New Roman");
        // The mark must be a whole word of the last family's name, hence the split at spaces.
        // Without a mark the list must be exactly the layout's family, with no face added.
        if (c.mark)
            EXPECT_TRUE(families.last().split(' ').contains(c.mark)) << families.join(", ").toStdString();
        else
            EXPECT_EQ(families, QStringList{"Times New Roman"});
        TComponent::Destroy(form);
    }
}

// A font whose "0" is not a whole multiple of 17 pixels high, so that scaling rounds.
TEST_F(FormReaderTest, ScalesNegativePositionsAsThePositiveOnes) {
    const std::string body = "  TButton First {\n    Left = -100\n    Top = 100\n    Width = 75\n  }\n";
    TTestForm* form = Build(Layout(body, "Font.Height = -20"));
    ASSERT_NE(form, nullptr);
    // Makes sure scaling changed the value; otherwise the next check would hold without any
    // rounding.
    ASSERT_NE(form->First->Top(), 100);
    // Integer division cuts toward zero, so adding 8 to a negative product would round
    // differently. With "0" 20 pixels high, 100 gives 2008 / 17 = 118, but -100 would give -1992 /
    // 17 = -117. The sign has to be handled apart from the rounding.
    EXPECT_EQ(form->First->Left(), -form->First->Top());
}

TEST_F(FormReaderTest, NamePropertyRenamesTheWidgetToo) {
    // The component's heading still says First, and that name picks the field; the Name property
    // then renames the component and its widget. The accessible name must stay unset, so that the
    // internal name is not read out to users.
    TTestForm* form = Build(Layout("  TButton First {\n    Name = \"Renamed\"\n  }\n"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->First->Name(), AnsiString("Renamed"));
    EXPECT_EQ(form->First->Widget()->objectName(), "Renamed");
    EXPECT_TRUE(form->First->Widget()->accessibleName().isEmpty());
}

// ActivePage names a page that comes later in the layout, so the reference can only be resolved
// once the children exist. The page chosen is the second one, so a control that simply opens at
// its first page fails here.
TEST_F(FormReaderTest, PageControlPutsItsActivePageInFront) {
    const std::string pages = R"(
  TPageControl Pages {
    Width = 300
    Height = 200
    ActivePage = Page
    TTabSheet Other {
      Caption = "Other"
    }
    TTabSheet Page {
      Caption = "Page"
      ImageIndex = 1
    }
  }
)";
    TTestForm* form = Build(Layout(pages));
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->Pages->PageCount(), 2);
    EXPECT_EQ(form->Pages->Pages(0), form->Other);
    EXPECT_EQ(form->Pages->ActivePage(), form->Page);
    EXPECT_EQ(form->Page->PageIndex(), 1);
    EXPECT_EQ(form->Page->ImageIndex(), 1);
}

TEST_F(FormReaderTest, BadLayoutsRaiseAnExceptionNamingTheLineAndLeaveNoForm) {
    struct Case {
        const char* why;
        std::string layout;
        const char* message;
    };
    const std::string edit = "  TEdit Edit {\n";
    const Case cases[] = {
        {"unknown class", Layout("  TNoSuchClass Edit {\n  }\n"), "line 12: unknown class \"TNoSuchClass\""},
        {"unknown field", Layout("  TEdit Nobody {\n  }\n"), "line 12: the form has no field \"Nobody\""},
        {"field of another class", Layout("  TButton Edit {\n  }\n"), "field \"Edit\" cannot hold a TButton"},
        {"unknown property", Layout(edit + "    Colour = 3\n  }\n"),
         "line 13: unknown property \"Colour\" of Edit"},
        {"wrong kind of value", Layout(edit + "    Left = \"3\"\n  }\n"), "unknown property \"Left\""},
        {"unknown handler", Layout(edit + "  }\n  TButton First {\n    OnClick = Nowhere\n  }\n"),
         "line 15: the form has no handler \"Nowhere\""},
        {"unknown event", Layout(edit + "    OnClick = Clicked\n  }\n"), "unknown event \"OnClick\" of Edit"},
        {"plain text not ASCII", Layout(edit + "    Text = \"é\"\n  }\n"), "plain text must be ASCII"},
        {"bad code unit", Layout(edit + "    Text = utf16(4E2)\n  }\n"), "four-digit hexadecimal"},
        {"bad integer", Layout(edit + "    Left = 12x\n  }\n"), "bad integer \"12x\""},
        {"integer out of range", Layout(edit + "    Left = 99999999999\n  }\n"), "bad integer"},
        {"bad escape", Layout(edit + "    Text = \"a\\n\"\n  }\n"), "bad escape"},
        {"unterminated text", Layout(edit + "    Text = \"abc\n  }\n"), "unterminated text"},
        {"duplicate name", Layout(edit + "  }\n" + edit + "  }\n"), "a second component named \"Edit\""},
        {"control inside a text box",
         Layout("  TGroupBox Box {\n    TEdit Edit {\n      TButton First {\n      }\n    }\n  }\n"),
         "line 14: control \"First\" cannot be placed inside Edit"},
        {"wrong form class", "TOtherForm Test {\n}\n", "line 1: the layout is of class \"TOtherForm\""},
        {"missing close", "TTestForm Test {\n  Left = 1\n", "missing '}' at the end"},
        {"extra close", Layout("") + "}\n", "text after the form's closing '}'"},
        {"property without component", "Left = 1\n", "a property outside any component"},
        {"empty layout", "# nothing\n", "no form in the layout"},
        {"active page elsewhere",
         Layout("  TPageControl Pages {\n    ActivePage = Edit\n  }\n" + edit + "  }\n"),
         "TTESTFORM: Pages.ActivePage: \"Edit\" is not one of its pages"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        vcl::RegisterResource("TTESTFORM", c.layout);
        TTestForm* form = nullptr;
        try {
            app_.CreateForm(form);
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.Message().c_str()).find(c.message), std::string::npos) << e.what();
            // rfind from position 0 can match only at the start, so this checks that the message
            // begins with the resource name.
            EXPECT_EQ(std::string(e.Message().c_str()).rfind("TTESTFORM", 0), 0u) << e.what();
        }
        EXPECT_EQ(form, nullptr);
        // The half-built form must be gone from the application as well, and must not have become
        // its main form. The next case reuses app_ and relies on that.
        EXPECT_EQ(app_.ComponentCount(), 0);
        EXPECT_EQ(app_.MainForm(), nullptr);
    }
}

TEST_F(FormReaderTest, ClicksReachTheHandlerAndErrorsStopAtItsEdge) {
    struct Case {
        const char* why;
        std::function<void()> fail;
        std::string text;
    };
    // Only the platform's Exception has its message shown. Anything else that is thrown, even an
    // int, still gives an error box, but with empty text.
    const Case cases[] = {
        {"platform error", [] { throw Exception("Voice not found"); }, "Voice not found"},
        {"other error", [] { throw std::runtime_error("not shown"); }, ""},
        {"not even an exception class", [] { throw 42; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Answers the boxes at once, so no modal box holds up the steps, and starts each case with
        // an empty list.
        guitest::MessageBoxRecorder boxes;
        TTestForm* form = nullptr;
        vcl::RegisterResource("TTESTFORM", Layout(kBox));
        app_.CreateForm(form);
        ASSERT_NE(form, nullptr);
        form->onClick = c.fail;
        // Each click is a step of its own, so the second one shows that the loop survived the
        // first error. The close comes last because it ends Run.
        guitest::InEventLoop({
            [&] { QTest::mouseClick(form->First->Widget(), Qt::LeftButton); },
            [&] { QTest::mouseClick(form->Second->Widget(), Qt::LeftButton); },
            [&] { form->Close(); },
        });
        app_.Run();

        // Both clicks were handled, each error shown once, and the loop ran on to the close.
        EXPECT_EQ(form->senders, (std::vector<TComponent*>{form->First, form->Second}));
        ASSERT_EQ(boxes.boxes().size(), 2u);
        for (const auto& box : boxes.boxes()) {
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.caption, guitest::ProgramName());
            EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
        }
        EXPECT_FALSE(form->Visible());
        // Run ends when the main form closes, so this form has to go before the next case creates
        // its own as main form.
        TComponent::Destroy(form);
    }
}

}  // namespace
