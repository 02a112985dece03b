#pragma once
// The voice component: binds to the speech service's voice object (class SpVoice) through
// ISpeechVoice, connecting on first use. Its service operations report failed statuses
// through CheckStatus.

#include "platform/com/Variant.h"
#include "platform/speechsvc/SpeechLib.h"
#include "platform/vcl/OleServer.h"
#include "speech/ComInterface.h"

#include <functional>
#include <span>

// Event arguments in declaration order.
using TSpVoiceEvent = std::function<void(TComponent* sender, std::span<const VARIANT> args)>;

class TSpVoice : public TOleServer {
public:
    explicit TSpVoice(TComponent* owner);
    ~TSpVoice() override;
    void BeforeDestruction() override;

    void Connect() override;
    void Disconnect() override;

    // Connects first when nothing is held; null only after a failed query was let pass.
    Speechlib_tlb::ISpeechVoice* GetDefaultInterface();

    // Service operations. Those that return data go through CheckStatus and yield an empty
    // result when a failure is let pass; the setters return their raw status.
    TComInterface<Speechlib_tlb::ISpeechObjectTokens> GetVoices(const WideString& requiredAttributes,
                                                                const WideString& optionalAttributes);
    HRESULT _set_Voice(Speechlib_tlb::ISpeechObjectToken* token);
    HRESULT set_Volume(LONG volume);
    HRESULT set_Rate(LONG rate);
    LONG Speak(const WideString& text, Speechlib_tlb::SpeechVoiceSpeakFlags flags);

    // Assign before the first connect: events arrive on the service's threads.
    TSpVoiceEvent OnStartStream, OnEndStream, OnVoiceChange, OnBookmark, OnWord, OnPhoneme, OnSentence,
        OnViseme, OnAudioLevel, OnEnginePrivate;

protected:
    void InitServerData() override;
    void InvokeEvent(DISPID id, DISPPARAMS& params) override;

private:
    TComInterface<IUnknown> GetDunk();

    TComInterface<Speechlib_tlb::ISpeechVoice> intf_;
};

// Service calls on the voice list and its tokens, through CheckStatus.
namespace speech {
LONG Count(const TComInterface<Speechlib_tlb::ISpeechObjectTokens>& tokens);
TComInterface<Speechlib_tlb::ISpeechObjectToken>
Item(const TComInterface<Speechlib_tlb::ISpeechObjectTokens>& tokens, LONG index);
WideString GetDescription(const TComInterface<Speechlib_tlb::ISpeechObjectToken>& token, LONG locale);
}  // namespace speech
