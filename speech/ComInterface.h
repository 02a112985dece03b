#pragma once
// An owning, counted reference to an object of the speech service.

#include "platform/com/Ref.h"
#include "platform/com/Unknown.h"
#include "speech/Reports.h"

// The reference itself is a com::Ref; this adds the assertion reports of each use.
template <class T> class TComInterface {
public:
    TComInterface() = default;
    // Takes over a reference the caller owns.
    explicit TComInterface(T* intf) : ref_(intf) {}

    void Reset() { ref_.Reset(); }
    // For an out-parameter: releases what is held and gives the slot.
    T** Out() { return ref_.Out(); }

    // Each use asserts "intf != 0"; after the report is let pass the result is still null,
    // and the caller must not call through it.
    T* Use() const {
        if (!ref_)
            speech::ReportAssertion("intf != 0", __FILE__, __LINE__);
        return ref_.get();
    }

    // Replaces what is held with `src` queried for T; a failure goes through CheckStatus and,
    // when let pass, leaves nothing held.
    HRESULT QueryFrom(IUnknown* src) {
        Reset();
        if (T::iid == GUID_NULL)
            speech::ReportAssertion("GetIID() != GUID_NULL", __FILE__, __LINE__);
        if (!src)
            return E_POINTER;
        const HRESULT status = src->QueryInterface(T::iid, ref_.OutVoid());
        speech::CheckStatus(status, "src->QueryInterface(GetIID(), (LPVOID*)(&intf))", __FILE__, __LINE__);
        if (FAILED(status))
            Reset();
        return status;
    }

    T* get() const { return ref_.get(); }
    explicit operator bool() const { return bool(ref_); }

private:
    com::Ref<T> ref_;
};
