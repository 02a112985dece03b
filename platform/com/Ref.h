#pragma once
// An owning, counted reference to an object of the object model: one reference held, released
// when the Ref goes or is reset. Copies take a reference of their own.

#include <concepts>
#include <utility>

namespace com {

template <class T> class Ref {
public:
    Ref() = default;
    // Takes over a reference the caller owns.
    explicit Ref(T* adopted) noexcept : p_(adopted) {}
    Ref(const Ref& other) noexcept : p_(other.p_) {
        if (p_)
            p_->AddRef();
    }
    Ref(Ref&& other) noexcept : p_(other.Detach()) {}
    template <class U>
    requires std::convertible_to<U*, T*> Ref(Ref<U>&& other)
    noexcept : p_(other.Detach()) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() { Reset(); }

    // A new reference to `p`, which the caller keeps its own.
    static Ref Share(T* p) noexcept {
        if (p)
            p->AddRef();
        return Ref(p);
    }

    void Reset() noexcept {
        if (T* held = std::exchange(p_, nullptr))
            held->Release();
    }
    // For an out-parameter: releases what is held and gives the slot.
    T** Out() noexcept {
        Reset();
        return &p_;
    }
    void** OutVoid() noexcept { return reinterpret_cast<void**>(Out()); }
    // Hands the reference to the caller.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(p_, nullptr); }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

}  // namespace com
