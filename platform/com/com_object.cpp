#include "platform/com/com_object.h"

#include <algorithm>
#include <mutex>

#include "platform/com/registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

// ---- TComObject --------------------------------------------------------------

TComObject::~TComObject() {
  if (factory_) factory_->Server().CountObject(false);
}

HRESULT TComObject::QueryInterface(const GUID& iid, void** obj) { return QueryByLookup(this, iid, obj); }

ULONG TComObject::AddRef() { return ++refCount_; }

ULONG TComObject::Release() {
  const ULONG count = --refCount_;
  if (count == 0) Free();
  return count;
}

HRESULT TComObject::InterfaceSupportsErrorInfo(const GUID& iid) {
  return GetInterface(iid) ? S_OK : S_FALSE;
}

void TComObject::AfterConstruction() { --refCount_; }

HRESULT TComObject::SafeCallException(const GUID& iid) {
  return HandleSafeCallException(iid, factory_ ? factory_->ProgID() : String());
}

void* TComObject::GetInterface(const GUID& iid) {
  if (iid == IUnknown::IID || iid == ISupportErrorInfo::IID) return static_cast<ISupportErrorInfo*>(this);
  return TObject::GetInterface(iid);
}

// ---- TComClassManager ----------------------------------------------------------

void TComClassManager::ForEachFactory(const std::function<void(TComObjectFactory*)>& proc) {
  std::unique_lock guard(lock_);
  for (TComObjectFactory* factory : factories_) proc(factory);
}

TComObjectFactory* TComClassManager::GetFactoryFromClassID(const CLSID& classID) const {
  std::shared_lock guard(lock_);
  for (TComObjectFactory* factory : factories_)
    if (factory->ClassID() == classID) return factory;
  return nullptr;
}

TComObjectFactory* TComClassManager::GetFactoryFromClassName(const String& className) const {
  std::shared_lock guard(lock_);
  for (TComObjectFactory* factory : factories_)
    if (SameText(factory->ClassName(), className)) return factory;
  return nullptr;
}

void TComClassManager::AddObjectFactory(TComObjectFactory* factory) {
  std::unique_lock guard(lock_);
  factories_.insert(factories_.begin(), factory);
}

void TComClassManager::RemoveObjectFactory(TComObjectFactory* factory) {
  std::unique_lock guard(lock_);
  factories_.erase(std::remove(factories_.begin(), factories_.end(), factory), factories_.end());
}

// ---- TComServer ------------------------------------------------------------------

TComServer::TComServer(String serverName) : serverName_(std::move(serverName)) {}

std::int32_t TComServer::CountObject(bool created) { return created ? ++objectCount_ : --objectCount_; }

std::int32_t TComServer::CountLock(bool lock) {
  if (lock) return ++lockCount_;
  std::int32_t count = lockCount_.load();
  while (count > 0 && !lockCount_.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? count - 1 : 0;
}

HRESULT TComServer::DllGetClassObject(const CLSID& clsid, const GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  TComObjectFactory* factory = classManager_.GetFactoryFromClassID(clsid);
  if (!factory) return CLASS_E_CLASSNOTAVAILABLE;
  return SUCCEEDED(factory->QueryInterface(iid, obj)) ? S_OK : E_NOINTERFACE;
}

HRESULT TComServer::DllCanUnloadNow() const { return CanUnloadNow() ? S_OK : S_FALSE; }

HRESULT TComServer::DllRegisterServer() {
  return SafeCall(GUID{}, ServerName(), E_FAIL, [&] { UpdateRegistry(true); });
}

HRESULT TComServer::DllUnregisterServer() {
  return SafeCall(GUID{}, ServerName(), E_FAIL, [&] { UpdateRegistry(false); });
}

void TComServer::UpdateRegistry(bool doRegister) {
  classManager_.ForEachFactory([&](TComObjectFactory* factory) { factory->UpdateRegistry(doRegister); });
}

// ---- TComObjectFactory -------------------------------------------------------------

TComObjectFactory::TComObjectFactory(TComServer& server, TComObjectCreator comClass, const CLSID& classID,
                                     String className, String description, TClassInstancing instancing,
                                     TThreadingModel threadingModel)
    : server_(server),
      comClass_(std::move(comClass)),
      classID_(classID),
      className_(std::move(className)),
      description_(std::move(description)),
      instancing_(instancing),
      threadingModel_(threadingModel) {
  if (instancing_ != ciInternal) progID_ = server_.ServerName() + "." + className_;
  server_.ClassManager().AddObjectFactory(this);
}

TComObjectFactory::~TComObjectFactory() { server_.ClassManager().RemoveObjectFactory(this); }

HRESULT TComObjectFactory::QueryInterface(const GUID& iid, void** obj) {
  return QueryByLookup(this, iid, obj);
}

ULONG TComObjectFactory::AddRef() { return ++refCount_; }

ULONG TComObjectFactory::Release() { return --refCount_; }

HRESULT TComObjectFactory::CreateInstance(IUnknown* outer, const GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return SafeCall(IClassFactory::IID, progID_, E_UNEXPECTED, [&] {
    // The hold frees an object that does not offer `iid`.
    ComPtr<IUnknown> hold(static_cast<ISupportErrorInfo*>(CreateComObject(nullptr)));
    return hold->QueryInterface(iid, obj);
  });
}

HRESULT TComObjectFactory::LockServer(BOOL lock) {
  server_.CountLock(lock != 0);
  return S_OK;
}

TComObject* TComObjectFactory::CreateComObject(IUnknown* controller) {
  if (controller) OleError(CLASS_E_NOAGGREGATION);
  std::unique_ptr<TComObject> obj(comClass_());
  obj->factory_ = this;
  server_.CountObject(true);
  obj->Initialize();
  obj->AfterConstruction();
  return obj.release();
}

void TComObjectFactory::UpdateRegistry(bool doRegister) {
  if (instancing_ == ciInternal) return;
  if (!doRegister) {
    UnregisterProgID(progID_);
    UnregisterClassObject(classID_, CLSCTX_INPROC_SERVER);
    return;
  }
  static const char* const models[] = {"", "Apartment", "Free", "Both", "Neutral"};
  TComServer* server = &server_;
  RegisterClassObject(
      classID_, CLSCTX_INPROC_SERVER,
      [server](const CLSID& clsid, const GUID& iid, void** obj) { return server->DllGetClassObject(clsid, iid, obj); },
      description_, models[threadingModel_]);
  RegisterProgID(progID_, classID_);
}

void* TComObjectFactory::GetInterface(const GUID& iid) {
  if (iid == IUnknown::IID || iid == IClassFactory::IID) return static_cast<IClassFactory*>(this);
  return TObject::GetInterface(iid);
}
