// The COM server framework of a module: its server object, its COM object
// base and the class factories that create those objects.
//
// Each module binary owns one TComServer (a function-local static in the
// module's own code, so that every module has its own even though this
// library is shared). The server counts the module's live objects and the
// locks on its factories, which is what DllCanUnloadNow answers from, and
// keeps the module's class manager: the list of its factories, most recently
// created first. A factory (TComObjectFactory) joins its server's class
// manager when it is constructed and leaves it when destroyed; it creates
// objects of a TComObject class, which count towards the server while alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/com/error_info.h"
#include "platform/rtl/object.h"

class TComObjectFactory;
class TComServer;

// Whether a class is entered into the registry stand-in when its server
// registers: internal classes never are, and are reachable only through
// their module's DllGetClassObject.
enum TClassInstancing { ciInternal, ciSingleInstance, ciMultiInstance };
enum TThreadingModel { tmSingle, tmApartment, tmFree, tmBoth, tmNeutral };

// The counted COM object of the framework. A factory constructs it, binds
// it to itself (the object then counts towards the factory's server until
// destroyed), calls Initialize and then AfterConstruction; the count is 0
// once that is done, and the Release that brings it back to 0 frees it.
// Interfaces are added with Implements<TComObject, I...>.
class TComObject : public TObject, public ISupportErrorInfo {
 public:
  TComObject() = default;
  ~TComObject() override;

  HRESULT QueryInterface(const GUID& iid, void** obj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // S_OK for every interface the object offers, S_FALSE for others.
  HRESULT InterfaceSupportsErrorInfo(const GUID& iid) override;

  // Set-up of derived classes, run by the factory after construction (so it
  // may call virtual operations) and before AfterConstruction.
  virtual void Initialize() {}
  // Releases the hold of the construction phase; overrides call it first.
  void AfterConstruction() override;

  // The factory that created the object; nil for one constructed directly.
  TComObjectFactory* Factory() const { return factory_; }
  ULONG RefCount() const { return refCount_.load(); }

  // For the catch block of an interface operation of interface `iid`: as
  // HandleSafeCallException, with the factory's ProgID as the source.
  HRESULT SafeCallException(const GUID& iid);

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  friend class TComObjectFactory;
  TComObjectFactory* factory_ = nullptr;
  std::atomic<ULONG> refCount_{1};
};

// Makes a new object of a TComObject class (with new, not yet initialised).
using TComObjectCreator = std::function<TComObject*()>;
template <class T>
TComObjectCreator ComClass() {
  return [] { return new T(); };
}

// The list of a server's factories, most recently created first, guarded by
// a read/write lock.
class TComClassManager {
 public:
  // Calls `proc` for each factory in list order, holding the lock for
  // writing throughout, so the list cannot change during the walk; `proc`
  // must not create or destroy factories.
  void ForEachFactory(const std::function<void(TComObjectFactory*)>& proc);
  // The factory of the class, or nil.
  TComObjectFactory* GetFactoryFromClassID(const CLSID& classID) const;
  // The factory whose class name matches ignoring letter case, or nil.
  TComObjectFactory* GetFactoryFromClassName(const String& className) const;

 private:
  friend class TComObjectFactory;
  void AddObjectFactory(TComObjectFactory* factory);
  void RemoveObjectFactory(TComObjectFactory* factory);

  mutable std::shared_mutex lock_;
  std::vector<TComObjectFactory*> factories_;
};

// The server object of one module binary.
class TComServer {
 public:
  // `serverName` starts the ProgIDs of the module's registered classes
  // ("<serverName>.<className>").
  explicit TComServer(String serverName);
  TComServer(const TComServer&) = delete;
  TComServer& operator=(const TComServer&) = delete;

  const String& ServerName() const { return serverName_; }
  TComClassManager& ClassManager() { return classManager_; }

  std::int32_t ObjectCount() const { return objectCount_.load(); }
  std::int32_t LockCount() const { return lockCount_.load(); }
  // Counts an object created (true) or destroyed (false); answers the new count.
  std::int32_t CountObject(bool created);
  // Counts a lock taken (true) or given back (false); never below zero.
  std::int32_t CountLock(bool lock);
  bool CanUnloadNow() const { return ObjectCount() == 0 && LockCount() == 0; }

  // The four standard exports of a module, answered for this server.
  // DllGetClassObject: the factory of `clsid` asked for `iid` (E_NOINTERFACE
  // when it lacks it), or CLASS_E_CLASSNOTAVAILABLE with a nil result.
  HRESULT DllGetClassObject(const CLSID& clsid, const GUID& iid, void** obj);
  // S_OK when no object is alive and no factory locked, else S_FALSE.
  HRESULT DllCanUnloadNow() const;
  // Enter (remove) every factory's class into (from) the registry stand-in;
  // S_OK, or E_FAIL when that fails.
  HRESULT DllRegisterServer();
  HRESULT DllUnregisterServer();
  // As the two above, raising what the factories raise.
  void UpdateRegistry(bool doRegister);

 private:
  String serverName_;
  TComClassManager classManager_;
  std::atomic<std::int32_t> objectCount_{0};
  std::atomic<std::int32_t> lockCount_{0};
};

// The class factory of one TComObject class. It belongs to the module (its
// AddRef and Release do not free it) and is destroyed with it.
class TComObjectFactory : public TObject, public IClassFactory {
 public:
  TComObjectFactory(TComServer& server, TComObjectCreator comClass, const CLSID& classID,
                    String className, String description, TClassInstancing instancing,
                    TThreadingModel threadingModel = tmSingle);
  ~TComObjectFactory() override;

  HRESULT QueryInterface(const GUID& iid, void** obj) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Failures of the object's construction leave as their result code (see
  // HandleSafeCallException), with error information for IClassFactory.
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** obj) override;
  HRESULT LockServer(BOOL lock) override;

  // A new object bound to this factory, initialised, with reference count 0;
  // raises what its construction raises (the object is then freed).
  // `controller` must be nil: aggregation is not supported.
  virtual TComObject* CreateComObject(IUnknown* controller);
  // Enters the class (and its ProgID) into the registry stand-in, or removes
  // it; nothing for internal instancing.
  virtual void UpdateRegistry(bool doRegister);

  TComServer& Server() const { return server_; }
  const CLSID& ClassID() const { return classID_; }
  const String& ClassName() const { return className_; }
  const String& Description() const { return description_; }
  TClassInstancing Instancing() const { return instancing_; }
  TThreadingModel ThreadingModel() const { return threadingModel_; }
  // "<server name>.<class name>"; empty for internal instancing.
  const String& ProgID() const { return progID_; }

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  TComServer& server_;
  TComObjectCreator comClass_;
  CLSID classID_;
  String className_;
  String description_;
  TClassInstancing instancing_;
  TThreadingModel threadingModel_;
  String progID_;
  std::atomic<ULONG> refCount_{0};
};
