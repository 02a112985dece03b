/*
 * Resets variants to empty; VariantClear first gives up the string or reference that the tag
 * names.
 */
#include "platform/com/Variant.h"

#include "platform/com/Unknown.h"

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v)
        return E_INVALIDARG;
    switch (v->vt) {
    case VT_BSTR:
        SysFreeString(v->bstrVal);
        break;
    case VT_UNKNOWN:
        if (v->punkVal)
            v->punkVal->Release();
        break;
    case VT_DISPATCH:
        if (v->pdispVal)
            v->pdispVal->Release();
        break;
    default:
        break;
    }
    // With the tag back at VT_EMPTY, a second clear releases nothing.
    VariantInit(v);
    return S_OK;
}
