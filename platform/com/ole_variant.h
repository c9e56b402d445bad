// The C++ face's conversions between OleVariant, the variant inside, and
// OLE's VARIANT, the variant of every interface slot, and OwnedVariant, the
// owner of a VARIANT that clears it as it goes.
//
// Only OLE's type codes cross: the platform's own 8-bit and UTF-8 texts
// (varString, varUString) become BSTRs, and come back as varOleStr. Arrays
// cross as SAFEARRAYs made by the shared run-time library, of the same
// bounds and element type (a text array as VT_BSTR); a by-reference variant
// crosses as the value it refers to, since its target is a C++ object.
// A VARIANT a conversion reads is borrowed, unless it is handed over (an
// rvalue); one it makes is the receiver's. A byte array, a data packet,
// crosses without a copy when it is handed over, in either direction:
//   VARIANT out = ToVARIANT(std::move(packet));   // an implementation answers
//   OleVariant in = OwnedVariant::Take(p->Op());  // a caller takes the answer
// Copying an OleVariant still copies its array.
// A code the platform does not hold (VT_DECIMAL, a record) raises
// EVariantError; memory running out raises std::bad_alloc.
#pragma once

#include <utility>

#include "platform/com/variant.h"
#include "platform/oleaut/oleauto.h"

// A new VARIANT holding `value`, which the receiver clears.
VARIANT ToVARIANT(const OleVariant& value);
// The same, handing `value` over: a byte array (a data packet) goes as the
// very SAFEARRAY it holds, without a copy. `value` is left empty.
VARIANT ToVARIANT(OleVariant&& value);
// A copy of a borrowed VARIANT. VT_INT and VT_UINT read as Integer and
// LongWord; a VT_BYREF variant reads as the value it refers to.
OleVariant FromVARIANT(const VARIANT& value);
// The value of a VARIANT the caller owns (a slot's result or out-argument),
// which it hands over: a byte array made by the shared library (VT_ARRAY |
// VT_UI1, unlocked) is held as the very SAFEARRAY it is, without a copy;
// anything else is read as a copy and cleared. `value` is left VT_EMPTY,
// and is cleared when the conversion raises.
OleVariant FromVARIANT(VARIANT&& value);

class OwnedVariant {
 public:
  OwnedVariant() { VariantInit(&v_); }
  explicit OwnedVariant(const OleVariant& value) : v_(ToVARIANT(value)) {}
  // Holds `value` itself, a byte array without a copy; `value` is left empty.
  explicit OwnedVariant(OleVariant&& value) : v_(ToVARIANT(std::move(value))) {}
  OwnedVariant(const OwnedVariant& other);
  OwnedVariant(OwnedVariant&& other) noexcept : v_(other.v_) { VariantInit(&other.v_); }
  OwnedVariant& operator=(OwnedVariant other) noexcept {
    std::swap(v_, other.v_);
    return *this;
  }
  ~OwnedVariant() { VariantClear(&v_); }

  // Adopts a VARIANT the caller owns (a result or an out-argument of a slot).
  static OwnedVariant Attach(const VARIANT& value) {
    OwnedVariant r;
    r.v_ = value;
    return r;
  }
  // The value of a VARIANT a slot gave back, which it adopts as
  // FromVARIANT(VARIANT&&) does: a data packet without a copy.
  static OleVariant Take(const VARIANT& value) {
    VARIANT adopted = value;
    return FromVARIANT(std::move(adopted));
  }

  // The VARIANT to pass as an in-argument; it stays this owner's.
  const VARIANT& get() const { return v_; }
  // Clears what is held and gives the address to receive an out-argument.
  VARIANT* put() {
    VariantClear(&v_);
    return &v_;
  }
  // The address to pass as an in-out argument: the callee reads what is held
  // and may clear it and fill it anew.
  VARIANT* inout() { return &v_; }
  // The value held, adopted as Take does (a data packet without a copy); the
  // owner is empty afterwards.
  OleVariant TakeValue() { return FromVARIANT(std::move(v_)); }
  // Gives the VARIANT up, for a slot that answers one.
  VARIANT Detach() {
    VARIANT r = v_;
    VariantInit(&v_);
    return r;
  }
  OleVariant Value() const { return FromVARIANT(v_); }

 private:
  VARIANT v_;
};
