#pragma once
// The speech service's type library: its class, interfaces, flags and event ids.
// Callers include this header only, never the service's implementation.

#include "platform/com/Bstr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace Speechlib_tlb {

inline constexpr CLSID CLSID_SpVoice{
    0x96749377, 0x3391, 0x11D2, {0x9E, 0xE3, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96}};
inline constexpr IID DIID__ISpeechVoiceEvents{
    0xA372ACD1, 0x3BEF, 0x4BBD, {0x8F, 0xFB, 0xCB, 0x3E, 0x2B, 0x41, 0x6A, 0xF8}};

// The longest text Speak takes, in UTF-16 units: far beyond any a person would have read aloud.
// A longer one is refused with E_INVALIDARG and nothing is spoken.
inline constexpr LONG kMaxSpeakUnits = 33552374;

enum SpeechVoiceSpeakFlags : LONG {
    SVSFDefault = 0,
    SVSFlagsAsync = 1,
    SVSFPurgeBeforeSpeak = 2,
    SVSFIsFilename = 4,
    SVSFIsXML = 8,
    SVSFIsNotXML = 16,
    SVSFPersistXML = 32,
    SVSFNLPSpeakPunc = 64,
};

// Dispatch ids of _ISpeechVoiceEvents.
enum SpeechVoiceEventId : DISPID {
    DISPID_SVEStreamStart = 1,
    DISPID_SVEStreamEnd = 2,
    DISPID_SVEVoiceChange = 3,
    DISPID_SVEBookmark = 4,
    DISPID_SVEWord = 5,
    DISPID_SVEPhoneme = 6,
    DISPID_SVESentenceBoundary = 7,
    DISPID_SVEViseme = 8,
    DISPID_SVEAudioLevel = 9,
    DISPID_SVEEnginePrivate = 10,
};

struct ISpeechObjectToken : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid{0xC74A3ADC, 0xB727, 0x4500, {0xA8, 0x4A, 0xB5, 0x26, 0x72, 0x1C, 0x8B, 0x8C}};

    virtual HRESULT get_Id(BSTR* objectId) = 0;
    virtual HRESULT GetDescription(LONG locale, BSTR* description) = 0;

protected:
    ~ISpeechObjectToken() = default;
};

struct ISpeechObjectTokens : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid{0x9285B776, 0x2E7B, 0x4BC0, {0xB5, 0x3E, 0x58, 0x0E, 0xB6, 0xFA, 0x96, 0x7F}};

    virtual HRESULT get_Count(LONG* count) = 0;
    virtual HRESULT Item(LONG index, ISpeechObjectToken** token) = 0;

protected:
    ~ISpeechObjectTokens() = default;
};

struct ISpeechVoice : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid{0x269316D8, 0x57BD, 0x11D2, {0x9E, 0xEE, 0x00, 0xC0, 0x4F, 0x79, 0x73, 0x96}};

    virtual HRESULT get_Voice(ISpeechObjectToken** voice) = 0;
    virtual HRESULT putref_Voice(ISpeechObjectToken* voice) = 0;
    virtual HRESULT get_Rate(LONG* rate) = 0;
    virtual HRESULT put_Rate(LONG rate) = 0;  // -10..10
    virtual HRESULT get_Volume(LONG* volume) = 0;
    virtual HRESULT put_Volume(LONG volume) = 0;  // 0..100
    virtual HRESULT Speak(BSTR text, SpeechVoiceSpeakFlags flags, LONG* streamNumber) = 0;
    virtual HRESULT WaitUntilDone(LONG msTimeout, VARIANT_BOOL* done) = 0;
    virtual HRESULT GetVoices(BSTR requiredAttributes, BSTR optionalAttributes,
                              ISpeechObjectTokens** tokens) = 0;

protected:
    ~ISpeechVoice() = default;
};

}  // namespace Speechlib_tlb
