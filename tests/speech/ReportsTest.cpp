// The failed-status and assertion reports: their texts, the box, and the three answers.

#include "speech/Reports.h"

#include "platform/vcl/SysUtils.h"
#include "tests/speech/QuestionBoxes.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

using fixture::QuestionBoxes;
using speech::CheckStatus;
using speech::ReportAssertion;

namespace {

// Drives CheckStatus and ReportAssertion with QuestionBoxes answering for the user: its
// constructor takes the scripted answers and Shown() returns the boxes that came up. A success
// status comes straight back, while a failure or an assertion shows its report with the prompt
// appended, and the answer decides between going on and raising an EOleException. The expected
// texts are spelled out in full, so a change to the wording or to the buffer size has to be made
// here too.
constexpr UINT kBoxType = MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL;
const std::string kPrompt = "\nPress [Y]es to terminate, [N]o to continue and [C]ancel to Debug";

TEST(CheckStatus, SuccessIsReturnedUnreported) {
    QuestionBoxes boxes;
    // An HRESULT is a failure when its top bit is set, so 0x7FFFFFFF is the largest value that
    // must still pass without a box.
    for (HRESULT status : {S_OK, S_FALSE, HRESULT(0x7FFFFFFF)})
        EXPECT_EQ(CheckStatus(status, "call()", "f.cpp", 1), status);
    EXPECT_TRUE(boxes.Shown().empty());
}

struct StatusReport {
    HRESULT status;
    const char* expression;
    const char* file;
    int line;
    std::string report;
};

TEST(CheckStatus, ReportTexts) {
    const StatusReport cases[] = {
        // The system text is kept as it is, its closing line break included.
        {E_FAIL, "this->get_Count((long*)&Count)", "speech/SpVoice.cpp", 42,
         "'this->get_Count((long*)&Count)': The operation failed.\r\n @ speech/SpVoice.cpp/42"},
        {REGDB_E_CLASSNOTREG, "x()", "a.cpp", 7, "'x()': The class is not registered.\r\n @ a.cpp/7"},
        // Without a system text: eight upper-case hex digits, then the signed value.
        {HRESULT(0x8004ABCD), "x()", "a.cpp", 7, "(x()) Error: 8004ABCD (-2147177523) @ a.cpp/7"},
        {HRESULT(0xFFFFFFFF), "y", "b.h", 0, "(y) Error: FFFFFFFF (-1) @ b.h/0"},
        {HRESULT(0x8004ABCD), "x()", nullptr, 3, "(x()) Error: 8004ABCD (-2147177523) @ /3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // A fresh set of boxes for each case keeps the count below at one.
        QuestionBoxes boxes({IDNO});
        EXPECT_EQ(CheckStatus(c.status, c.expression, c.file, c.line), c.status);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, c.report + kPrompt);
        EXPECT_EQ(boxes.Shown()[0].caption, "HRCHECK: ");
        EXPECT_EQ(boxes.Shown()[0].type, kBoxType);
    }
}

TEST(ReportAssertion, ReportText) {
    QuestionBoxes boxes({IDNO});
    ReportAssertion("intf != 0", "speech/ComInterface.h", 55);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "intf != 0 @ speech/ComInterface.h/55" + kPrompt);
    EXPECT_EQ(boxes.Shown()[0].caption, "_ASSERTE: ");
    EXPECT_EQ(boxes.Shown()[0].type, kBoxType);
}

// Yes raises with the report's fields; No and Cancel (no debugger attached here) go on.
TEST(Reports, Answers) {
    struct Case {
        const char* name;
        std::function<void()> report;
        std::string message;
        HRESULT code;
    };
    // The two reports differ once raised: a status keeps its box text without the prompt and its
    // own code, while an assertion changes " @ " to " failed - " and carries E_FAIL, having no
    // status of its own.
    const Case cases[] = {
        {"status", [] { CheckStatus(E_POINTER, "p()", "speech/X.cpp", 9); },
         "'p()': A required pointer is missing.\r\n @ speech/X.cpp/9", E_POINTER},
        {"assertion", [] { ReportAssertion("intf != 0", "speech/X.h", 12); },
         "intf != 0 failed - speech/X.h/12", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int answer : {IDNO, IDCANCEL}) {
            QuestionBoxes boxes({answer});
            EXPECT_NO_THROW(c.report());
            EXPECT_EQ(boxes.Shown().size(), 1u);
        }
        QuestionBoxes boxes({IDYES});
        try {
            c.report();
            ADD_FAILURE() << "Yes did not raise";
        } catch (const EOleException& e) {
            EXPECT_EQ(std::string(e.Message().c_str()), c.message);
            EXPECT_EQ(e.ErrorCode(), c.code);
            // Source holds the file without the line number. Wrapping the literal in std::string
            // makes this compare characters, where two const char pointers would compare
            // addresses.
            EXPECT_EQ(e.Source().view(), c.name == std::string("status") ? "speech/X.cpp" : "speech/X.h");
            EXPECT_TRUE(e.HelpFile().IsEmpty());
            EXPECT_EQ(e.HelpContext(), 0);
        }
    }
}

// Each text lives in 520 bytes: a longer one is cut at 519 characters, never written past.
TEST(Reports, LongTextsAreCut) {
    const std::string longText(2000, 'x');
    const std::string longFile(2000, 'f');
    QuestionBoxes boxes;
    CheckStatus(HRESULT(0x8004ABCD), longText.c_str(), "a.cpp", 1);
    CheckStatus(HRESULT(0x8004ABCD), "x", longFile.c_str(), 1);
    ReportAssertion(longText.c_str(), longFile.c_str(), 1);
    ASSERT_EQ(boxes.Shown().size(), 3u);
    for (const auto& box : boxes.Shown())
        EXPECT_EQ(box.text.size(), 519u);
    // The opening bracket and 518 of the 2000 characters fill the 519, so the error number, the
    // file and even the prompt are cut off.
    EXPECT_EQ(boxes.Shown()[0].text, "(" + longText.substr(0, 518));
    // The copied file name is cut first, so the line number is lost with it.
    EXPECT_EQ(boxes.Shown()[1].text.substr(0, 30), "(x) Error: 8004ABCD (-21471775");

    QuestionBoxes yes({IDYES});
    try {
        ReportAssertion("e", longFile.c_str(), 1);
        ADD_FAILURE() << "Yes did not raise";
    } catch (const EOleException& e) {
        // "e failed - " takes 11 characters, which leaves 508 of the file name in the message.
        // Source is cut on its own and so keeps 519 of them.
        EXPECT_EQ(e.Message().Length(), 519);
        EXPECT_EQ(e.Source().view(), longFile.substr(0, 519));
    }
}

}  // namespace
