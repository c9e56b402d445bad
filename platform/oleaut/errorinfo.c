/* The error object and the thread's slot for it. The object lives in this
 * library, so it outlives the module that made it: a host may read the
 * reason after the module is unloaded. */
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#include "platform/oleaut/internal.h"
#include "platform/oleaut/oleauto.h"

typedef struct ErrorObject {
  IErrorInfo info;          /* first: the object's identity */
  ICreateErrorInfo create;
  atomic_uint refs;
  GUID guid;
  BSTR source;
  BSTR description;
  BSTR helpFile;
  DWORD helpContext;
} ErrorObject;

static ErrorObject* FromInfo(IErrorInfo* p) { return (ErrorObject*)p; }
static ErrorObject* FromCreate(ICreateErrorInfo* p) {
  return (ErrorObject*)((char*)p - offsetof(ErrorObject, create));
}

static int SameGuid(const GUID* a, const GUID* b) { return memcmp(a, b, sizeof(GUID)) == 0; }

static HRESULT Query(ErrorObject* self, REFIID iid, void** obj) {
  if (!obj) return E_POINTER;
  if (SameGuid(iid, &IID_IUnknown) || SameGuid(iid, &IID_IErrorInfo)) {
    *obj = &self->info;
  } else if (SameGuid(iid, &IID_ICreateErrorInfo)) {
    *obj = &self->create;
  } else {
    *obj = NULL;
    return E_NOINTERFACE;
  }
  atomic_fetch_add(&self->refs, 1);
  return S_OK;
}

static ULONG AddRefObject(ErrorObject* self) { return atomic_fetch_add(&self->refs, 1) + 1; }

static ULONG ReleaseObject(ErrorObject* self) {
  ULONG left = atomic_fetch_sub(&self->refs, 1) - 1;
  if (left == 0) {
    SysFreeString(self->source);
    SysFreeString(self->description);
    SysFreeString(self->helpFile);
    free(self);
    QAV_COUNT(QAV_LIVE_ERRORINFO, -1);
  }
  return left;
}

static HRESULT GiveText(BSTR text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = NULL;
  if (!text) return S_OK;
  *out = SysAllocStringByteLen((const char*)text, SysStringByteLen(text));
  return *out ? S_OK : E_OUTOFMEMORY;
}

static HRESULT TakeText(BSTR* slot, const OLECHAR* text) {
  BSTR copy = text ? SysAllocString(text) : NULL;
  if (text && !copy) return E_OUTOFMEMORY;
  SysFreeString(*slot);
  *slot = copy;
  return S_OK;
}

static HRESULT InfoQuery(IErrorInfo* This, REFIID iid, void** obj) { return Query(FromInfo(This), iid, obj); }
static ULONG InfoAddRef(IErrorInfo* This) { return AddRefObject(FromInfo(This)); }
static ULONG InfoRelease(IErrorInfo* This) { return ReleaseObject(FromInfo(This)); }
static HRESULT GetGUID(IErrorInfo* This, GUID* guid) {
  if (!guid) return E_POINTER;
  *guid = FromInfo(This)->guid;
  return S_OK;
}
static HRESULT GetSource(IErrorInfo* This, BSTR* source) { return GiveText(FromInfo(This)->source, source); }
static HRESULT GetDescription(IErrorInfo* This, BSTR* description) {
  return GiveText(FromInfo(This)->description, description);
}
static HRESULT GetHelpFile(IErrorInfo* This, BSTR* helpFile) { return GiveText(FromInfo(This)->helpFile, helpFile); }
static HRESULT GetHelpContext(IErrorInfo* This, DWORD* helpContext) {
  if (!helpContext) return E_POINTER;
  *helpContext = FromInfo(This)->helpContext;
  return S_OK;
}

static HRESULT CreateQuery(ICreateErrorInfo* This, REFIID iid, void** obj) {
  return Query(FromCreate(This), iid, obj);
}
static ULONG CreateAddRef(ICreateErrorInfo* This) { return AddRefObject(FromCreate(This)); }
static ULONG CreateRelease(ICreateErrorInfo* This) { return ReleaseObject(FromCreate(This)); }
static HRESULT SetGUID(ICreateErrorInfo* This, REFGUID guid) {
  if (!guid) return E_POINTER;
  FromCreate(This)->guid = *guid;
  return S_OK;
}
static HRESULT SetSource(ICreateErrorInfo* This, const OLECHAR* source) {
  return TakeText(&FromCreate(This)->source, source);
}
static HRESULT SetDescription(ICreateErrorInfo* This, const OLECHAR* description) {
  return TakeText(&FromCreate(This)->description, description);
}
static HRESULT SetHelpFile(ICreateErrorInfo* This, const OLECHAR* helpFile) {
  return TakeText(&FromCreate(This)->helpFile, helpFile);
}
static HRESULT SetHelpContext(ICreateErrorInfo* This, DWORD helpContext) {
  FromCreate(This)->helpContext = helpContext;
  return S_OK;
}

static const IErrorInfoVtbl kInfoVtbl = {InfoQuery, InfoAddRef, InfoRelease, GetGUID,
                                         GetSource, GetDescription, GetHelpFile, GetHelpContext};
static const ICreateErrorInfoVtbl kCreateVtbl = {CreateQuery, CreateAddRef, CreateRelease, SetGUID,
                                                 SetSource, SetDescription, SetHelpFile, SetHelpContext};

HRESULT CreateErrorInfo(ICreateErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = NULL;
  ErrorObject* self = calloc(1, sizeof *self);
  if (!self) return E_OUTOFMEMORY;
  self->info.lpVtbl = &kInfoVtbl;
  self->create.lpVtbl = &kCreateVtbl;
  atomic_init(&self->refs, 1);
  QAV_COUNT(QAV_LIVE_ERRORINFO, 1);
  *info = &self->create;
  return S_OK;
}

/* One slot per thread; a thread that ends releases what its slot held. */
static pthread_key_t slotKey;
static pthread_once_t slotOnce = PTHREAD_ONCE_INIT;

static void ReleaseSlot(void* held) {
  IErrorInfo* info = held;
  info->lpVtbl->Release(info);
}

static void MakeSlotKey(void) { pthread_key_create(&slotKey, ReleaseSlot); }

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
  if (reserved != 0) return E_INVALIDARG;
  pthread_once(&slotOnce, MakeSlotKey);
  IErrorInfo* old = pthread_getspecific(slotKey);
  if (info) info->lpVtbl->AddRef(info);
  if (pthread_setspecific(slotKey, info) != 0) {
    if (info) info->lpVtbl->Release(info);
    return E_OUTOFMEMORY;
  }
  if (old) old->lpVtbl->Release(old);
  return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = NULL;
  if (reserved != 0) return E_INVALIDARG;
  pthread_once(&slotOnce, MakeSlotKey);
  *info = pthread_getspecific(slotKey);
  if (!*info) return S_FALSE;
  pthread_setspecific(slotKey, NULL);
  return S_OK;
}

/* The main thread's slot is not released by the key (its destructors run
 * only for threads that end on their own), so it is released as the
 * library goes. */
__attribute__((destructor)) static void ReleaseMainSlot(void) { SetErrorInfo(0, NULL); }
