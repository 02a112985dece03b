/*
 * Stands in for the speech service's voice class, recording calls as text and answering them as a
 * script says. Constructing RecordingVoiceClass registers a factory for CLSID_SpVoice; the factory
 * makes voices, a voice hands out token collections, and a collection hands out tokens. They all
 * hold the same Shared state, where the script, the log and the newest voice's event source live.
 * Tests read the log back, or send events to the client with Fire.
 */
#include "tests/speech/RecordingVoice.h"

#include "platform/com/Com.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Variant.h"
#include "platform/speechsvc/SpeechLib.h"

#include <mutex>

using namespace Speechlib_tlb;

namespace fixture {

// Joins a surrogate pair into one code point before encoding. For D840 DC00 that is 0x10000 +
// (0x40 << 10) + 0 = 0x20000, written as F0 A0 80 80. A high surrogate that ends the text has no
// partner and is encoded by itself in three bytes.
std::string Utf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {
// Keeps a null string apart from an empty one in the log: null against a pair of quotes. The
// length comes from the BSTR itself, so an embedded zero does not cut the text.
std::string Quoted(BSTR text) { return text ? "\"" + Utf8({text, SysStringLen(text)}) + "\"" : "null"; }
}  // namespace

// Held by shared_ptr from the registered class and each object made through it, so a voice the
// client still holds can go on logging after the RecordingVoiceClass is gone. The mutex guards the
// log, the voice count and the events pointer. The script is filled in before registration and
// only read by the objects here, partly outside the lock.
struct RecordingVoiceClass::Shared {
    VoiceScript script;
    mutable std::mutex mutex;
    std::vector<std::string> log;
    int voicesCreated = 0;
    int advised = 0;
    com::ConnectionPoint* events = nullptr;  // of the newest voice; that voice holds it

    // Records the call and gives the status the script sets for it.
    HRESULT Call(const std::string& name, const std::string& entry) {
        std::lock_guard lock(mutex);
        log.push_back(entry);
        // The status is looked up by the bare name while the log has the arguments too:
        // put_Rate(-1) is logged in full, but its status is found under put_Rate. A call scripted
        // to fail is logged like any other.
        const auto it = script.statuses.find(name);
        return it == script.statuses.end() ? S_OK : it->second;
    }
};

namespace {

using Shared = RecordingVoiceClass::Shared;

template <class Impl, class... I> struct Recorded : com::ComObject<Impl, I...> {
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override { return E_NOTIMPL; }
};

// A token is just a position in the script's descriptions, counted from 0; the log shows it as
// token0, token1 and so on.
class Token final : public Recorded<Token, ISpeechObjectToken> {
public:
    Token(std::shared_ptr<Shared> shared, int index) : shared_(std::move(shared)), index_(index) {}
    int Index() const { return index_; }

    HRESULT get_Id(BSTR*) override { return E_NOTIMPL; }
    HRESULT GetDescription(LONG locale, BSTR* description) override {
        const HRESULT status =
            shared_->Call("GetDescription", "GetDescription(token" + std::to_string(index_) + "," +
                                                std::to_string(locale) + ")");
        if (FAILED(status))
            return status;
        // An entry without a text yields a null string together with a success status, which a
        // client has to cope with separately from a failed call.
        const auto& text = shared_->script.descriptions.at(index_);
        *description = text ? SysAllocStringLen(text->data(), UINT(text->size())) : nullptr;
        return status;
    }

private:
    std::shared_ptr<Shared> shared_;
    int index_;
};

class Tokens final : public Recorded<Tokens, ISpeechObjectTokens> {
public:
    explicit Tokens(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    HRESULT get_Count(LONG* count) override {
        const HRESULT status = shared_->Call("get_Count", "get_Count");
        if (SUCCEEDED(status))
            *count = LONG(shared_->script.descriptions.size());
        return status;
    }
    HRESULT Item(LONG index, ISpeechObjectToken** token) override {
        const HRESULT status = shared_->Call("Item", "Item(" + std::to_string(index) + ")");
        if (FAILED(status))
            return status;
        // The range check comes after the call is logged, so a request past the end is visible in
        // the log even though it fails.
        if (index < 0 || std::size_t(index) >= shared_->script.descriptions.size())
            return E_INVALIDARG;
        *token = new Token(shared_, index);
        return status;
    }

private:
    std::shared_ptr<Shared> shared_;
};

class Voice final : public Recorded<Voice, ISpeechVoice, IConnectionPointContainer> {
public:
    explicit Voice(std::shared_ptr<Shared> shared)
        : shared_(std::move(shared)), events_(com::ConnectionPoint::Create(DIID__ISpeechVoiceEvents)) {
        std::lock_guard lock(shared_->mutex);
        ++shared_->voicesCreated;
        // A later voice takes over this pointer, so Fire reaches the client of the newest voice
        // only.
        shared_->events = events_.get();
    }
    ~Voice() override {
        {
            std::lock_guard lock(shared_->mutex);
            // If voice A is followed by voice B, the pointer belongs to B, and destroying A must
            // leave it alone. Clearing it for its own voice keeps Fire from using a dead
            // connection point.
            if (shared_->events == events_.get())
                shared_->events = nullptr;
        }
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        // Logged only when scripted, so that ordinary sequences stay readable.
        if (riid == ISpeechVoice::iid && shared_->script.statuses.contains("QueryInterface(ISpeechVoice)")) {
            const HRESULT status =
                shared_->Call("QueryInterface(ISpeechVoice)", "QueryInterface(ISpeechVoice)");
            // Only a scripted failure ends the query here; a scripted success is logged and goes
            // on to the ordinary lookup.
            if (FAILED(status)) {
                *object = nullptr;
                return status;
            }
        }
        // With offerEvents off, the voice looks to its client like one that has no events at all.
        if (riid == IConnectionPointContainer::iid && !shared_->script.offerEvents) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, object);
    }

