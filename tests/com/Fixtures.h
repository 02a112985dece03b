#pragma once
// Small objects for the object-model tests.

#include "platform/com/Com.h"

#include <atomic>
#include <functional>

namespace comtest {

inline constexpr CLSID kClass{0x0F0F0F0F, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x66}};
inline constexpr IID kEvents{0xE0E0E0E0, 0x1111, 0x2222, {0x33, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x77}};

// An event interface in the form the type library gives them: a dispinterface.
struct IEvents : IDispatch {
    using Base = IDispatch;
    static constexpr IID iid = kEvents;

protected:
    ~IEvents() = default;
};

// A sink whose Invoke runs a test's function.
class Sink final : public com::ComObject<Sink, IEvents> {
public:
    static Sink* Create(std::function<void(DISPID)> onInvoke = {}) { return new Sink(std::move(onInvoke)); }

    HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*) override {
        ++calls;
        if (onInvoke_)
            onInvoke_(id);
        return S_OK;
    }

    std::atomic<int> calls{0};

private:
    explicit Sink(std::function<void(DISPID)> onInvoke) : onInvoke_(std::move(onInvoke)) {}
    friend ComObject;
    std::function<void(DISPID)> onInvoke_;
};

// Makes Sinks; `result` lets a test make creation fail with a status of its choosing.
class SinkFactory final : public com::ComObject<SinkFactory, IClassFactory> {
public:
    static SinkFactory* Create(HRESULT result = S_OK) { return new SinkFactory(result); }

    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        if (FAILED(result_)) {
            *object = nullptr;
            return result_;
        }
        ++made;
        Sink* sink = Sink::Create();
        const HRESULT hr = sink->QueryInterface(riid, object);
        sink->Release();
        return hr;
    }

    std::atomic<int> made{0};

private:
    explicit SinkFactory(HRESULT result) : result_(result) {}
    friend ComObject;
    HRESULT result_;
};

// One apartment for the length of a test.
struct Apartment {
    Apartment() { CoInitialize(nullptr); }
    ~Apartment() { CoUninitialize(); }
};

}  // namespace comtest
