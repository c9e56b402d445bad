/* Arrays. A descriptor made here is one block: sixteen bytes that hold the
 * element type in their last four (read by SafeArrayGetVartype, as
 * FADF_HAVEVARTYPE promises), then the descriptor with its bounds. The
 * elements are a block of their own, from malloc, so that SafeArrayRedim can
 * grow or shrink it in place. */
#include <stdlib.h>
#include <string.h>

#include "platform/oleaut/internal.h"
#include "platform/oleaut/oleauto.h"

#define DESCRIPTOR_PREFIX 16

ULONG QavOleAutValueSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_VARIANT: return sizeof(VARIANT);
    case VT_DECIMAL: return sizeof(DECIMAL);
    default: return 0;
  }
}

static USHORT OwnerFeatures(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR;
    case VT_UNKNOWN: return FADF_UNKNOWN;
    case VT_DISPATCH: return FADF_DISPATCH;
    case VT_VARIANT: return FADF_VARIANT;
    default: return 0;
  }
}

#define OWNED_FEATURES (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)

static VARTYPE ElementType(const SAFEARRAY* a) {
  if (a->fFeatures & FADF_HAVEVARTYPE) {
    VARTYPE vt;
    memcpy(&vt, (const char*)a - sizeof(uint32_t), sizeof vt);
    return vt;
  }
  if (a->fFeatures & FADF_BSTR) return VT_BSTR;
  if (a->fFeatures & FADF_UNKNOWN) return VT_UNKNOWN;
  if (a->fFeatures & FADF_DISPATCH) return VT_DISPATCH;
  if (a->fFeatures & FADF_VARIANT) return VT_VARIANT;
  switch (a->cbElements) {
    case 1: return VT_UI1;
    case 2: return VT_I2;
    case 4: return VT_I4;
    default: return VT_I8;
  }
}

/* The count of all elements; 0 with `*ok` false when it overflows. */
static size_t ElementCount(const SAFEARRAY* a, int* ok) {
  size_t count = 1;
  *ok = 1;
  for (USHORT d = 0; d < a->cDims; ++d) {
    size_t n = a->rgsabound[d].cElements;
    if (n != 0 && count > SIZE_MAX / a->cbElements / n) {
      *ok = 0;
      return 0;
    }
    count *= n;
  }
  return count;
}

static void ReleaseElements(SAFEARRAY* a, VARTYPE vt, size_t from, size_t to) {
  /* Plain elements own nothing: a packet's megabytes are not walked. */
  if (vt != VT_BSTR && vt != VT_UNKNOWN && vt != VT_DISPATCH && vt != VT_VARIANT) return;
  char* data = a->pvData;
  for (size_t i = from; i < to; ++i) {
    void* element = data + i * a->cbElements;
    if (vt == VT_BSTR) {
      SysFreeString(*(BSTR*)element);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      IUnknown* unknown = *(IUnknown**)element;
      if (unknown) unknown->lpVtbl->Release(unknown);
    } else if (vt == VT_VARIANT) {
      VariantClear(element);
    }
  }
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT dims, SAFEARRAY** out) {
  if (!out) return E_INVALIDARG;
  *out = NULL;
  ULONG size = QavOleAutValueSize(vt);
  if (size == 0 || dims == 0 || dims > 0xFFFF) return E_INVALIDARG;
  size_t descriptor = offsetof(SAFEARRAY, rgsabound) + dims * sizeof(SAFEARRAYBOUND);
  char* block = calloc(1, DESCRIPTOR_PREFIX + descriptor);
  if (!block) return E_OUTOFMEMORY;
  uint32_t stored = vt;
  memcpy(block + DESCRIPTOR_PREFIX - sizeof stored, &stored, sizeof stored);
  SAFEARRAY* a = (SAFEARRAY*)(block + DESCRIPTOR_PREFIX);
  a->cDims = (USHORT)dims;
  a->fFeatures = (USHORT)(FADF_HAVEVARTYPE | OwnerFeatures(vt));
  a->cbElements = size;
  QAV_COUNT(QAV_LIVE_SAFEARRAY, 1);
  *out = a;
  return S_OK;
}

/* Gives `a` a block for its elements: zero when `zeroed` or when the
 * elements are owned (zero bytes are an empty text, a nil interface and
 * VT_EMPTY alike), otherwise left as the allocator gives them. */
static HRESULT AllocElements(SAFEARRAY* a, int zeroed) {
  if (a->pvData) return E_UNEXPECTED;
  int ok;
  size_t count = ElementCount(a, &ok);
  if (!ok) return E_OUTOFMEMORY;
  size_t bytes = (count ? count : 1) * a->cbElements;
  a->pvData = zeroed || (a->fFeatures & OWNED_FEATURES) ? calloc(1, bytes) : malloc(bytes);
  return a->pvData ? S_OK : E_OUTOFMEMORY;
}

