#pragma once
// A voice class that records every call it gets, put in the class registry under
// CLSID_SpVoice for the lifetime of a RecordingVoiceClass; revoking restores what was there.

#include "platform/com/Unknown.h"
#include "platform/win/WinTypes.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fixture {

struct VoiceScript {
    // One token per entry, in collection order; nullopt gives a null description with S_OK.
    std::vector<std::optional<std::u16string>> descriptions;
    // Call name ("GetVoices", "get_Count", "Item", "GetDescription", "Speak", "putref_Voice",
    // "put_Volume", "put_Rate", "QueryInterface(ISpeechVoice)", "CreateInstance") -> the status it
    // answers, every time.
    std::map<std::string, HRESULT> statuses;
    bool offerEvents = true;
};

class RecordingVoiceClass {
public:
    explicit RecordingVoiceClass(VoiceScript script = {});
    ~RecordingVoiceClass();
    RecordingVoiceClass(const RecordingVoiceClass&) = delete;
    RecordingVoiceClass& operator=(const RecordingVoiceClass&) = delete;

    // Calls in order, e.g. "GetVoices(null,null)", "Item(0)", "GetDescription(token0,0)",
    // "putref_Voice(token1)", "Speak(\"text\",1)"; texts in UTF-8.
    std::vector<std::string> Log() const;
    void ClearLog();
    int VoicesCreated() const;
    // Fires event `id` on every advised sink with `args` in declaration order.
    void Fire(DISPID id, const std::vector<LONG>& args);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    IUnknown* factory_;
    DWORD cookie_ = 0;
};

std::string Utf8(std::u16string_view text);

}  // namespace fixture
