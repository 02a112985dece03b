#pragma once
// What the speech service tests share: voice objects made through the class registry,
// owning handles, WAV files read back, the helper process, an event sink.

#include "platform/com/Com.h"
#include "platform/com/Ref.h"
#include "platform/speechsvc/SpeechLib.h"
#include "tests/support/Setting.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wav.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace fixture {

using Speechlib_tlb::ISpeechObjectToken;
using Speechlib_tlb::ISpeechObjectTokens;
using Speechlib_tlb::ISpeechVoice;

using com::Ref;

// The voice events, served as a plain IDispatch under the event interface's id.
struct IVoiceEvents : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = Speechlib_tlb::DIID__ISpeechVoiceEvents;
};

// An owned BSTR.
class Text {
public:
    explicit Text(std::u16string_view text);
    Text() = default;
    ~Text();
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
    BSTR get() const { return b_; }
    BSTR* Out();  // frees what it holds; for a call that returns a new string
    std::u16string Str() const;

private:
    BSTR b_ = nullptr;
};

// The system text of a status, without its closing line break; empty when it has none. The
// service's own reader, so that a test sees what the service logs.
std::string SystemText(HRESULT status);

// A voice object made through CoCreateInstance, with the current FAYIN_* settings.
HRESULT CreateVoice(Ref<ISpeechVoice>& voice);
// Makes the voice with this description the voice in force; false if there is none.
bool SelectVoice(ISpeechVoice& voice, std::u16string_view description);

using testsupport::ReadWav;
using testsupport::Wav;

// The fayin-synth processes this process started, by their pids.
std::vector<pid_t> HelperPids();

using testsupport::TempDir;

// Records the (dispatch id, stream number) of every event it gets.
class EventLog {
public:
    EventLog();
    ~EventLog();
    // Connects to `voice`'s event point; false if it has none.
    bool Advise(ISpeechVoice& voice);
    bool Advise(IConnectionPoint& point);
    void Unadvise();
    std::vector<std::pair<DISPID, LONG>> Events() const;
    // The stream position (bytes of sound produced) of each request's end event, by stream.
    std::map<LONG, LONGLONG> Ends() const;

private:
    struct Sink;
    Sink* sink_;
    Ref<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

// CoInitialize around each test and the service registered.
class ServiceTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace fixture
