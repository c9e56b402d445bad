/* Variants: what a variant owns is its text, its array or its interface
 * reference, unless it is by reference (VT_BYREF), when it owns nothing. */
#include <string.h>

#include "platform/oleaut/internal.h"
#include "platform/oleaut/oleauto.h"

static int IsScalar(VARTYPE vt) {
  switch (vt) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_ERROR:
    case VT_BOOL:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT: return 1;
    default: return 0;
  }
}

static int IsOwned(VARTYPE vt) { return vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH; }

/* Whether `vt` is a type code a variant may hold. */
static int IsValid(VARTYPE vt) {
  VARTYPE base = vt & VT_TYPEMASK;
  if (vt & ~(VT_TYPEMASK | VT_ARRAY | VT_BYREF)) return 0;
  if (vt & (VT_ARRAY | VT_BYREF)) return IsScalar(base) || IsOwned(base) || base == VT_VARIANT;
  return base == VT_EMPTY || base == VT_NULL || IsScalar(base) || IsOwned(base);
}

void VariantInit(VARIANTARG* v) {
  if (!v) return;
  v->vt = VT_EMPTY;
  v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValid(v->vt)) return DISP_E_BADVARTYPE;
  if (v->vt & VT_BYREF) {
  } else if (v->vt & VT_ARRAY) {
    HRESULT hr = SafeArrayDestroy(v->parray);
    if (FAILED(hr)) return hr;
  } else if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
    v->punkVal->lpVtbl->Release(v->punkVal);
  }
  VariantInit(v);
  return S_OK;
}

/* Makes `*to` (uninitialised) an owning copy of `from`, which is not by
 * reference. */
static HRESULT CopyValue(VARIANT* to, const VARIANT* from) {
  *to = *from;
  if (from->vt & VT_ARRAY) return SafeArrayCopy(from->parray, &to->parray);
  if (from->vt == VT_BSTR && from->bstrVal) {
    to->bstrVal = SysAllocStringByteLen((const char*)from->bstrVal, SysStringByteLen(from->bstrVal));
    if (!to->bstrVal) return E_OUTOFMEMORY;
  } else if ((from->vt == VT_UNKNOWN || from->vt == VT_DISPATCH) && from->punkVal) {
    from->punkVal->lpVtbl->AddRef(from->punkVal);
  }
  return S_OK;
}

/* Clears `dest` and moves `copy` into it; frees `copy` when `dest` cannot be
 * cleared. */
static HRESULT Replace(VARIANT* dest, VARIANT* copy) {
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VariantClear(copy);
    return hr;
  }
  *dest = *copy;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (dest == source) return S_OK;
  if (!IsValid(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy = *source;
  HRESULT hr = (source->vt & VT_BYREF) ? S_OK : CopyValue(&copy, source);
  if (FAILED(hr)) return hr;
  return Replace(dest, &copy);
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* source) {
  if (!dest || !source) return E_INVALIDARG;
  if (!(source->vt & VT_BYREF)) return VariantCopy(dest, source);
  if (!IsValid(source->vt) || !source->byref) return E_INVALIDARG;
  VARTYPE vt = source->vt & ~VT_BYREF;
  VARIANT value;
  VariantInit(&value);
  if (vt == VT_VARIANT) {
    /* A reference to a variant that is itself a reference goes no further. */
    if ((source->pvarVal->vt & VT_BYREF) || !IsValid(source->pvarVal->vt)) return E_INVALIDARG;
    value = *source->pvarVal;
  } else if (vt & VT_ARRAY) {
    value.vt = vt;
    value.parray = *source->pparray;
  } else if (vt == VT_BSTR) {
    value.vt = vt;
    value.bstrVal = *source->pbstrVal;
  } else if (IsOwned(vt)) {
    value.vt = vt;
    value.punkVal = *source->ppunkVal;
  } else if (vt == VT_DECIMAL) {
    memcpy(&value.decVal, source->pdecVal, sizeof(DECIMAL));
    value.vt = VT_DECIMAL;
  } else {
    value.vt = vt;
    memcpy(&value.llVal, source->byref, QavOleAutValueSize(vt));
  }
  VARIANT copy;
  HRESULT hr = CopyValue(&copy, &value);
  if (FAILED(hr)) return hr;
  return Replace(dest, &copy);
}
