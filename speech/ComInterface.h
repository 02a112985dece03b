#pragma once
// An owning, counted reference to an object of the speech service.

#include "platform/com/Unknown.h"
#include "speech/Reports.h"

#include <utility>

template <class T> class TComInterface {
public:
    TComInterface() = default;
    // Takes over a reference the caller owns.
    explicit TComInterface(T* intf) : intf_(intf) {}
    TComInterface(const TComInterface& other) : intf_(other.intf_) {
        if (intf_)
            intf_->AddRef();
    }
    TComInterface(TComInterface&& other) noexcept : intf_(std::exchange(other.intf_, nullptr)) {}
    TComInterface& operator=(TComInterface other) noexcept {
        std::swap(intf_, other.intf_);
        return *this;
    }
    ~TComInterface() { Reset(); }

    void Reset() {
        if (T* held = std::exchange(intf_, nullptr))
            held->Release();
    }
    // For an out-parameter: releases what is held and gives the slot.
    T** Out() {
        Reset();
        return &intf_;
    }

    // Each use asserts "intf != 0"; after the report is let pass the result is still null,
    // and the caller must not call through it.
    T* Use() const {
        if (!intf_)
            speech::ReportAssertion("intf != 0", __FILE__, __LINE__);
        return intf_;
    }

    // Replaces what is held with `src` queried for T; a failure goes through CheckStatus and,
    // when let pass, leaves nothing held.
    HRESULT QueryFrom(IUnknown* src) {
        Reset();
        if (T::iid == GUID_NULL)
            speech::ReportAssertion("GetIID() != GUID_NULL", __FILE__, __LINE__);
        if (!src)
            return E_POINTER;
        const HRESULT status = src->QueryInterface(T::iid, reinterpret_cast<void**>(&intf_));
        speech::CheckStatus(status, "src->QueryInterface(GetIID(), (LPVOID*)(&intf))", __FILE__, __LINE__);
        if (FAILED(status))
            Reset();
        return status;
    }

    T* get() const { return intf_; }
    explicit operator bool() const { return intf_ != nullptr; }

private:
    T* intf_ = nullptr;
};
