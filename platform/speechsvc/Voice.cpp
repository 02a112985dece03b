/*
 * Implements the voice object that takes texts from a client and has them spoken on a worker
 * thread of its own. CreateVoice loads the catalogue once; from then on the voice, its token lists
 * and their tokens share that one unchanging copy. Speak copies the text together with the voice,
 * rate and volume in force into a request, asks the speaker whether it can speak, and only then
 * queues it. Settings are guarded by one mutex, which is released before the speaker is called.
 * Destroying the voice stops the speaker first and then lets go of the thread.
 */
#include "platform/speechsvc/Voice.h"

#include "platform/com/Ref.h"
#include "platform/speechsvc/Catalogue.h"
#include "platform/speechsvc/Paths.h"
#include "platform/speechsvc/Speaker.h"
#include "platform/speechsvc/SpeechLib.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/SynthHelper.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace speechsvc {
namespace {

using namespace Speechlib_tlb;
using Catalogue = std::vector<VoiceEntry>;

// The queue holds a copy of each text, and the helper's frames must hold a whole piece.
static_assert(kMaxSpeakUnits * sizeof(WCHAR) <= synth::kMaxPayload - sizeof(synth::SpeakRequest) - 4096);

// Tokens made here answer this interface, so that a voice object tells them from others'.
struct IVoiceToken : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid{0x5B0E3F61, 0x8A2C, 0x4D7E, {0x9C, 0x41, 0x2F, 0x6A, 0x13, 0xD8, 0x7E, 0x05}};
    virtual std::shared_ptr<const VoiceEntry> Entry() = 0;
    virtual LONG Index() = 0;  // in the catalogue the token came from

protected:
    // Not public, so a token cannot be deleted through this interface; its life ends by reference
    // count.
    ~IVoiceToken() = default;
};

// Any engine without a case here gets the last name, so a new engine needs its own case or its
// tokens' ids will say espeak-ng.
const char* EngineName(synth::Engine engine) {
    return engine == synth::Engine::kFlite   ? "flite"
           : engine == synth::Engine::kPiper ? "piper"
                                             : "espeak-ng";
}

// The helper loads the catalogue's piper models as it starts, so that no press waits for one,
// and the polyphone network when the user installed one.
std::vector<std::string> HelperArguments(const Catalogue& voices) {
    std::vector<std::string> arguments;
    // Looked up once, as the voice is constructed: a network installed later is not in this
    // voice's arguments.
    if (const std::string network = PolyphoneNetworkPath(); access(network.c_str(), R_OK) == 0)
        arguments.insert(arguments.end(), {"--polyphone-net", network});
    // Several voices may share a model, and each model is passed once: entries with models a, b, a
    // give --piper-model a --piper-model b.
    for (const VoiceEntry& voice : voices)
        if (voice.engine == synth::Engine::kPiper &&
            std::find(arguments.begin(), arguments.end(), voice.engineVoice) == arguments.end())
            arguments.insert(arguments.end(), {"--piper-model", voice.engineVoice});
    return arguments;
}

