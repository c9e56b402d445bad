// The root of the class hierarchy and the reference-counted object base.
//
// TObject gives every object a virtual destructor, its class name and the
// two construction hooks: AfterConstruction runs once the most-derived
// constructor has finished, BeforeDestruction before the first destructor
// starts, so both may call virtual operations of the whole object. Objects are
// therefore made with NewObject<T>(...) and ended with Free (or FreeAndNil,
// or a ObjectPtr), never with bare new and delete.
//
// TPersistent adds copying between objects of related classes (Assign).
// TInterfacedObject is the counted IUnknown implementation: the object is
// freed when its last reference is released. Implements<Base, I...> adds COM
// interfaces to TInterfacedObject (or to any IUnknown-implementing base, such
// as TComponent) and answers QueryInterface for them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <typeinfo>
#include <utility>

#include "platform/com/unknown.h"
#include "platform/rtl/text_types.h"

class TObject;

// The name of a class as messages know it: demangled, without namespaces
// ("TStringList").
String ClassNameOf(const std::type_info& type);

// A handler of an event that only names its sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // The name of the object's most-derived class, e.g. "TStringList".
  String ClassName() const;

  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  // Runs BeforeDestruction, then destroys the object.
  void Free();

 protected:
  // The interface pointer for `iid`, or nullptr: the lookup behind the
  // QueryInterface of the IUnknown-implementing bases. Classes extend it for
  // the interfaces they implement and fall back to the inherited lookup.
  virtual void* GetInterface(const GUID& iid);
  // QueryInterface over GetInterface, with one reference added through `self`.
  HRESULT QueryByLookup(IUnknown* self, const GUID& iid, void** obj);
};

// Constructs a T and runs its AfterConstruction. Should AfterConstruction
// raise, the object is destroyed and the exception passes on.
template <class T, class... Args>
T* NewObject(Args&&... args) {
  std::unique_ptr<T> obj(new T(std::forward<Args>(args)...));
  obj->AfterConstruction();
  return obj.release();
}

template <class T>
void FreeAndNil(T*& obj) {
  if (T* p = std::exchange(obj, nullptr)) p->Free();
}

// Sole ownership of an object, ended with Free.
struct ObjectFree {
  void operator()(TObject* obj) const { obj->Free(); }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectFree>;

template <class T, class... Args>
ObjectPtr<T> MakeObject(Args&&... args) {
  return ObjectPtr<T>(NewObject<T>(std::forward<Args>(args)...));
}

class TPersistent : public TObject {
 public:
  // Copies Source into this object. Unless this class knows Source's class,
  // Source is asked to AssignTo this object; when neither can, EConvertError
  // "Cannot assign a <source class> to a <this class>".
  virtual void Assign(TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest);
};

// Counted IUnknown base. The count is 0 once NewObject returns; the first
// AddRef makes it 1 and the Release that brings it back to 0 frees the object.
// During construction the count is held at 1, so a constructor may hand out
// and drop references to itself without ending its own life.
class TInterfacedObject : public TObject, public IUnknown {
 public:
  TInterfacedObject() = default;

  HRESULT QueryInterface(const GUID& iid, void** obj) override;
  ULONG AddRef() override;
  ULONG Release() override;

  ULONG RefCount() const { return refCount_.load(); }
  // Releases the hold of the construction phase; overrides call it first.
  void AfterConstruction() override;

 protected:
  void* GetInterface(const GUID& iid) override;

 private:
  std::atomic<ULONG> refCount_{1};
};

// Base plus the interfaces Is...: every interface's IUnknown slots go to Base's
// implementation, and QueryInterface finds each Is by its IID (an interface's
// parents are found only if the class lists them through a GetInterface
// override of its own).
template <class Base, class... Is>
class Implements : public Base, public Is... {
 public:
  using Base::Base;

  HRESULT QueryInterface(const GUID& iid, void** obj) override {
    return Base::QueryInterface(iid, obj);
  }
  ULONG AddRef() override { return Base::AddRef(); }
  ULONG Release() override { return Base::Release(); }

 protected:
  void* GetInterface(const GUID& iid) override {
    void* found = nullptr;
    ((found = found ? found : (iid == Is::IID ? static_cast<Is*>(this) : nullptr)), ...);
    return found ? found : Base::GetInterface(iid);
  }
};
