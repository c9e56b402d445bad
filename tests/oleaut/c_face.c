/* The C face of the contract's headers, compiled by the C compiler: the
 * layouts it sees, and an object written in C for the tests to hand across. */
#include <stddef.h>
#include <stdlib.h>

#include "platform/oleaut/interface.h"
#include "platform/oleaut/oleauto.h"
#include "tests/oleaut/c_face.h"

const struct CLayout kCLayout = {
    sizeof(GUID),
    sizeof(VARIANT),
    offsetof(VARIANT, vt),
    offsetof(VARIANT, lVal),
    offsetof(VARIANT, decVal),
    sizeof(SAFEARRAY),
    offsetof(SAFEARRAY, pvData),
    offsetof(SAFEARRAY, rgsabound),
    sizeof(SAFEARRAYBOUND),
    sizeof(VARIANT_BOOL),
    sizeof(OLECHAR),
    sizeof(IUnknownVtbl) / sizeof(void*),
    offsetof(IErrorInfoVtbl, GetHelpContext) / sizeof(void*),
    offsetof(ICreateErrorInfoVtbl, SetHelpContext) / sizeof(void*),
    offsetof(ISupportErrorInfoVtbl, InterfaceSupportsErrorInfo) / sizeof(void*),
};

typedef struct CObject {
  IUnknown unknown;
  ULONG refs;
  ULONG* released;
} CObject;

static HRESULT CQuery(IUnknown* This, REFIID iid, void** obj) {
  (void)iid;
  *obj = This;
  This->lpVtbl->AddRef(This);
  return S_OK;
}
static ULONG CAddRef(IUnknown* This) { return ++((CObject*)This)->refs; }
static ULONG CRelease(IUnknown* This) {
  CObject* self = (CObject*)This;
  ULONG left = --self->refs;
  if (left == 0) {
    ++*self->released;
    free(self);
  }
  return left;
}
static const IUnknownVtbl kCObjectVtbl = {CQuery, CAddRef, CRelease};

IUnknown* NewCObject(ULONG* released) {
  CObject* self = malloc(sizeof *self);
  self->unknown.lpVtbl = &kCObjectVtbl;
  self->refs = 1;
  self->released = released;
  return &self->unknown;
}

HRESULT CDescribeFailure(const OLECHAR* description) {
  ICreateErrorInfo* create = NULL;
  HRESULT hr = CreateErrorInfo(&create);
  if (FAILED(hr)) return hr;
  create->lpVtbl->SetDescription(create, description);
  create->lpVtbl->SetGUID(create, &IID_ISupportErrorInfo);
  IErrorInfo* info = NULL;
  create->lpVtbl->QueryInterface(create, &IID_IErrorInfo, (void**)&info);
  create->lpVtbl->Release(create);
  hr = SetErrorInfo(0, info);
  info->lpVtbl->Release(info);
  return FAILED(hr) ? hr : E_FAIL;
}
