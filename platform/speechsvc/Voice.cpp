#include "platform/speechsvc/Voice.h"

#include "platform/com/ConnectionPoint.h"
#include "platform/speechsvc/AudioOutput.h"
#include "platform/speechsvc/Catalogue.h"
#include "platform/speechsvc/Paths.h"
#include "platform/speechsvc/SpeechLib.h"
#include "platform/speechsvc/SpeechService.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/SynthHelper.h"
#include "platform/speechsvc/TextPieces.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace speechsvc {
namespace {

using namespace Speechlib_tlb;
using Catalogue = std::vector<VoiceEntry>;

// An engine that sends nothing for this long is taken to hang; its helper is replaced.
constexpr int kHelperSilenceMs = 10000;

// Tokens made here answer this interface, so that a voice object tells them from others'.
struct IVoiceToken : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid{0x5B0E3F61, 0x8A2C, 0x4D7E, {0x9C, 0x41, 0x2F, 0x6A, 0x13, 0xD8, 0x7E, 0x05}};
    virtual std::shared_ptr<const VoiceEntry> Entry() = 0;
    virtual LONG Index() = 0;  // in the catalogue the token came from

protected:
    ~IVoiceToken() = default;
};

const char* EngineName(synth::Engine engine) {
    return engine == synth::Engine::kFlite ? "flite" : "espeak-ng";
}

std::uint32_t EngineRate(synth::Engine engine) { return engine == synth::Engine::kFlite ? 16000 : 22050; }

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

    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT get_Id(BSTR* id) override {
        const std::string text =
            "fayin/" + std::to_string(index_) + "/" + EngineName(entry_->engine) + "/" + entry_->engineVoice;
        return NewBstr(std::u16string(text.begin(), text.end()), id);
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
        if (index < 0 || size_t(index) >= voices_->size())
            return E_INVALIDARG;
        return NewToken(voices_, index, token);
    }

private:
    std::shared_ptr<const Catalogue> voices_;
};

struct Request {
    LONG stream;
    std::shared_ptr<const VoiceEntry> voice;
    LONG rate;
    LONG volume;
    std::u16string text;
};

// The queue, the worker's state and what it talks to. Shared by the voice object and its
// worker thread, so that the worker can finish safely even when the voice object goes away
// on the worker's own thread (an event sink releasing it).
class Speaker {
public:
    Speaker(std::unique_ptr<AudioOutput> audio, std::string helperPath)
        : audio_(std::move(audio)), helper_(std::move(helperPath)),
          wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          events_(com::ConnectionPoint::Create(DIID__ISpeechVoiceEvents)) {}

    ~Speaker() {
        events_->Release();
        if (wake_ >= 0)
            close(wake_);
    }

    // S_OK when a request queued now can be heard: the sound output opens and the helper is
    // there to be started.
    HRESULT CanSpeak() {
        if (const HRESULT status = audio_->Check(); FAILED(status))
            return status;
        return helper_.Available();
    }
    com::ConnectionPoint& Events() { return *events_; }

    // Stream number of the new request. With `purge`, the requests before it are dropped and
    // the one speaking now is stopped.
    LONG Queue(Request request, bool purge) {
        LONG stream;
        {
            std::lock_guard lock(mutex_);
            stream = nextStream_++;
            if (purge)
                cancelUpTo_ = stream - 1;
            request.stream = stream;
            queue_.push_back(std::move(request));
        }
        work_.notify_one();
        if (purge)
            Wake();
        return stream;
    }

    // True when every request up to `stream` is finished within `ms` (negative: no limit).
    bool WaitFinished(LONG stream, LONG ms) {
        std::unique_lock lock(mutex_);
        const auto done = [&] { return finished_ >= stream; };
        if (ms < 0) {
            finished_changed_.wait(lock, done);
            return true;
        }
        return finished_changed_.wait_for(lock, std::chrono::milliseconds(ms), done);
    }
    bool WaitIdle(LONG ms) {
        LONG last;
        {
            std::lock_guard lock(mutex_);
            last = nextStream_ - 1;
        }
        return WaitFinished(last, ms);
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        work_.notify_all();
        Wake();
    }

