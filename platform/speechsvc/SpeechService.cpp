#include "platform/speechsvc/SpeechService.h"

#include "platform/com/Com.h"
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
VoiceFactory* factory = nullptr;

}  // namespace

HRESULT RegisterSpeechService() {
    std::lock_guard lock(registrationMutex);
    speechsvc::AddStatusTexts();
    if (factory)
        return S_OK;
    auto* made = new VoiceFactory;
    const HRESULT status = CoRegisterClassObject(Speechlib_tlb::CLSID_SpVoice, made, CLSCTX_INPROC_SERVER,
                                                 REGCLS_MULTIPLEUSE, &registration);
    if (FAILED(status)) {
        made->Release();
        return status;
    }
    factory = made;
    return S_OK;
}

void RevokeSpeechService() {
    std::lock_guard lock(registrationMutex);
    if (!factory)
        return;
    CoRevokeClassObject(registration);
    factory->Release();
    factory = nullptr;
    registration = 0;
}
