#pragma once
// The object model's interfaces and the reference-count mixin for implementations.
// Every interface names its id as `iid` and its base interface as `Base`, so that
// QueryInterface can answer for the whole chain.

#include "platform/com/Guid.h"
#include "platform/win/WinError.h"

#include <atomic>
#include <cassert>

struct IUnknown {
    static constexpr IID iid{0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

struct VARIANT;
using DISPID = LONG;

struct DISPPARAMS {
    VARIANT* rgvarg;  // arguments in reverse order, as the caller pushed them
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

inline constexpr WORD DISPATCH_METHOD = 1;

struct IDispatch : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    // Late binding by name is not offered: event sinks are called by dispatch id.
    virtual HRESULT GetIDsOfNames(REFIID, const WCHAR* const*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                           VARIANT* result) = 0;

protected:
    ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;

protected:
    ~IClassFactory() = default;
};

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid{0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    using Base = IUnknown;
    static constexpr IID iid{0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

namespace com {

template <class I> constexpr bool InterfaceChainHas(REFIID riid) {
    if (I::iid == riid)
        return true;
    if constexpr (requires { typename I::Base; })
        return InterfaceChainHas<typename I::Base>(riid);
    else
        return false;
}

// Objects alive across all ComObject instantiations; tests compare it before and after.
std::atomic<long>& LiveObjectCount();

// ComObject<Impl, I1, I2, ...>: reference counting and QueryInterface for the listed
// interfaces (and their bases). Objects start with a count of 1, owned by the creator;
// the last Release deletes.
template <class Impl, class... Interfaces> class ComObject : public Interfaces... {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!(Find<Interfaces>(riid, object) || ...))
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        assert(left != ULONG(-1) && "Release without a reference");
        if (left == 0)
            delete static_cast<Impl*>(this);
        return left;
    }

protected:
    ComObject() { ++LiveObjectCount(); }
    virtual ~ComObject() { --LiveObjectCount(); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

private:
    template <class I> bool Find(REFIID riid, void** object) {
        if (!InterfaceChainHas<I>(riid))
            return false;
        // IUnknown is answered through the first interface, so identity holds.
        *object = static_cast<I*>(this);
        return true;
    }

    std::atomic<ULONG> refs_{1};
};

}  // namespace com
