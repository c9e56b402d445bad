// The vtable slot that a pointer to a virtual member function calls, read
// from the pointer's representation in the Itanium C++ ABI (g++ and clang):
// a pair {ptr, adj} where, for a virtual function, ptr holds 1 plus the byte
// offset of the slot (or, in the ARM variant, the offset itself with the
// virtual mark in the low bit of adj).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace vtable {

struct MemberPointerRep {
  std::uintptr_t ptr;
  std::ptrdiff_t adj;
};

// The 0-based slot of `member`; std::logic_error when it is not virtual.
template <class M>
std::ptrdiff_t Slot(M member) {
  static_assert(sizeof(M) == sizeof(MemberPointerRep), "not an Itanium member function pointer");
  MemberPointerRep rep;
  std::memcpy(&rep, &member, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
  const bool isVirtual = (rep.adj & 1) != 0;
  const std::uintptr_t offset = rep.ptr;
#else
  const bool isVirtual = (rep.ptr & 1) != 0;
  const std::uintptr_t offset = rep.ptr - 1;
#endif
  if (!isVirtual) throw std::logic_error("not a virtual member function");
  return static_cast<std::ptrdiff_t>(offset / sizeof(void*));
}

// How many slots the vtable of interface I has: the slot that a first virtual
// function added by a derived interface would take.
template <class I>
std::ptrdiff_t SlotCount() {
  struct Extended : I {
    virtual void Added() = 0;
  };
  return Slot(&Extended::Added);
}

// Operation n of an interface counts from 1 after the operations of `Parent`.
template <class Parent, class M>
std::ptrdiff_t OperationNumber(M member) {
  return Slot(member) - SlotCount<Parent>() + 1;
}

// How many operations interface I declares after those of `Parent`.
template <class Parent, class I>
std::ptrdiff_t OperationCount() {
  return SlotCount<I>() - SlotCount<Parent>();
}

}  // namespace vtable