    HRESULT get_Voice(ISpeechObjectToken**) override { return E_NOTIMPL; }
    HRESULT putref_Voice(ISpeechObjectToken* voice) override {
        // The cast relies on the argument being null or a token made by Tokens::Item in this file;
        // an object of another class must not be passed.
        const auto* token = static_cast<Token*>(voice);
        return shared_->Call("putref_Voice", "putref_Voice(" +
                                                 (token ? "token" + std::to_string(token->Index()) : "null") +
                                                 ")");
    }
    HRESULT get_Rate(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Rate(LONG rate) override {
        return shared_->Call("put_Rate", "put_Rate(" + std::to_string(rate) + ")");
    }
    HRESULT get_Volume(LONG*) override { return E_NOTIMPL; }
    HRESULT put_Volume(LONG volume) override {
        return shared_->Call("put_Volume", "put_Volume(" + std::to_string(volume) + ")");
    }
    HRESULT Speak(BSTR text, SpeechVoiceSpeakFlags flags, LONG* streamNumber) override {
        const HRESULT status =
            shared_->Call("Speak", "Speak(" + Quoted(text) + "," + std::to_string(flags) + ")");
        if (SUCCEEDED(status))
            *streamNumber = 1;
        return status;
    }
    HRESULT WaitUntilDone(LONG, VARIANT_BOOL*) override { return E_NOTIMPL; }
    // The two filters are logged but not applied: the collection offers each description in the
    // script whatever was asked for.
    HRESULT GetVoices(BSTR required, BSTR optional, ISpeechObjectTokens** tokens) override {
        const HRESULT status =
            shared_->Call("GetVoices", "GetVoices(" + Quoted(required) + "," + Quoted(optional) + ")");
        if (FAILED(status))
            return status;
        *tokens = new Tokens(shared_);
        return status;
    }

    // The temporary copy takes a reference of its own and Detach gives it up without releasing it,
    // so the caller receives a reference it has to release.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        *point = nullptr;
        if (riid != DIID__ISpeechVoiceEvents)
            return CONNECT_E_NOCONNECTION;
        *point = com::Ref(events_).Detach();
        return S_OK;
    }

private:
    std::shared_ptr<Shared> shared_;
    com::Ref<com::ConnectionPoint> events_;
};

class Factory final : public com::ComObject<Factory, IClassFactory> {
public:
    explicit Factory(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // A scripted status is returned before a voice exists, so neither the log nor the voice
        // count changes.
        if (const auto it = shared_->script.statuses.find("CreateInstance");
            it != shared_->script.statuses.end())
            return it->second;
        // The temporary reference is dropped at the end of the statement. After a successful query
        // the caller's reference keeps the voice alive; after a failed one the voice is destroyed
        // at once, though it has been counted.
        return com::Ref(new Voice(shared_))->QueryInterface(riid, object);
    }

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace

RecordingVoiceClass::RecordingVoiceClass(VoiceScript script)
    : shared_(std::make_shared<Shared>()), factory_(new Factory(shared_)) {
    // The script must be in place before registration, because from then on the factory can be
    // asked for voices.
    shared_->script = std::move(script);
    CoRegisterClassObject(CLSID_SpVoice, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

RecordingVoiceClass::~RecordingVoiceClass() {
    // Revoking first stops new creations through this registration; then the reference held since
    // construction is given up.
    CoRevokeClassObject(cookie_);
    factory_->Release();
}

std::vector<std::string> RecordingVoiceClass::Log() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->log;
}

void RecordingVoiceClass::ClearLog() {
    std::lock_guard lock(shared_->mutex);
    // Only the log is emptied; the voice count keeps running, so VoicesCreated covers the whole
    // life of the object.
    shared_->log.clear();
}

int RecordingVoiceClass::VoicesCreated() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->voicesCreated;
}

// Sends an event with integer arguments, given in the order in which the event declares them, to
// the sinks of the newest voice. Without a living voice it does nothing.
void RecordingVoiceClass::Fire(DISPID id, const std::vector<LONG>& args) {
    com::Ref<com::ConnectionPoint> events;
    {
        std::lock_guard lock(shared_->mutex);
        // The shared reference keeps the connection point alive once the lock is released. The
        // lock can't be held while sinks run: one that calls the voice would lock the same
        // non-recursive mutex in Call.
        events = com::Ref<com::ConnectionPoint>::Share(shared_->events);
    }
    if (!events)
        return;
    std::vector<VARIANT> pushed;
    // DISPPARAMS holds positional arguments last first, so the arguments 1, 7 are stored as 7, 1.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        VARIANT v;
        v.vt = VT_I4;
        v.lVal = *it;
        pushed.push_back(v);
    }
    DISPPARAMS params{pushed.data(), nullptr, UINT(pushed.size()), 0};
    events->Fire([&](IDispatch& sink) { sink.Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr); });
}

}  // namespace fixture
