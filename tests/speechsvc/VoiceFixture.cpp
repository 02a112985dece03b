/*
 * Creates voice objects through COM, finds the helper processes and records voice events for the
 * speech tests. SetUp initializes COM and registers the service, and CreateVoice relies on both.
 * An EventLog hands its sink to a connection point; events arrive in Invoke, and the two readers
 * copy the records under the mutex that Invoke holds, so a test can read while events still come
 * in.
 */
#include "VoiceFixture.h"

#include "platform/com/ConnectionPoint.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <unistd.h>

namespace fixture {

Text::Text(std::u16string_view text) : b_(SysAllocStringLen(text.data(), UINT(text.size()))) {}
Text::~Text() { SysFreeString(b_); }
// The member is null before its address goes out, so a call that fails without writing leaves
// nothing for the destructor to free twice.
BSTR* Text::Out() {
    SysFreeString(std::exchange(b_, nullptr));
    return &b_;
}
// The length comes from the BSTR itself, so a NUL inside the text does not cut it short; a null
// string reads as empty.
std::u16string Text::Str() const { return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string(); }

std::string SystemText(HRESULT status) { return speechsvc::StatusText(status); }

HRESULT CreateVoice(Ref<ISpeechVoice>& voice) {
    return CoCreateInstance(Speechlib_tlb::CLSID_SpVoice, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            ISpeechVoice::iid, reinterpret_cast<LPVOID*>(voice.Out()));
}

bool SelectVoice(ISpeechVoice& voice, std::u16string_view description) {
    Ref<ISpeechObjectTokens> tokens;
    if (FAILED(voice.GetVoices(nullptr, nullptr, tokens.Out())))
        return false;
    // Stays 0 if get_Count fails, and the search then ends in false.
    LONG count = 0;
    tokens->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
        Ref<ISpeechObjectToken> token;
        Text text;
        if (SUCCEEDED(tokens->Item(i, token.Out())) && SUCCEEDED(token->GetDescription(0, text.Out())) &&
            text.Str() == description)
            return SUCCEEDED(voice.putref_Voice(token.get()));
    }
    return false;
}

std::vector<pid_t> HelperPids() {
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process that ended since the directory was listed gives an empty line, which the check
        // for the closing parenthesis drops.
        std::getline(stat, line);
        // pid (comm) state ppid ...
        const auto close = line.rfind(')');
        if (close == std::string::npos || line.find("(fayin-synth)") == std::string::npos)
            continue;
        // Skips the parenthesis and the space after it: "12 (fayin-synth) S 7" leaves "S 7", state
        // and parent.
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t parent;
        rest >> state >> parent;
        // State Z is a child that has ended but has not been waited for; it does not count as
        // running.
        if (parent == getpid() && state != 'Z')
            pids.push_back(pid_t(std::stol(name)));
    }
    return pids;
}

struct EventLog::Sink final : com::ComObject<Sink, IVoiceEvents> {
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*) override {
        LONG stream = -1;
        // Arguments come last first: StreamNumber is the last of two.
        if (params && params->cArgs == 2 && params->rgvarg[1].vt == VT_I4)
            stream = params->rgvarg[1].lVal;
        std::lock_guard lock(mutex);
        events.emplace_back(id, stream);
        if (id == Speechlib_tlb::DISPID_SVEStreamEnd && params->rgvarg[0].vt == VT_I8)
            ends[stream] = params->rgvarg[0].llVal;
        return S_OK;
    }
    mutable std::mutex mutex;
    std::vector<std::pair<DISPID, LONG>> events;
    std::map<LONG, LONGLONG> ends;
};

EventLog::EventLog() : sink_(new Sink) {}
EventLog::~EventLog() {
    // Disconnects before the log gives up its own reference to the sink.
    Unadvise();
    sink_->Release();
}

bool EventLog::Advise(ISpeechVoice& voice) {
    Ref<IConnectionPointContainer> container;
    if (FAILED(voice.QueryInterface(IConnectionPointContainer::iid,
                                    reinterpret_cast<void**>(container.Out()))) ||
        FAILED(container->FindConnectionPoint(Speechlib_tlb::DIID__ISpeechVoiceEvents, point_.Out())))
        return false;
    return SUCCEEDED(point_->Advise(static_cast<IDispatch*>(sink_), &cookie_));
}

bool EventLog::Advise(IConnectionPoint& point) {
    point_ = Ref<IConnectionPoint>::Share(&point);
    return SUCCEEDED(point_->Advise(static_cast<IDispatch*>(sink_), &cookie_));
}

// A cookie of 0 means not connected, so a second call, such as the destructor's after a test's
// own, does nothing.
void EventLog::Unadvise() {
    if (point_ && cookie_)
        point_->Unadvise(cookie_);
    cookie_ = 0;
    point_.Reset();
}

std::vector<std::pair<DISPID, LONG>> EventLog::Events() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->events;
}

std::map<LONG, LONGLONG> EventLog::Ends() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->ends;
}

void ServiceTest::SetUp() {
    // SUCCEEDED also accepts S_FALSE, which CoInitialize returns when the thread is already
    // initialized.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(RegisterSpeechService(), S_OK);
}

void ServiceTest::TearDown() { CoUninitialize(); }

}  // namespace fixture
