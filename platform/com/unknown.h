// IUnknown and the counted reference ComPtr.
//
// IUnknown and every interface that crosses between a module and its host
// are declared once for C and C++ by the macros of
// platform/oleaut/interface.h: slot n of the vtable is operation n. Each
// interface carries its identifier as `static constexpr GUID IID`, and
// QueryInterface compares identifiers, never C++ types.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/oleaut/interface.h"

// A counted reference to an interface. Copying adds a reference, destruction
// releases it; Query asks the held object for another interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference to `p` (AddRef).
  ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.get())) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& other) {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  // Adopts a reference that the caller already owns (no AddRef).
  static ComPtr Attach(T* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(p_, nullptr); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // Releases what is held and gives the address to receive an out reference.
  T** put() {
    reset();
    return &p_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void swap(ComPtr& other) noexcept { std::swap(p_, other.p_); }

  // Asks the held object for interface U; nil when it is not offered.
  template <class U>
  ComPtr<U> Query() const {
    ComPtr<U> r;
    if (p_) p_->QueryInterface(U::IID, r.put_void());
    return r;
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

// Adopts the reference a slot gave back (the caller's to release).
template <class T>
ComPtr<T> Adopt(T* p) {
  return ComPtr<T>::Attach(p);
}

// Asks `obj` for interface U; true with `out` set when it is offered.
template <class U, class T>
bool Supports(T* obj, ComPtr<U>& out) {
  out = nullptr;
  if (!obj) return false;
  return SUCCEEDED(obj->QueryInterface(U::IID, out.put_void())) && out;
}
template <class U, class T>
bool Supports(const ComPtr<T>& obj, ComPtr<U>& out) {
  return Supports(obj.get(), out);
}