    void Work() {
        // Writes to a dead helper must fail with EPIPE, not end the program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Started before the first request, so that it does not wait for the process to load.
        if (FAILED(helper_.Start()))
            Log("the synthesis helper could not be started; trying again at the next request");
        for (;;) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    break;
                request = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!Cancelled(request.stream)) {
                Fire(DISPID_SVEStreamStart, request.stream, 0);
                const LONGLONG bytes = Speak(request);
                if (!stopping_)
                    Fire(DISPID_SVEStreamEnd, request.stream, bytes);
            }
            Finished(request.stream);
        }
        helper_.Kill();
        // Wake every waiter: nothing queued will be spoken now.
        std::lock_guard lock(mutex_);
        finished_ = nextStream_ - 1;
        finished_changed_.notify_all();
    }

private:
    // kDone: the piece was spoken, the request goes on; kEnded: the request ends here.
    enum class Outcome { kDone, kEnded, kDied };

    static void Log(const std::string& text) { std::fprintf(stderr, "fayin: %s\n", text.c_str()); }

    bool Cancelled(LONG stream) {
        std::lock_guard lock(mutex_);
        return stopping_ || stream <= cancelUpTo_;
    }

    void Finished(LONG stream) {
        {
            std::lock_guard lock(mutex_);
            finished_ = stream;
        }
        finished_changed_.notify_all();
    }

    void Wake() {
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // Only a full counter fails, and then a wake-up is pending anyway.
        }
    }
    void ClearWake() {
        std::uint64_t count;
        if (read(wake_, &count, sizeof count) < 0) {
            // Nothing pending.
        }
    }

    void Fire(DISPID id, LONG stream, LONGLONG position) {
        events_->Fire([&](IDispatch& sink) {
            VARIANT args[2];  // in reverse order: StreamPosition, then StreamNumber
            VariantInit(&args[0]);
            VariantInit(&args[1]);
            args[0].vt = VT_I8;
            args[0].llVal = position;
            args[1].vt = VT_I4;
            args[1].lVal = stream;
            DISPPARAMS params{args, nullptr, 2, 0};
            sink.Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr);
        });
    }

    // Speaks one request; returns the bytes of sound it produced.
    LONGLONG Speak(const Request& request) {
        const auto stopped = [this, stream = request.stream] { return Cancelled(stream); };
        const std::u16string_view text = request.text;
        std::unique_ptr<AudioStream> out;
        bool outFailed = false;
        LONGLONG bytes = 0;
        int deaths = 0;
        std::size_t from = 0;
        do {
            const std::u16string_view piece = text.substr(from, PieceLength(text, from));
            Outcome outcome = Outcome::kDied;
            while (!stopped()) {
                if (!helper_.Running() && FAILED(helper_.Start())) {
                    Log("the synthesis helper could not be started; request " +
                        std::to_string(request.stream) + " is not spoken");
                    outcome = Outcome::kEnded;
                    break;
                }
                const synth::SpeakRequest header{request.voice->engine, request.rate, request.volume,
                                                 std::uint32_t(request.voice->engineVoice.size()),
                                                 std::uint32_t(piece.size())};
                outcome = helper_.SendSpeak(header, request.voice->engineVoice, piece, wake_)
                              ? Pump(out, outFailed, bytes, stopped)
                              : Outcome::kDied;
                if (outcome != Outcome::kDied)
                    break;
                // A helper can die before it takes the request (killed while idle, or the text
                // kills it at once); then a fresh one gets it once more. Once sound has come,
                // the request ends with what was spoken; a text that kills twice is dropped.
                if (++deaths == 2 && bytes == 0)
                    Log("the synthesis helper died twice on request " + std::to_string(request.stream) +
                        "; it is dropped");
                if (bytes > 0)
                    Log("the synthesis helper ended during request " + std::to_string(request.stream) +
                        "; the rest of it is not spoken");
                if (deaths == 2 || bytes > 0)
                    break;
            }
            if (outcome != Outcome::kDone)
                break;
            from += piece.size();
        } while (from < text.size());
        // An empty request still has its stream: a WAV file is written for it too.
        if (!out && !outFailed && !stopped())
            out = audio_->Open(EngineRate(request.voice->engine), stopped);
        if (out)
            out->End(!stopped() && !outFailed);
        return bytes;
    }

    // Moves the frames of one piece from the helper to the sound output until it ends.
    template <class Stopped>
    Outcome Pump(std::unique_ptr<AudioStream>& out, bool& outFailed, LONGLONG& bytes,
                 const Stopped& stopped) {
        bool cancelSent = false;
        for (;;) {
            if (stopping_) {
                helper_.Kill();  // the quickest stop; nothing more of this helper is wanted
                return Outcome::kEnded;
            }
            if ((outFailed || stopped()) && !cancelSent) {
                cancelSent = true;
                if (!helper_.SendCancel(wake_))
                    return Outcome::kEnded;
            }
            SynthHelper::Frame frame;
            switch (helper_.Next(frame, wake_, kHelperSilenceMs)) {
            case SynthHelper::Event::kWoken:
                ClearWake();
                continue;
            case SynthHelper::Event::kTimeout:
                Log("the synthesis helper does not answer; it is replaced");
                helper_.Kill();
                return Outcome::kEnded;
            case SynthHelper::Event::kDied:
                return cancelSent ? Outcome::kEnded : Outcome::kDied;
            case SynthHelper::Event::kFrame:
                break;
            }
            const bool wanted = !outFailed && !cancelSent;
            switch (frame.type) {
            case synth::FrameType::kFormat:
                if (wanted && !out && frame.payload.size() >= sizeof(synth::FormatInfo)) {
                    synth::FormatInfo format;
                    std::memcpy(&format, frame.payload.data(), sizeof format);
                    out = audio_->Open(format.sampleRate, stopped);
                    outFailed = !out;
                }
                break;
            case synth::FrameType::kAudio:
                if (wanted && out) {
                    const size_t count = frame.payload.size() / sizeof(std::int16_t);
                    if (out->Write(reinterpret_cast<const std::int16_t*>(frame.payload.data()), count))
                        bytes += LONGLONG(count * sizeof(std::int16_t));
                    else
                        outFailed = true;
                }
                break;
            case synth::FrameType::kDone:
                return cancelSent ? Outcome::kEnded : Outcome::kDone;
            case synth::FrameType::kError:
                Log("synthesis failed: " + std::string(frame.payload.data(), frame.payload.size()));
                return Outcome::kEnded;
            default:
                Log("the synthesis helper sent an unknown frame; it is replaced");
                helper_.Kill();
                return Outcome::kEnded;
            }
        }
    }

    std::unique_ptr<AudioOutput> audio_;
    SynthHelper helper_;
    int wake_;
    com::ConnectionPoint* events_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable finished_changed_;
    std::deque<Request> queue_;
    LONG nextStream_ = 1;
    LONG finished_ = 0;                   // every request up to this one is finished or dropped
    LONG cancelUpTo_ = 0;                 // purged: requests up to this one are not (or no longer) spoken
    std::atomic<bool> stopping_ = false;  // also read by the worker outside the lock
};

