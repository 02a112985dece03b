// The program entry run in-process: start-up failures, and program end without speech.

#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/com/Com.h"
#include "platform/speechsvc/SpeechLib.h"
#include "platform/vcl/Resources.h"
#include "tests/vcl/GuiTestSupport.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace {

// Counts top-level windows being shown.
class ShowCounter : public QObject {
public:
    // A filter on the application object sees the events of every object in its thread. The
    // application must therefore exist before the counter does.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    // Qt sends show events to its native window objects too; taking only widgets that are windows
    // counts each window once and makes the cast valid. Returning false lets the event go on to
    // its receiver.
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow())
            ++shown;
        return false;
    }
};

using guitest::ComOpen;
using guitest::TComProbe;

class ProgramEntryTest : public ::testing::Test {
protected:
    void SetUp() override { app::RegisterResources(); }
    // Puts the real layout back for the next test.
    void TearDown() override { app::RegisterResources(); }

    // Works on a copy, so the registered layout stays as it is. Only the first occurrence of
    // `from` is replaced, and it must occur: otherwise find gives npos and replace throws
    // std::out_of_range. The lengths may differ, as when the 11 characters of "TEdit Edit1" become
    // the 18 of "TNoSuchClass Edit1".
    static std::string RealLayoutWith(const std::string& from, const std::string& to) {
        std::string layout(*vcl::FindResource("TFORM1"));
        layout.replace(layout.find(from), from.size(), to);
        return layout;
    }
};

TEST_F(ProgramEntryTest, StartUpErrorsGiveOneBoxExitZeroAndNoWindow) {
    RegisterClass("TThrowsNonException", [](TComponent*) -> TComponent* { throw 7; });
    struct Case {
        const char* why;
        std::string layout;
        std::string text;
    };
    // Both layouts are made before the loop registers the first one. Made inside the loop, the
    // second would start from the already altered layout, where "TEdit Edit1" is no longer found.
    const Case cases[] = {
        {"unknown class", RealLayoutWith("TEdit Edit1", "TNoSuchClass Edit1"),
         "unknown class \"TNoSuchClass\""},
        {"error of another kind", RealLayoutWith("TEdit Edit1", "TThrowsNonException Edit1"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        vcl::RegisterResource("TFORM1", c.layout);
        guitest::MessageBoxRecorder boxes;
        ShowCounter windows;
        EXPECT_EQ(app::ProgramEntry(), 0);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        if (c.text.empty())
            EXPECT_EQ(boxes.boxes()[0].text, "");
        else
            EXPECT_NE(boxes.boxes()[0].text.find(c.text), std::string::npos) << boxes.boxes()[0].text;
        EXPECT_EQ(boxes.boxes()[0].caption, guitest::ProgramName());
        EXPECT_EQ(boxes.boxes()[0].type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(windows.shown, 0);
        EXPECT_EQ(Form1, nullptr);
        EXPECT_FALSE(ComOpen());
    }
}

TEST_F(ProgramEntryTest, ClosingWithoutSpeakingCreatesNoVoiceAndEndsWindowBeforeCom) {
    const ULONG voicesBefore = com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice);
    guitest::MessageBoxRecorder boxes;
    ShowCounter windows;
    // Left empty until the probe reports, so a probe that never ran can be told from one that
    // found COM already closed.
    std::optional<bool> comOpenAtWindowEnd;
    // Form1 exists only while ProgramEntry runs, so the probe can be attached to it only from
    // inside the event loop.
    guitest::InEventLoop({[&] {
        new TComProbe(Form1, comOpenAtWindowEnd);
        Form1->Close();
    }});
    EXPECT_EQ(app::ProgramEntry(), 0);
    EXPECT_EQ(windows.shown, 1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(com::CreatedInstanceCount(Speechlib_tlb::CLSID_SpVoice), voicesBefore);
    ASSERT_TRUE(comOpenAtWindowEnd.has_value());
    EXPECT_TRUE(*comOpenAtWindowEnd);
    EXPECT_FALSE(ComOpen());
}

}  // namespace
