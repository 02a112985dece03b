#include "platform/com/Com.h"

#include "platform/com/Guard.h"
#include "platform/com/Ref.h"

#include <map>
#include <mutex>
#include <vector>

// Apartments are a per-thread nesting count; the class registry and the running-object
// table are process-wide tables guarded by one mutex each. References taken out of a table
// are released only after its lock is dropped, since a Release may run a destructor that
// calls back into the table.

namespace {

thread_local int apartmentDepth = 0;

// A table of (class id, object) entries under cookies counting from 1. Lookups take the
// newest entry of a class id, so a later registration hides an earlier one until revoked.
class ObjectTable {
public:
    DWORD Add(REFCLSID clsid, IUnknown* object) {
        auto held = com::Ref<IUnknown>::Share(object);
        const std::lock_guard lock(mutex_);
        const DWORD cookie = nextCookie_++;
        entries_.push_back({cookie, clsid, std::move(held)});
        return cookie;
    }

    bool Remove(DWORD cookie) {
        com::Ref<IUnknown> object;  // released once the lock is dropped
        const std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->cookie == cookie) {
                object = std::move(it->object);
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }

    // The newest object of the class, or nothing.
    com::Ref<IUnknown> Find(REFCLSID clsid) {
        const std::lock_guard lock(mutex_);
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            if (it->clsid == clsid)
                return it->object;
        }
        return {};
    }

    void CountCreation(REFCLSID clsid) {
        const std::lock_guard lock(mutex_);
        ++created_[clsid];
    }

    ULONG Created(REFCLSID clsid) {
        const std::lock_guard lock(mutex_);
        const auto it = created_.find(clsid);
        return it == created_.end() ? 0 : it->second;
    }

private:
    struct Entry {
        DWORD cookie;
        CLSID clsid;
        com::Ref<IUnknown> object;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    DWORD nextCookie_ = 1;
    std::map<CLSID, ULONG> created_;
};

// Never destroyed: objects may still be revoked from static destructors of other units.
ObjectTable& ClassTable() {
    static auto* table = new ObjectTable;
    return *table;
}

ObjectTable& RunningTable() {
    static auto* table = new ObjectTable;
    return *table;
}

}  // namespace

HRESULT CoInitialize(LPVOID reserved) {
    if (reserved)
        return E_INVALIDARG;
    return ++apartmentDepth == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (apartmentDepth > 0)
        --apartmentDepth;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD, DWORD* cookie) {
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!factory || !(context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)))
        return E_INVALIDARG;
    return com::Guarded([&] {
        *cookie = ClassTable().Add(clsid, factory);
        return S_OK;
    });
}

HRESULT CoRevokeClassObject(DWORD cookie) { return ClassTable().Remove(cookie) ? S_OK : E_INVALIDARG; }

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (apartmentDepth == 0)
        return CO_E_NOTINITIALIZED;
    if (!(context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)))
        return E_INVALIDARG;
    const com::Ref<IUnknown> registered = ClassTable().Find(clsid);
    if (!registered)
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    com::Ref<IClassFactory> factory;
    if (FAILED(registered->QueryInterface(IClassFactory::iid, factory.OutVoid())))
        return REGDB_E_CLASSNOTREG;
    HRESULT hr = factory->CreateInstance(nullptr, riid, object);
    if (SUCCEEDED(hr) && !*object)
        hr = E_UNEXPECTED;
    if (FAILED(hr)) {
        *object = nullptr;
        return hr;
    }
    // A count that cannot be kept is no reason to fail a creation that succeeded.
    com::Guarded([&] {
        ClassTable().CountCreation(clsid);
        return S_OK;
    });
    return hr;
}

ULONG com::CreatedInstanceCount(REFCLSID clsid) { return ClassTable().Created(clsid); }

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD, DWORD* registration) {
    if (!registration)
        return E_POINTER;
    *registration = 0;
    if (!object)
        return E_INVALIDARG;
    return com::Guarded([&] {
        *registration = RunningTable().Add(clsid, object);
        return S_OK;
    });
}

HRESULT RevokeActiveObject(DWORD registration, LPVOID) {
    return RunningTable().Remove(registration) ? S_OK : E_INVALIDARG;
}

HRESULT GetActiveObject(REFCLSID clsid, LPVOID, IUnknown** object) {
    if (!object)
        return E_POINTER;
    *object = RunningTable().Find(clsid).Detach();
    return *object ? S_OK : MK_E_UNAVAILABLE;
}
