/*
 * Exercises the real message box behind MessageBoxA: its look, its answers, its modality and the
 * decoding of its texts. Every test goes through Show, which blocks in MessageBoxA while a timer
 * finds the open box and passes it to the test's callback. The callback inspects the box and must
 * also answer it, or Show does not return. One TApplication serves the whole suite.
 */
#include "platform/vcl/Forms.h"
#include "platform/win/WinUser.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The application object puts the window library's box behind MessageBoxA.
class RealBox : public testing::Test {
protected:
    static void SetUpTestSuite() { application_ = new TApplication; }
    static void TearDownTestSuite() {
        delete application_;
        application_ = nullptr;
    }

    // Shows a box and, once it is the active modal widget, hands it to `answer`.
    static int Show(LPCSTR text, LPCSTR caption, UINT type, const std::function<void(QMessageBox&)>& answer) {
        // MessageBoxA returns only once the box is answered, so the box has to be reached from its
        // own event loop. The timer fires there and tries again until the box is the active modal
        // widget.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Stopped before the callback, because a callback may itself run the event loop,
                // as clickOther does with qWait, and would then be entered a second time.
                poll.stop();
                answer(*box);
            }
        });
        poll.start();
        return MessageBoxA(nullptr, text, caption, type);
    }

private:
    static inline TApplication* application_ = nullptr;
};

TEST_F(RealBox, QuestionBoxAnswersYesNoAndCancel) {
    constexpr UINT kQuestion = MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL;
    struct Case {
        const char* name;
        std::function<void(QMessageBox&)> act;
        int answer;
    };
    auto click = [](QMessageBox::StandardButton b) {
        return [b](QMessageBox& box) { box.button(b)->click(); };
    };
    // Escape and the window's close box both count as Cancel, never as No.
    const Case cases[] = {
        {"Yes", click(QMessageBox::Yes), IDYES},
        {"No", click(QMessageBox::No), IDNO},
        {"Cancel", click(QMessageBox::Cancel), IDCANCEL},
        {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }, IDCANCEL},
        {"close box", [](QMessageBox& box) { box.close(); }, IDCANCEL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shows that the callback really ran; without it, expectations that were never reached
        // would pass unnoticed.
        bool checked = false;
        const int answer = Show(
            "'x': The class is not registered.\r\n @ speech/Binding.cpp/42", "HRCHECK: ", kQuestion,
            [&](QMessageBox& box) {
                EXPECT_EQ(box.windowTitle(), "HRCHECK: ");
                // The CR LF of the caller's text arrives in the box as a plain newline.
                EXPECT_EQ(box.text(), "'x': The class is not registered.\n @ speech/Binding.cpp/42");
                EXPECT_EQ(box.icon(), QMessageBox::Question);
                EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
                checked = true;
                // Comes last because it closes the box that the checks above read.
                c.act(box);
            });
        EXPECT_TRUE(checked);
        EXPECT_EQ(answer, c.answer);
    }
}

// With OK as the only button, Escape has no Cancel to choose and gives IDOK.
TEST_F(RealBox, ErrorBoxHasOneOkButtonThatEscapeAnswers) {
    const int answer = Show("failed", "fayin", MB_OK | MB_ICONERROR, [](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        QTest::keyClick(&box, Qt::Key_Escape);
    });
    EXPECT_EQ(answer, IDOK);
}

TEST_F(RealBox, OtherWindowsTakeNoInputWhileTheBoxIsOpen) {
    QPushButton other(QStringLiteral("other window"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    int clicks = 0;
    QObject::connect(&other, &QPushButton::clicked, &other, [&] { ++clicks; });
    // Through the window, as the window system delivers it: that is where modality applies.
    auto clickOther = [&] {
        QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, other.rect().center());
        QTest::qWait(QApplication::doubleClickInterval() + 10);  // two clicks, not a double click
    };
    Show("report", "HRCHECK: ", MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL, [&](QMessageBox& box) {
        clickOther();
        box.button(QMessageBox::No)->click();
    });
    EXPECT_EQ(clicks, 0);
    // The same click must work now; otherwise the zero above could just mean that the click missed
    // the button.
    clickOther();
    EXPECT_EQ(clicks, 1) << "the window takes input again once the box is answered";
}

TEST_F(RealBox, TextAndCaptionAreReadInTheAnsiCodePage) {
    // Big5 for 中文 (code page 950, this test's setting).
    const char text[] = "\xA4\xA4\xA4\xE5 Microsoft";
    QString shownText, shownCaption;
    // The same bytes serve as text and caption, so both must be decoded alike.
    Show(text, text, MB_OK, [&](QMessageBox& box) {
        shownText = box.text();
        shownCaption = box.windowTitle();
        box.button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(shownText, QString::fromUtf8("中文 Microsoft"));
    EXPECT_EQ(shownCaption, shownText);
}

}  // namespace
