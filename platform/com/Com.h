#pragma once
// Apartments, the class registry and the running-object table.

#include "platform/com/Unknown.h"

// Apartments are per thread: the first CoInitialize on a thread gives S_OK, a nested one
// S_FALSE; each successful call is balanced by CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

enum : DWORD {
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_LOCAL_SERVER = 0x4,
};
enum : DWORD {
    REGCLS_MULTIPLEUSE = 1,
};

// The newest registration of a class id wins; revoking it brings the previous one back,
// which lets a test put a class of its own behind an id and restore the original. Any
// thread may register, with or without an apartment; every registration serves any number
// of creations whatever the flags. Revoking an unknown cookie gives E_INVALIDARG.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);

// Fails with CO_E_NOTINITIALIZED outside an apartment, REGDB_E_CLASSNOTREG, CLASS_E_NOAGGREGATION
// or E_NOINTERFACE; *object is cleared on every failure.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, LPVOID* object);

namespace com {
// How many objects CoCreateInstance has made of this class so far (successful creations only).
ULONG CreatedInstanceCount(REFCLSID clsid);
}  // namespace com

inline constexpr DWORD ACTIVEOBJECT_STRONG = 0;
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* registration);
HRESULT RevokeActiveObject(DWORD registration, LPVOID reserved);
// The newest registration of a class is the one found; MK_E_UNAVAILABLE when none is running.
HRESULT GetActiveObject(REFCLSID clsid, LPVOID reserved, IUnknown** object);