class Voice final : public com::ComObject<Voice, ISpeechVoice, IConnectionPointContainer> {
public:
    Voice(std::shared_ptr<const Catalogue> voices, std::string cataloguePath)
        : voices_(std::move(voices)), cataloguePath_(std::move(cataloguePath)),
          speaker_(std::make_shared<Speaker>(AudioOutput::FromSetting(Setting("FAYIN_AUDIO")),
                                             InstalledFile(FAYIN_HELPER_DIR, "fayin-synth"))),
          worker_([speaker = speaker_] { speaker->Work(); }) {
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
        *tokens = new VoiceTokens(voices_);
        return S_OK;
    }

    HRESULT get_Voice(ISpeechObjectToken** voice) override {
        if (!voice)
            return E_POINTER;
        *voice = nullptr;
        std::lock_guard lock(mutex_);
        if (!voice_)
            return NoVoice();
        *voice = new VoiceToken(voice_, voiceIndex_);
        return S_OK;
    }

    HRESULT putref_Voice(ISpeechObjectToken* voice) override {
        IVoiceToken* ours = nullptr;
        if (!voice || FAILED(voice->QueryInterface(IVoiceToken::iid, reinterpret_cast<void**>(&ours))))
            return E_INVALIDARG;
        auto entry = ours->Entry();
        const LONG index = ours->Index();
        ours->Release();
        std::lock_guard lock(mutex_);
        voice_ = std::move(entry);
        voiceIndex_ = index;
        return S_OK;
    }

