/*
 * Binds the component to the service's voice object on first use and forwards calls to it. Each
 * voice operation starts at GetDefaultInterface, which runs Connect while intf_ is empty; Connect
 * queries the server and then hooks up the events. Calls that return data pass their status to
 * CheckStatus, which throws if the user answers Yes; otherwise a failure yields an empty or zero
 * result. Events come back through InvokeEvent, which picks the handler by id.
 */
#include "speech/SpVoice.h"

#include "platform/vcl/SysUtils.h"

#include <algorithm>
#include <vector>

using namespace Speechlib_tlb;
using speech::CheckStatus;

// Virtual calls made in the base constructor cannot reach this class's override, so the ids are
// filled in here.
TSpVoice::TSpVoice(TComponent* owner) : TOleServer(owner) { InitServerData(); }

TSpVoice::~TSpVoice() {
    // Nothing is held after BeforeDestruction; this only matters when it was skipped.
    try {
        Disconnect();
    } catch (const Exception&) {
        // A destructor must not throw; the reference is dropped below either way.
    }
    intf_.Reset();
    CutOffEvents();
}

void TSpVoice::BeforeDestruction() {
    try {
        // If the query in GetDunk throws, Disconnect leaves before its Reset and intf_ stays held;
        // the destructor then tries again.
        Disconnect();
    } catch (const Exception&) {
        // Destruction runs from the owner's destructor, where an error would end the program.
    }
}

void TSpVoice::InitServerData() {
    TServerData& data = MutableServerData();
    data.ClassID = CLSID_SpVoice;
    data.IntfIID = ISpeechVoice::iid;
    data.EventIID = DIID__ISpeechVoiceEvents;
}

void TSpVoice::InvokeEvent(DISPID id, DISPPARAMS& params) {
    // The order must follow the event ids, since the index is the distance from
    // DISPID_SVEStreamStart: a distance of 3 picks OnBookmark.
    TSpVoiceEvent* const handlers[] = {&OnStartStream, &OnEndStream,    &OnVoiceChange, &OnBookmark,
                                       &OnWord,        &OnPhoneme,      &OnSentence,    &OnViseme,
                                       &OnAudioLevel,  &OnEnginePrivate};
    if (id < DISPID_SVEStreamStart || id > DISPID_SVEEnginePrivate)
        return;
    const TSpVoiceEvent& handler = *handlers[id - DISPID_SVEStreamStart];
    // Calling an empty std::function would throw, so events without a handler are dropped.
    if (!handler)
        return;
    // The caller pushes arguments last first.
    std::vector<VARIANT> args(params.rgvarg, params.rgvarg + (params.rgvarg ? params.cArgs : 0));
    std::reverse(args.begin(), args.end());
    // The handler sees a span over this local vector and must copy whatever it keeps beyond the
    // call.
    handler(this, args);
}

void TSpVoice::Connect() {
    if (intf_)
        return;
    // Takes over the reference from GetServer and releases it on return; intf_ holds its own from
    // the query.
    TComInterface<IUnknown> server(GetServer());
    // A null server gives E_POINTER without a report and leaves intf_ empty, hence the test below.
    intf_.QueryFrom(server.get());
    if (intf_ && ServerData().EventIID != GUID_NULL)
        ConnectEvents(GetDunk().get());
}

void TSpVoice::Disconnect() {
    if (!intf_)
        return;
    // Must come before the Reset, because GetDunk queries through intf_.
    DisconnectEvents(GetDunk().get());
    intf_.Reset();
}

TComInterface<IUnknown> TSpVoice::GetDunk() {
    TComInterface<IUnknown> unknown;
    unknown.QueryFrom(intf_.get());
    return unknown;
}

ISpeechVoice* TSpVoice::GetDefaultInterface() {
    if (!intf_)
        Connect();
    // If Connect left nothing, this raises the assertion report, and callers must still test for
    // null.
    return intf_.Use();
}

