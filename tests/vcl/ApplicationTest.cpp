// The application object: main form, message loop, error display and program end.

#include "platform/com/Com.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Resources.h"
#include "tests/vcl/GuiTestSupport.h"

#include <QWidget>
#include <gtest/gtest.h>

// Smallest form the tests can create: it has no published fields, and `created` turns true only
// when the layout's OnCreate reaches FormCreate.
class TPlainForm : public TForm {
public:
    using TForm::TForm;
    bool created = false;
    void FormCreate(TComponent*) { created = true; }
};

// Ties the C++ type to its resource "TPLAINFORM" and to the handler name a layout may use. The
// empty braces are the published fields. "FormCreate" here must match the layout's OnCreate value,
// or the name cannot be resolved.
template <> const vcl::TFormClass& vcl::FormClassOf<TPlainForm>() {
    static const TFormClass formClass{
        "TPlainForm", "TPLAINFORM", {}, {PublishedMethod("FormCreate", &TPlainForm::FormCreate)}};
    return formClass;
}

namespace {

using guitest::ComOpen;
using guitest::TComProbe;

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        vcl::RegisterResource(
            "TPLAINFORM", "TPlainForm Plain {\n  Width = 300\n  Height = 200\n  OnCreate = FormCreate\n}\n");
    }
};

TEST_F(ApplicationTest, FirstFormIsTheMainFormWithItsWindowMadeAtOnce) {
    TApplication app;
    EXPECT_EQ(Application, &app);
    TPlainForm* first = nullptr;
    TPlainForm* second = nullptr;
    app.CreateForm(first);
    app.CreateForm(second);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->created);
    EXPECT_EQ(first->Owner(), &app);
    EXPECT_EQ(app.MainForm(), first);
    EXPECT_TRUE(first->Widget()->testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(second->Widget()->testAttribute(Qt::WA_WState_Created));
    EXPECT_FALSE(first->Visible());
    EXPECT_EQ(app.Title(), AnsiString(guitest::ProgramName()));
}

TEST_F(ApplicationTest, RunEndsWhenTheMainFormClosesOnly) {
    TApplication app;
    TPlainForm* main = nullptr;
    TPlainForm* other = nullptr;
    app.CreateForm(main);
    app.CreateForm(other);
    bool shownWhileRunning = false;
    bool runningAfterOtherClosed = false;
    // The steps are queued before Run and carried out by its loop. If closing `other` ended the
    // loop, the third step would not run and runningAfterOtherClosed would stay false.
    guitest::InEventLoop({
        [&] {
            shownWhileRunning = main->Visible();
            other->Show();
        },
        [&] { other->Close(); },
        [&] {
            runningAfterOtherClosed = main->Visible();
            main->Close();
        },
    });
    app.Run();
    EXPECT_TRUE(shownWhileRunning);
    EXPECT_TRUE(runningAfterOtherClosed);
    EXPECT_FALSE(main->Visible());
}

TEST_F(ApplicationTest, ShowExceptionIsOneErrorBoxCaptionedWithTheTitle) {
    guitest::MessageBoxRecorder boxes;
    TApplication app;
    app.ShowException(Exception("Class not registered"));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, "Class not registered");
    EXPECT_EQ(boxes.boxes()[0].caption, guitest::ProgramName());
    EXPECT_EQ(boxes.boxes()[0].type, MB_OK | MB_ICONERROR);
}

TEST_F(ApplicationTest, ProgramEndDestroysTheFormsBeforeClosingCom) {
    for (const bool initialize : {true, false}) {
        SCOPED_TRACE(initialize);
        ASSERT_FALSE(ComOpen());
        // Empty means the probe was never destroyed, which is a different failure from false,
        // destroyed with COM closed. It lives outside the block because the probe writes to it
        // while `app` is being torn down.
        std::optional<bool> comOpenAtFormEnd;
        {
            TApplication app;
            if (initialize)
                app.Initialize();
            TPlainForm* form = nullptr;
            app.CreateForm(form);
            // Owned by the form, so it is destroyed with it and needs no delete here.
            new TComProbe(form, comOpenAtFormEnd);
        }
        ASSERT_TRUE(comOpenAtFormEnd.has_value());
        EXPECT_EQ(*comOpenAtFormEnd, initialize);
        EXPECT_FALSE(ComOpen());
    }
}

TEST_F(ApplicationTest, ComOpenedBeforeTheApplicationIsLeftOpen) {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    {
        TApplication app;
        app.Initialize();  // nested: S_FALSE, balanced at program end
    }
    // Initialize's nested call was balanced when `app` ended, so the outer CoInitialize still
    // holds. The CoUninitialize below balances that one; other tests require COM to be closed when
    // they start.
    EXPECT_TRUE(ComOpen());
    CoUninitialize();
}

}  // namespace