    HRESULT get_Rate(LONG* rate) override { return Get(rate_, rate); }
    HRESULT put_Rate(LONG rate) override { return Put(rate_, rate, -10, 10); }
    HRESULT get_Volume(LONG* volume) override { return Get(volume_, volume); }
    HRESULT put_Volume(LONG volume) override { return Put(volume_, volume, 0, 100); }

    HRESULT Speak(BSTR text, SpeechVoiceSpeakFlags flags, LONG* streamNumber) override {
        if (streamNumber)
            *streamNumber = 0;
        constexpr LONG kOffered = SVSFlagsAsync | SVSFPurgeBeforeSpeak | SVSFIsNotXML;
        if (flags & ~kOffered)
            return E_INVALIDARG;
        // Far beyond any text a person would have read aloud; the queue holds a copy of each.
        constexpr UINT kMaxTextUnits =
            (synth::kMaxPayload - sizeof(synth::SpeakRequest) - 4096) / sizeof(WCHAR);
        if (SysStringLen(text) > kMaxTextUnits)
            return E_INVALIDARG;
        Request request{0, nullptr, 0, 0, std::u16string(text ? text : u"", SysStringLen(text))};
        {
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
        if (!(flags & SVSFlagsAsync))
            speaker_->WaitFinished(stream, -1);
        if (streamNumber)
            *streamNumber = stream;
        return S_OK;
    }

    HRESULT WaitUntilDone(LONG msTimeout, VARIANT_BOOL* done) override {
        const bool idle = speaker_->WaitIdle(msTimeout);
        if (done)
            *done = idle ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }

    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        if (riid != DIID__ISpeechVoiceEvents)
            return CONNECT_E_NOCONNECTION;
        speaker_->Events().AddRef();
        *point = &speaker_->Events();
        return S_OK;
    }

private:
    friend ComObject;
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

    HRESULT Get(const LONG& field, LONG* out) {
        if (!out)
            return E_POINTER;
        std::lock_guard lock(mutex_);
        *out = field;
        return S_OK;
    }
    HRESULT Put(LONG& field, LONG value, LONG low, LONG high) {
        if (value < low || value > high)
            return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        field = value;
        return S_OK;
    }

    const std::shared_ptr<const Catalogue> voices_;
    const std::string cataloguePath_;
    std::mutex mutex_;
    std::shared_ptr<const VoiceEntry> voice_;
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
    auto voices = std::make_shared<Catalogue>();
    const std::string path = CataloguePath();
    if (const HRESULT status = LoadCatalogue(path, *voices); FAILED(status))
        return status;
    auto* voice = new Voice(std::move(voices), path);
    const HRESULT status = voice->QueryInterface(riid, object);
    voice->Release();
    return status;
}

}  // namespace speechsvc