// Each report quotes its call's expression, which a test finds on the line the report
// cites, so these calls stay on one line.
// clang-format off
TComInterface<ISpeechObjectTokens> TSpVoice::GetVoices(const WideString& RequiredAttributes,
                                                        const WideString& OptionalAttributes) {
    TComInterface<ISpeechObjectTokens> ObjectTokens;
    if (ISpeechVoice* voice = GetDefaultInterface()) {
        const HRESULT status =
            voice->GetVoices(RequiredAttributes.c_bstr(), OptionalAttributes.c_bstr(), ObjectTokens.Out());
        CheckStatus(status, "this->GetVoices(RequiredAttributes, OptionalAttributes, (Speechlib_tlb::ISpeechObjectTokens**)&ObjectTokens)", __FILE__, __LINE__);
        // Clears the slot in case the failed call wrote to it.
        if (FAILED(status))
            ObjectTokens.Reset();
    }
    return ObjectTokens;
}

HRESULT TSpVoice::_set_Voice(ISpeechObjectToken* token) {
    ISpeechVoice* voice = GetDefaultInterface();
    // No CheckStatus here: the caller has to look at the result, where E_POINTER can also mean
    // that no voice was connected.
    return voice ? voice->putref_Voice(token) : E_POINTER;
}

HRESULT TSpVoice::set_Volume(LONG volume) {
    ISpeechVoice* voice = GetDefaultInterface();
    return voice ? voice->put_Volume(volume) : E_POINTER;
}

HRESULT TSpVoice::set_Rate(LONG rate) {
    ISpeechVoice* voice = GetDefaultInterface();
    return voice ? voice->put_Rate(rate) : E_POINTER;
}

LONG TSpVoice::Speak(const WideString& Text, SpeechVoiceSpeakFlags Flags) {
    LONG StreamNumber = 0;
    if (ISpeechVoice* voice = GetDefaultInterface()) {
        const HRESULT status = voice->Speak(Text.c_bstr(), Flags, &StreamNumber);
        CheckStatus(status, "this->Speak(Text, Flags, (long*)&StreamNumber)", __FILE__, __LINE__);
        if (FAILED(status))
            StreamNumber = 0;
    }
    return StreamNumber;
}

namespace speech {

LONG Count(const TComInterface<ISpeechObjectTokens>& tokens) {
    LONG Count = 0;
    // An empty list, such as GetVoices returns after a failure, is reported here and counts as 0.
    if (ISpeechObjectTokens* intf = tokens.Use()) {
        const HRESULT status = intf->get_Count(&Count);
        CheckStatus(status, "this->get_Count((long*)&Count)", __FILE__, __LINE__);
        if (FAILED(status))
            Count = 0;
    }
    return Count;
}

TComInterface<ISpeechObjectToken> Item(const TComInterface<ISpeechObjectTokens>& tokens, LONG Index) {
    TComInterface<ISpeechObjectToken> Token;
    if (ISpeechObjectTokens* intf = tokens.Use()) {
        const HRESULT status = intf->Item(Index, Token.Out());
        CheckStatus(status, "this->Item(Index, (Speechlib_tlb::ISpeechObjectToken**)&Token)", __FILE__, __LINE__);
        if (FAILED(status))
            Token.Reset();
    }
    return Token;
}

WideString GetDescription(const TComInterface<ISpeechObjectToken>& token, LONG Locale) {
    WideString Description;
    // An empty token from a failed Item raises a report of its own here, then gives an empty
    // description.
    if (ISpeechObjectToken* intf = token.Use()) {
        const HRESULT status = intf->GetDescription(Locale, Description.Reset());
        CheckStatus(status, "this->GetDescription(Locale, (BSTR*)&Description)", __FILE__, __LINE__);
        if (FAILED(status))
            Description = WideString();
    }
    return Description;
}

// clang-format on

}  // namespace speech