HRESULT SafeArrayAllocData(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  return AllocElements(a, 0);
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds) {
  SAFEARRAY* a;
  if (!bounds || FAILED(SafeArrayAllocDescriptorEx(vt, dims, &a))) return NULL;
  memcpy(a->rgsabound, bounds, dims * sizeof(SAFEARRAYBOUND));
  if (FAILED(AllocElements(a, 1))) {
    SafeArrayDestroy(a);
    return NULL;
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG low, ULONG count) {
  SAFEARRAYBOUND bound = {count, low};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if (a->pvData) {
    int ok;
    ReleaseElements(a, ElementType(a), 0, ElementCount(a, &ok));
    free(a->pvData);
  }
  free((char*)a - DESCRIPTOR_PREFIX);
  QAV_COUNT(QAV_LIVE_SAFEARRAY, -1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == UINT32_MAX) return E_UNEXPECTED;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (a->cLocks == 0) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(a);
  if (FAILED(hr)) return hr;
  *data = a->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim == 0 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim == 0 || dim > a->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND* b = &a->rgsabound[dim - 1];
  *bound = (LONG)((int64_t)b->lLbound + (int64_t)b->cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = ElementType(a);
  return S_OK;
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* a, LONG* indices, void** element) {
  if (!a || !indices || !element) return E_INVALIDARG;
  size_t offset = 0, stride = 1;
  for (USHORT d = 0; d < a->cDims; ++d) {
    const SAFEARRAYBOUND* b = &a->rgsabound[d];
    int64_t i = (int64_t)indices[d] - b->lLbound;
    if (i < 0 || i >= (int64_t)b->cElements) return DISP_E_BADINDEX;
    offset += (size_t)i * stride;
    stride *= b->cElements;
  }
  *element = (char*)a->pvData + offset * a->cbElements;
  return S_OK;
}

/* Copies one element into `to` as an owner of its own copy. */
static HRESULT CopyElement(VARTYPE vt, ULONG size, void* to, const void* from) {
  if (vt == VT_BSTR) {
    BSTR text = *(const BSTR*)from;
    BSTR copy = text ? SysAllocStringByteLen((const char*)text, SysStringByteLen(text)) : NULL;
    if (text && !copy) return E_OUTOFMEMORY;
    *(BSTR*)to = copy;
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    IUnknown* unknown = *(IUnknown* const*)from;
    if (unknown) unknown->lpVtbl->AddRef(unknown);
    *(IUnknown**)to = unknown;
  } else if (vt == VT_VARIANT) {
    VariantInit(to);
    return VariantCopy(to, from);
  } else {
    memcpy(to, from, size);
  }
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* value) {
  if (!value) return E_INVALIDARG;
  void* element;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  return CopyElement(ElementType(a), a->cbElements, value, element);
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value) {
  void* element;
  HRESULT hr = SafeArrayPtrOfIndex(a, indices, &element);
  if (FAILED(hr)) return hr;
  VARTYPE vt = ElementType(a);
  /* A text and an interface come as themselves, every other type by address. */
  int itself = vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
  if (!itself && !value) return E_INVALIDARG;
  union {
    VARIANT variant;
    DECIMAL decimal;
    void* pointer;
  } copy;
  hr = CopyElement(vt, a->cbElements, &copy, itself ? (const void*)&value : value);
  if (FAILED(hr)) return hr;
  size_t index = ((char*)element - (char*)a->pvData) / a->cbElements;
  ReleaseElements(a, vt, index, index + 1);
  memcpy(element, &copy, a->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
  if (!copy) return E_INVALIDARG;
  *copy = NULL;
  if (!a) return S_OK;
  VARTYPE vt = ElementType(a);
  SAFEARRAY* c;
  HRESULT hr = SafeArrayAllocDescriptorEx(vt, a->cDims, &c);
  if (FAILED(hr)) return hr;
  if (c->cbElements != a->cbElements) {
    /* A descriptor made elsewhere whose element size is not its type's. */
    SafeArrayDestroy(c);
    return E_INVALIDARG;
  }
  memcpy(c->rgsabound, a->rgsabound, a->cDims * sizeof(SAFEARRAYBOUND));
  /* Owned elements start zero, so that a copy that fails half way frees
   * only what it copied; plain ones are written once, in one piece. */
  hr = AllocElements(c, 0);
  if (FAILED(hr)) {
    SafeArrayDestroy(c);
    return hr;
  }
  int ok;
  size_t count = ElementCount(a, &ok);
  if (!(c->fFeatures & OWNED_FEATURES)) {
    if (count) memcpy(c->pvData, a->pvData, count * a->cbElements);
    *copy = c;
    return S_OK;
  }
  for (size_t i = 0; i < count; ++i) {
    size_t offset = i * a->cbElements;
    hr = CopyElement(vt, a->cbElements, (char*)c->pvData + offset, (char*)a->pvData + offset);
    if (FAILED(hr)) {
      SafeArrayDestroy(c);
      return hr;
    }
  }
  *copy = c;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (a->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if (a->fFeatures & FADF_FIXEDSIZE) return E_INVALIDARG;
  int ok;
  size_t before = ElementCount(a, &ok);
  SAFEARRAYBOUND* last = &a->rgsabound[a->cDims - 1];
  SAFEARRAYBOUND kept = *last;
  *last = *bound;
  size_t after = ElementCount(a, &ok);
  if (!ok) {
    *last = kept;
    return E_OUTOFMEMORY;
  }
  VARTYPE vt = ElementType(a);
  if (after < before) ReleaseElements(a, vt, after, before);
  /* The last dimension varies slowest: its elements are the block's tail. */
  void* data = realloc(a->pvData, (after ? after : 1) * a->cbElements);
  if (!data) {
    /* Only a growth can fail here; the elements are as they were. */
    *last = kept;
    return E_OUTOFMEMORY;
  }
  a->pvData = data;
  if (after > before) memset((char*)data + before * a->cbElements, 0, (after - before) * a->cbElements);
  return S_OK;
}
