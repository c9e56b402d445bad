#include "platform/rtl/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "platform/rtl/exceptions.h"

String ClassNameOf(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  const String name = status == 0 && demangled ? String(demangled.get()) : String(mangled);
  const auto qualifier = name.rfind("::", name.find('<'));
  return qualifier == String::npos ? name : name.substr(qualifier + 2);
}

String TObject::ClassName() const { return ClassNameOf(typeid(*this)); }

void TObject::Free() {
  BeforeDestruction();
  delete this;
}

void* TObject::GetInterface(const GUID&) { return nullptr; }

HRESULT TObject::QueryByLookup(IUnknown* self, const GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = GetInterface(iid);
  if (!*obj) return E_NOINTERFACE;
  self->AddRef();
  return S_OK;
}

void TPersistent::Assign(TPersistent* Source) {
  if (!Source) throw EConvertError("Cannot assign a nil to a " + ClassName());
  Source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* Dest) {
  throw EConvertError("Cannot assign a " + ClassName() + " to a " + Dest->ClassName());
}

HRESULT TInterfacedObject::QueryInterface(const GUID& iid, void** obj) {
  return QueryByLookup(this, iid, obj);
}

ULONG TInterfacedObject::AddRef() { return ++refCount_; }

ULONG TInterfacedObject::Release() {
  const ULONG count = --refCount_;
  if (count == 0) Free();
  return count;
}

void TInterfacedObject::AfterConstruction() { --refCount_; }

void* TInterfacedObject::GetInterface(const GUID& iid) {
  return iid == IUnknown::IID ? static_cast<IUnknown*>(this) : TObject::GetInterface(iid);
}
