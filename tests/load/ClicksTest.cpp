// 1,000 presses queued as fast as the window takes them, alternating the two buttons, against
// the real service writing WAV files: every press is spoken, in order, memory stays flat, and
// the message loop never stalls for long. Figures are printed; the bounds asserted are
// generous, as the speed goals belong to the benchmarks.

#include "app/Program.h"
#include "app/Unit1.h"
#include "platform/speechsvc/SpeechService.h"
#include "speech/Speaking.h"
#include "tests/speechsvc/VoiceFixture.h"
#include "tests/support/Session.h"
#include "tests/vcl/GuiTestSupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the sanitizer's quarantine keeps freed memory resident
#else
constexpr bool kSanitized = false;
#endif

constexpr int kClicks = 1000;

// The longest gap between the ticks of a 5 ms timer while it lives.
class StallMeter {
public:
    StallMeter() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, &timer_,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    qint64 LongestMs() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

TEST(LoadTest, ThousandPressesAreSpokenInOrderWithFlatMemoryAndNoStall) {
    app::RegisterResources();
    speech::RegisterSpeechComponents();
    RegisterSpeechService();
    fixture::TempDir wav;
    fixture::Setting audio("FAYIN_AUDIO", "wav:" + wav.path().string());
    guitest::MessageBoxRecorder boxes(IDNO);
    TApplication application;
    application.Initialize();
    application.CreateForm(Form1);
    ASSERT_NE(Form1, nullptr);
    Form1->Show();
    const auto idle = [] { return session::SpeechIdle(*Form1->SpVoice1); };

    // One request first, so that connecting and the helper's start are not counted.
    session::Press(*Form1->En_Speech_Button);
    ASSERT_TRUE(session::WaitUntil(idle, 30s));
    const auto warmKiB = session::ResidentKiB();

    StallMeter stalls;
    int pressed = 0;
    qint64 longestPressMs = 0;
    QTimer presser;
    presser.setInterval(0);
    QObject::connect(&presser, &QTimer::timeout, &presser, [&] {
        QElapsedTimer press;
        press.start();
        session::Press(pressed % 2 == 0 ? *Form1->En_Speech_Button : *Form1->GB_Speech_Button);
        longestPressMs = std::max(longestPressMs, press.elapsed());
        if (++pressed == kClicks)
            presser.stop();
    });
    QElapsedTimer clock;
    clock.start();
    presser.start();
    ASSERT_TRUE(session::WaitUntil([&] { return pressed == kClicks; }, 120s));
    const auto queuedMs = clock.elapsed();
    const auto queuedKiB = session::ResidentKiB();
    ASSERT_TRUE(session::WaitUntil(idle, 600s)) << "the queue never drained";
    const auto spokenMs = clock.elapsed();
    const auto spokenKiB = session::ResidentKiB();

    std::printf("%d presses queued in %lld ms, spoken in %lld ms; longest press %lld ms, longest stall "
                "%lld ms; resident %lld KiB warm, %lld KiB queued, %lld KiB spoken\n",
                kClicks, static_cast<long long>(queuedMs), static_cast<long long>(spokenMs),
                static_cast<long long>(longestPressMs), static_cast<long long>(stalls.LongestMs()),
                static_cast<long long>(warmKiB), static_cast<long long>(queuedKiB),
                static_cast<long long>(spokenKiB));

    // Nothing refuses a press here (the text is short, the output and the helper are there), so
    // each one is a WAV stream, in press order: flite at 16 kHz, espeak-ng at 22.05 kHz.
    for (const auto& box : boxes.boxes())
        ADD_FAILURE() << "a press was refused: " << box.caption << box.text;
    const auto files = session::WavFiles(wav.path());
    ASSERT_EQ(files.size(), size_t(kClicks) + 1);
    for (size_t i = 1; i < files.size(); ++i) {
        const auto& file = files[i];
        ASSERT_TRUE(file.complete && file.dataBytes > 0) << file.path;
        ASSERT_EQ(file.rate, i % 2 == 1 ? 16000u : 22050u) << file.path << " is out of order";
    }
    EXPECT_LT(stalls.LongestMs(), 1000) << "the message loop stalled";
    if (!kSanitized) {
        EXPECT_LT(spokenKiB - warmKiB, 32 * 1024) << "memory grew with the requests";
    }
}

}  // namespace
