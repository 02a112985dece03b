#include "platform/win/WinUser.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

// Our own wording for every status of WinError.h. Kept ASCII so that the text reads the same
// in every ANSI code page.
constexpr win::SystemMessage kBaseMessages[] = {
    {S_OK, "The operation completed successfully."},
    {S_FALSE, "The operation completed and answered no."},
    {E_NOTIMPL, "The operation is not implemented."},
    {E_NOINTERFACE, "The object does not offer the requested interface."},
    {E_POINTER, "A required pointer is missing."},
    {E_FAIL, "The operation failed."},
    {E_UNEXPECTED, "An unexpected failure occurred."},
    {E_OUTOFMEMORY, "There is not enough memory to complete the operation."},
    {E_INVALIDARG, "One or more arguments are not valid."},
    {REGDB_E_CLASSNOTREG, "The class is not registered."},
    {CLASS_E_NOAGGREGATION, "The class cannot be created as part of another object."},
    {CO_E_NOTINITIALIZED,
     "The object model has not been initialised on this thread (CoInitialize was not called)."},
    {MK_E_UNAVAILABLE, "No running object of this class is available."},
    {CONNECT_E_NOCONNECTION, "There is no connection with this cookie."},
    {DISP_E_MEMBERNOTFOUND, "The member was not found."},
};

class MessageTable {
public:
    MessageTable() { Add(kBaseMessages); }

    // A status that already has a text keeps it, so adding the same list twice changes
    // nothing and a subsystem cannot reword another's statuses.
    void Add(std::span<const win::SystemMessage> messages) {
        const std::lock_guard lock(mutex_);
        for (const auto& m : messages)
            if (m.text)
                texts_.try_emplace(m.status, m.text);
    }

    // A copy, so that the caller formats outside the lock.
    bool Find(HRESULT status, std::string& text) {
        const std::lock_guard lock(mutex_);
        const auto it = texts_.find(status);
        if (it == texts_.end())
            return false;
        text = it->second;
        return true;
    }

private:
    std::mutex mutex_;
    std::map<HRESULT, std::string> texts_;
};

MessageTable& Table() {
    static MessageTable table;
    return table;
}

}  // namespace

void win::AddSystemMessages(std::span<const SystemMessage> messages) { Table().Add(messages); }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD, va_list*) {
    constexpr DWORD kOffered = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER;
    if ((flags & kOffered) != kOffered || !buffer)
        return 0;
    auto* out = reinterpret_cast<LPSTR*>(buffer);
    *out = nullptr;
    std::string text;
    if (!Table().Find(static_cast<HRESULT>(messageId), text))
        return 0;
    // Taken as it stands: texts are never scanned for insert sequences.
    text += "\r\n";
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy)
        return 0;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *out = copy;
    return DWORD(text.size());
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