// The caller owns the string it gets. The length is passed explicitly, so the text needs no
// terminator.
HRESULT NewBstr(std::u16string_view text, BSTR* out) {
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), UINT(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

class VoiceToken final : public com::ComObject<VoiceToken, ISpeechObjectToken, IVoiceToken> {
public:
    VoiceToken(std::shared_ptr<const VoiceEntry> entry, LONG index)
        : entry_(std::move(entry)), index_(index) {}

    // Calls by dispatch id are refused here and in the classes below; clients must call the
    // interface methods directly.
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT get_Id(BSTR* id) override {
        return Guarded("name the voice", [&] {
            // The index keeps ids apart when two entries share an engine voice: entry 2, flite
            // with engine voice slt, becomes fayin/2/flite/slt.
            const std::string text = "fayin/" + std::to_string(index_) + "/" + EngineName(entry_->engine) +
                                     "/" + entry_->engineVoice;
            return NewBstr(std::u16string(text.begin(), text.end()), id);
        });
    }
    HRESULT GetDescription(LONG, BSTR* description) override {
        return NewBstr(entry_->description, description);
    }
    std::shared_ptr<const VoiceEntry> Entry() override { return entry_; }
    LONG Index() override { return index_; }

private:
    std::shared_ptr<const VoiceEntry> entry_;
    LONG index_;
};

// The pointer made here refers to one entry but shares ownership of the whole catalogue, so a
// token stays valid after the list and the voice are gone. The index is not checked; Item does
// that before calling.
HRESULT NewToken(const std::shared_ptr<const Catalogue>& voices, LONG index, ISpeechObjectToken** token) {
    *token = new VoiceToken(std::shared_ptr<const VoiceEntry>(voices, &(*voices)[size_t(index)]), index);
    return S_OK;
}

class VoiceTokens final : public com::ComObject<VoiceTokens, ISpeechObjectTokens> {
public:
    explicit VoiceTokens(std::shared_ptr<const Catalogue> voices) : voices_(std::move(voices)) {}

    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT get_Count(LONG* count) override {
        if (!count)
            return E_POINTER;
        *count = LONG(voices_->size());
        return S_OK;
    }
    HRESULT Item(LONG index, ISpeechObjectToken** token) override {
        if (!token)
            return E_POINTER;
        *token = nullptr;
        // Indexes start at 0: with three voices, 2 is the last and 3 gives E_INVALIDARG.
        if (index < 0 || size_t(index) >= voices_->size())
            return E_INVALIDARG;
        return Guarded("list the voices", [&] { return NewToken(voices_, index, token); });
    }

private:
    std::shared_ptr<const Catalogue> voices_;
};

class Voice final : public com::ComObject<Voice, ISpeechVoice, IConnectionPointContainer> {
public:
    // The order of the member declarations matters: the helper's arguments are read from voices_,
    // and the thread copies speaker_, so both must be initialised before their users. The thread
    // holds its own share of the speaker, which lets it outlive this object.
    Voice(std::shared_ptr<const Catalogue> voices, std::string cataloguePath)
        : voices_(std::move(voices)), cataloguePath_(std::move(cataloguePath)),
          speaker_(std::make_shared<Speaker>(
              AudioOutput::FromSetting(Setting("FAYIN_AUDIO")),
              std::make_unique<SynthHelper>(InstalledFile(FAYIN_HELPER_DIR, "fayin-synth"),
                                            HelperArguments(*voices_)))),
          worker_([speaker = speaker_] { speaker->Work(); }) {
        // The first entry is the default, matching voiceIndex_ at 0. With an empty catalogue
        // voice_ stays null, and get_Voice and Speak answer with NoVoice.
        if (!voices_->empty())
            voice_ = std::shared_ptr<const VoiceEntry>(voices_, &voices_->front());
    }

    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

    HRESULT GetVoices(BSTR required, BSTR optional, ISpeechObjectTokens** tokens) override {
        if (!tokens)
            return E_POINTER;
        *tokens = nullptr;
        if (SysStringLen(required) != 0 || SysStringLen(optional) != 0)
            return E_NOTIMPL;  // selecting voices by attribute is not offered
        return Guarded("list the voices", [&] {
            *tokens = new VoiceTokens(voices_);
            return S_OK;
        });
    }

    // Each call makes a new token, so clients cannot compare pointers to learn whether the voice
    // has changed.
    HRESULT get_Voice(ISpeechObjectToken** voice) override {
        if (!voice)
            return E_POINTER;
        *voice = nullptr;
        return Guarded("tell the voice in force", [&] {
            std::lock_guard lock(mutex_);
            if (!voice_)
                return NoVoice();
            *voice = new VoiceToken(voice_, voiceIndex_);
            return S_OK;
        });
    }

    // A token from another voice object is accepted too: its entry keeps its own catalogue alive.
    // Null and foreign tokens give E_INVALIDARG.
    HRESULT putref_Voice(ISpeechObjectToken* voice) override {
        return Guarded("change the voice", [&] {
            com::Ref<IVoiceToken> ours;
            if (!voice || FAILED(voice->QueryInterface(IVoiceToken::iid, ours.OutVoid())))
                return E_INVALIDARG;
            auto entry = ours->Entry();
            const LONG index = ours->Index();
            // Entry and index change under one lock, so get_Voice cannot pair one voice with
            // another's index.
            std::lock_guard lock(mutex_);
            voice_ = std::move(entry);
            voiceIndex_ = index;
            return S_OK;
        });
    }

    // A new rate or volume applies to texts queued afterwards; those already queued keep the
    // values copied into their requests.
    HRESULT get_Rate(LONG* rate) override { return Get(rate_, rate); }
    HRESULT put_Rate(LONG rate) override { return Put(rate_, rate, -10, 10); }
    HRESULT get_Volume(LONG* volume) override { return Get(volume_, volume); }
    HRESULT put_Volume(LONG volume) override { return Put(volume_, volume, 0, 100); }

    HRESULT Speak(BSTR text, SpeechVoiceSpeakFlags flags, LONG* streamNumber) override {
        if (streamNumber)
            *streamNumber = 0;
        // SVSFIsNotXML is accepted but changes nothing, since text is not parsed here. Any other
        // bit, such as SVSFIsXML, refuses the call before anything is queued.
        constexpr LONG kOffered = SVSFlagsAsync | SVSFPurgeBeforeSpeak | SVSFIsNotXML;
        if (flags & ~kOffered)
            return E_INVALIDARG;
        return Guarded("speak the text", [&] {
            // Counts UTF-16 units, so a character outside the basic plane counts as two. Checked
            // before the text is copied.
            if (SysStringLen(text) > UINT(kMaxSpeakUnits))
                return Fail(E_INVALIDARG, "The text has " + std::to_string(SysStringLen(text)) +
                                              " characters; at most " + std::to_string(kMaxSpeakUnits) +
                                              " are spoken at once.");
            return Queue(text, flags, streamNumber);
        });
    }

    // Running out of time is not an error: the call still returns S_OK, and only *done tells the
    // two outcomes apart. It may be null.
    HRESULT WaitUntilDone(LONG msTimeout, VARIANT_BOOL* done) override {
        return Guarded("wait for the speech", [&] {
            const bool idle = speaker_->WaitIdle(msTimeout);
            if (done)
                *done = idle ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        });
    }

    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (riid != DIID__ISpeechVoiceEvents)
            return CONNECT_E_NOCONNECTION;
        *point = com::Ref<com::ConnectionPoint>::Share(&speaker_->Events()).Detach();
        // The reference detached above now belongs to the caller, who must release it.
        return S_OK;
    }

private:
    friend ComObject;

    HRESULT Queue(BSTR text, SpeechVoiceSpeakFlags flags, LONG* streamNumber) {
        SpeakCall request;
        // A null BSTR is a valid empty string and becomes an empty text. Taking the length from
        // the BSTR keeps any null characters inside it.
        request.text.assign(text ? text : u"", SysStringLen(text));
        {
            // Held only while copying: a synchronous Speak that kept it while waiting would block
            // every reader and setter of the settings until the speech ended.
            std::lock_guard lock(mutex_);
            if (!voice_)
                return NoVoice();
            request.voice = voice_;
            request.rate = rate_;
            request.volume = volume_;
        }
        // Nothing is queued that could not be heard.
        if (const HRESULT status = speaker_->CanSpeak(); FAILED(status))
            return status;
        const LONG stream = speaker_->Queue(std::move(request), flags & SVSFPurgeBeforeSpeak);
        // Without the async flag the call returns only after the wait for this stream, and the
        // caller's stream number is filled in after that too.
        if (!(flags & SVSFlagsAsync))
            speaker_->WaitFinished(stream, -1);
        if (streamNumber)
            *streamNumber = stream;
        return S_OK;
    }

    // Stop must come before the join, which waits for Work to return. A thread cannot join itself,
    // and destroying a std::thread still joinable ends the program, hence the detach; the thread's
    // own share then keeps the speaker alive until Work returns.
    ~Voice() override {
        speaker_->Stop();
        // The last reference may be dropped by an event sink on the worker thread itself.
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }

    static std::string Setting(const char* name) {
        const char* value = std::getenv(name);
        return value ? value : "";
    }

    HRESULT NoVoice() const {
        return Fail(SPERR_NO_VOICE, "The voice catalogue " + cataloguePath_ + " lists none.");
    }

    // Takes the field by reference so that it is read under the lock, not when the call is made.
    HRESULT Get(const LONG& field, LONG* out) {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        *out = field;
        return S_OK;
    }
    // Both bounds are allowed. A value outside them is refused, not clamped: a rate of 11 leaves
    // the old rate in force.
    HRESULT Put(LONG& field, LONG value, LONG low, LONG high) {
        if (value < low || value > high)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        field = value;
        return S_OK;
    }

    const std::shared_ptr<const Catalogue> voices_;
    const std::string cataloguePath_;
    // Guards voice_, voiceIndex_, rate_ and volume_. The catalogue and its path are const and need
    // no lock.
    std::mutex mutex_;
    std::shared_ptr<const VoiceEntry> voice_;
    // Position in the catalogue that voice_ came from, which may be another voice object's.
    LONG voiceIndex_ = 0;
    LONG rate_ = 0;
    LONG volume_ = 100;
    std::shared_ptr<Speaker> speaker_;
    std::thread worker_;
};

}  // namespace

HRESULT CreateVoice(REFIID riid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    return Guarded("create a voice", [&] {
        auto voices = std::make_shared<Catalogue>();
        const std::string path = CataloguePath();
        // Loaded before the voice is made, so a failure here starts no thread.
        if (const HRESULT status = LoadCatalogue(path, *voices); FAILED(status))
            return status;
        // This reference holds the voice during the query. If riid is not supported, dropping it
        // destroys the voice and stops its worker.
        const com::Ref<Voice> voice(new Voice(std::move(voices), path));
        return voice->QueryInterface(riid, object);
    });
}

}  // namespace speechsvc
