#pragma once
// The boundary of an interface method: no exception crosses it. A caller of the object model
// gets a status, never an exception of the implementation's language runtime.

#include "platform/win/WinError.h"

#include <exception>
#include <new>

namespace com {

// The status of a failure that `body` did not foresee: its kind (E_OUTOFMEMORY for
// std::bad_alloc, E_FAIL for anything else) and the exception's text, or null.
inline HRESULT KindOnly(HRESULT kind, const char*) noexcept { return kind; }

// Runs `body`, which returns a status, and returns that status. An exception becomes
// `failure(kind, what)`; should that throw too, the kind alone.
template <class Body, class Failure = decltype(&KindOnly)>
HRESULT Guarded(Body&& body, Failure failure = &KindOnly) noexcept {
    const auto fail = [&](HRESULT kind, const char* what) noexcept {
        try {
            return failure(kind, what);
        } catch (...) {
            return kind;
        }
    };
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(E_OUTOFMEMORY, nullptr);
    } catch (const std::exception& error) {
        return fail(E_FAIL, error.what());
    } catch (...) {
        return fail(E_FAIL, nullptr);
    }
}

}  // namespace com
