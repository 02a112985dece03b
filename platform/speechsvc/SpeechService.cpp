/*
 * Puts one class factory for CLSID_SpVoice into the class registry and takes it out again; its
 * CreateInstance makes voice objects through speechsvc::CreateVoice. A non-null `factory` is what
 * marks the service as registered, and registrationMutex guards it together with the cookie in
 * `registration`, so the two change as a pair.
 */
#include "platform/speechsvc/SpeechService.h"

#include "platform/com/Com.h"
#include "platform/com/Ref.h"
#include "platform/speechsvc/SpeechLib.h"
#include "platform/speechsvc/Status.h"
#include "platform/speechsvc/Voice.h"

#include <mutex>

namespace {

class VoiceFactory final : public com::ComObject<VoiceFactory, IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object)
            *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return speechsvc::CreateVoice(riid, object);
    }
};

std::mutex registrationMutex;
DWORD registration = 0;
com::Ref<VoiceFactory> factory;

}  // namespace

HRESULT RegisterSpeechService() {
    std::lock_guard lock(registrationMutex);
    speechsvc::AddStatusTexts();
    if (factory)
        return S_OK;
    return speechsvc::Guarded("register itself", [] {
        com::Ref<VoiceFactory> made(new VoiceFactory);
        const HRESULT status = CoRegisterClassObject(Speechlib_tlb::CLSID_SpVoice, made.get(),
                                                     CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &registration);
        // Kept only once the registry has accepted it, so after a failure `factory` is still null
        // and a later call tries again.
        if (SUCCEEDED(status))
            factory = std::move(made);
        return status;
    });
}

void RevokeSpeechService() {
    std::lock_guard lock(registrationMutex);
    if (!factory)
        return;
    CoRevokeClassObject(registration);
    factory.Reset();
    registration = 0;
}
