// BStr, the C++ face's owner of a BSTR, the text type of every interface
// slot: it frees its text as it goes, and converts to and from WideString,
// the text type inside. A BSTR given to a slot as an in-argument is the
// caller's and only borrowed; one a slot gives back belongs to the receiver,
// which adopts it (BStr::Attach, or put() as the out-argument).
#pragma once

#include <utility>

#include "platform/com/widestring.h"
#include "platform/oleaut/oleauto.h"

// The automation's Boolean of a slot, written as -1 for true and read as
// true for any value but 0.
constexpr VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
constexpr bool FromVariantBool(VARIANT_BOOL value) { return value != 0; }

class BStr {
 public:
  BStr() = default;
  explicit BStr(const WideString& text) : b_(Alloc(text)) {}
  BStr(const BStr& other) : b_(Alloc(other.Wide())) {}
  BStr(BStr&& other) noexcept : b_(std::exchange(other.b_, nullptr)) {}
  BStr& operator=(BStr other) noexcept {
    std::swap(b_, other.b_);
    return *this;
  }
  ~BStr() { SysFreeString(b_); }

  // Adopts a text the caller owns.
  static BStr Attach(BSTR b) {
    BStr r;
    r.b_ = b;
    return r;
  }
  // A new BSTR holding `text`, for a slot that gives a text back; nil for
  // the empty text, which is the same.
  static BSTR Alloc(const WideString& text) {
    return text.empty() ? nullptr : SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  }
  // The units of a borrowed BSTR; nil reads as the empty text.
  static WideString Wide(BSTR b) { return b ? WideString(b, SysStringLen(b)) : WideString(); }

  BSTR get() const { return b_; }
  // Frees what is held and gives the address to receive an out-argument.
  BSTR* put() {
    SysFreeString(std::exchange(b_, nullptr));
    return &b_;
  }
  BSTR Detach() { return std::exchange(b_, nullptr); }
  WideString Wide() const { return Wide(b_); }
  // The units of a BSTR a slot gave back, freeing it.
  static WideString Take(BSTR b) { return Attach(b).Wide(); }

 private:
  BSTR b_ = nullptr;
};
