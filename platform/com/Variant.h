#pragma once
// The few variant kinds that event arguments need.

#include "platform/com/Bstr.h"

struct IUnknown;
struct IDispatch;

using VARTYPE = WORD;
using VARIANT_BOOL = std::int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_UNKNOWN = 13,
    VT_I8 = 20,
};

struct VARIANT {
    VARTYPE vt;
    union {
        LONG lVal;
        LONGLONG llVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
    };
};

void VariantInit(VARIANT* v);
// Frees what the variant owns (string, reference) and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
