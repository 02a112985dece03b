/*
 * Checks the formatting, system message, debug break and message box calls against fixed
 * expectations. The message tests read their texts through SystemText, which also checks how the
 * allocated buffer is handed over and released. Added message texts and the installed presenter
 * outlive a single call and are shared by the whole program. The tests therefore use status values
 * of their own and put the previous presenter back, on which the last test relies. The debug break
 * is also tried in a traced child process, so that a fatal signal would end the child and not the
 * test run.
 */
#include "platform/win/WinUser.h"

#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The size includes the terminator and the return value counts what was written, not what the full
// text needs: size 6 leaves room for "abc-4" and returns 5.
TEST(wsprintfA, CutsAtTheBufferSizeAndStaysTerminated) {
    struct Case {
        int size;
        const char* expected;
        int written;
    };
    // "%s-%d" with "abc", 42 gives "abc-42" (6 characters).
    const Case cases[] = {
        {32, "abc-42", 6}, {7, "abc-42", 6}, {6, "abc-4", 5}, {4, "abc", 3}, {1, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[40];
        // The buffer is larger than the largest size tested, so buffer[c.size] is a valid byte and
        // still holds the filler unless the call wrote too far.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(wsprintfA(buffer, c.size, "%s-%d", "abc", 42), c.written);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], '#') << "nothing written past the size";
    }
    char untouched = '#';
    // With size 0 there is no room even for a terminator, so the byte must stay as it was.
    EXPECT_EQ(wsprintfA(&untouched, 0, "%s", "abc"), 0);
    EXPECT_EQ(untouched, '#');
}

// Takes the text FormatMessageA allocates; empty when it gives none.
std::string SystemText(HRESULT status, DWORD* length = nullptr) {
    // Starts as a non-null value, so that the check for null below proves that a failing call
    // cleared the pointer. With FORMAT_MESSAGE_ALLOCATE_BUFFER the function expects the address of
    // this pointer in place of a buffer, hence the cast.
    LPSTR text = reinterpret_cast<LPSTR>(0x1);
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, DWORD(status),
                       LANG_USER_DEFAULT, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length)
        *length = n;
    if (n == 0) {
        EXPECT_EQ(text, nullptr);
        return {};
    }
    // Copied before the buffer is released; LocalFree reports success by returning null.
    std::string result(text);
    EXPECT_EQ(LocalFree(text), nullptr);
    return result;
}

TEST(FormatMessageA, EveryStatusHasATextEndingInALineBreak) {
    struct Case {
        HRESULT status;
        const char* says;
    };
    const Case cases[] = {
        {S_OK, "success"},
        {S_FALSE, "completed"},
        {E_NOTIMPL, "not implemented"},
        {E_NOINTERFACE, "interface"},
        {E_POINTER, "pointer"},
        {E_FAIL, "failed"},
        {E_UNEXPECTED, "unexpected"},
        {E_OUTOFMEMORY, "memory"},
        {E_INVALIDARG, "argument"},
        {REGDB_E_CLASSNOTREG, "class is not registered"},
        {CLASS_E_NOAGGREGATION, "another object"},
        {CO_E_NOTINITIALIZED, "CoInitialize"},
        {MK_E_UNAVAILABLE, "running"},
        {CONNECT_E_NOCONNECTION, "connection"},
        {DISP_E_MEMBERNOTFOUND, "member"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        DWORD length = 0;
        const std::string text = SystemText(c.status, &length);
        EXPECT_EQ(length, text.size());
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        // Requires at least one character before the line break. It has to stop the test, because
        // size() - 2 would wrap around on a shorter text.
        ASSERT_GE(text.size(), 3u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        EXPECT_EQ(text.find('\r'), text.size() - 2) << "one line";
    }
}

TEST(FormatMessageA, UnknownStatusOrUnofferedFlagsGiveNothing) {
    // A value other than 0, so that the 0 expected below must have been written by the call.
    DWORD length = 99;
    EXPECT_EQ(SystemText(MakeStatus(0x80041234), &length), "");
    EXPECT_EQ(length, 0u);
    LPSTR text = nullptr;
    // E_FAIL does have a text, so the 0 comes from the missing allocate flag.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, DWORD(E_FAIL), 0,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(LocalFree(nullptr), nullptr);
}

TEST(AddSystemMessages, AddsTextsOnceAndNeverExpandsInserts) {
    // Values no other test here uses, because a text once added stays.
    constexpr HRESULT kOwn = MakeStatus(0x80049901);
    constexpr HRESULT kOther = MakeStatus(0x80049902);
    const win::SystemMessage first[] = {{kOwn, "Voice %1 is not available."}, {kOther, nullptr}};
    const win::SystemMessage reworded[] = {{kOwn, "Something else."}, {E_FAIL, "Reworded."}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Adding and reading overlap between the threads, and repeated adding must leave a
            // single text. %1 has to come back literally, as SystemText passes no arguments to
            // insert.
            for (int i = 0; i < 200; ++i) {
                win::AddSystemMessages(first);
                EXPECT_EQ(SystemText(kOwn), "Voice %1 is not available.\r\n");
            }
        });
    for (auto& t : threads)
        t.join();
    win::AddSystemMessages(reworded);
    EXPECT_EQ(SystemText(kOwn), "Voice %1 is not available.\r\n") << "the first text stays";
    // A built-in text cannot be replaced either.
    EXPECT_EQ(SystemText(E_FAIL), "The operation failed.\r\n");
    EXPECT_EQ(SystemText(kOther), "") << "an entry without text adds nothing";
}

// Runs DebugBreak in a child that this process traces, handing every signal back to it as
// strace does; returns the child's wait status.
int DebugBreakUnderATracerThatPassesSignals() {
    const pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);  // lets the parent see the child traced before the break
        DebugBreak();
        // Leaves without the exit handlers and buffered output the child inherited from the test
        // program.
        _exit(0);
    }
    int status = 0;
    for (bool started = false; waitpid(child, &status, 0) == child && WIFSTOPPED(status); started = true) {
        const int signal = WSTOPSIG(status);
        // The first SIGSTOP is the child's own and is dropped, since delivering it would stop the
        // child again. Every later signal is passed on, so one with a fatal default action ends
        // the child unless it is handled there. The loop ends when the child has exited or been
        // killed.
        const std::intptr_t handBack = started || signal != SIGSTOP ? signal : 0;
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(handBack));
    }
    return status;
}

TEST(DebugBreak, NeverEndsTheProgram) {
    DebugBreak();  // no tracer
    const int status = DebugBreakUnderATracerThatPassesSignals();
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

TEST(MessageBoxA, ScriptedPresenterAnswersInsteadOfTheBox) {
    std::string seen;
    // The presenter refers to the local `seen`, so it has to be replaced before this test returns.
    auto previous = win::SetMessageBoxPresenter([&](LPCSTR text, LPCSTR caption, UINT type) {
        seen = std::string(caption) + "|" + text + "|" + std::to_string(type);
        return IDNO;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "report", "HRCHECK: ", MB_YESNOCANCEL | MB_ICONQUESTION | MB_TASKMODAL),
              IDNO);
    // The type arrives unchanged: 3 + 32 + 8192 = 8227 for the three flags.
    EXPECT_EQ(seen, "HRCHECK: |report|8227");
    // Puts the earlier presenter back. The call returns the one it replaces, and a non-empty
    // result shows that the scripted one was still installed.
    EXPECT_TRUE(win::SetMessageBoxPresenter(std::move(previous)));
}

// This program has no window library, so no presenter is installed.
TEST(MessageBoxA, WithoutAPresenterAnswersAsEscapeWould) {
    struct Case {
        UINT type;
        int answer;
    };
    // The answer depends on the buttons offered: Cancel where there is one, OK when it is the only
    // button, and No for Yes/No.
    for (const Case& c : {Case{MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL}, Case{MB_OK | MB_ICONERROR, IDOK},
                          Case{MB_YESNO, IDNO}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(nullptr, "\xA4\xA4\xA4\xE5 text\r\n", "caption", c.type), c.answer);
        // The \r of the text is dropped and a line break of the call's own follows, hence two at
        // the end.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "caption: 中文 text\n\n") << "decoded from Big5";
    }
}

}  // namespace
