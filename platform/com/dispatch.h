// The C++ face of IDispatch, the late-bound automation interface: the
// interface itself, DISPPARAMS and EXCEPINFO are the contract's
// (platform/oleaut/dispatch.h, C types only); here is ExcepInfo, the owner
// of an EXCEPINFO a caller receives, which frees its texts as it goes.
//
// The call helpers, which build the C argument block from OleVariants, and a
// base class for objects that serve IDispatch from a table of members are in
// platform/com/dispatch_object.h.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/oleaut/dispatch.h"

// An EXCEPINFO for a call to fill, empty until it does. Its texts, made by
// the callee, are this owner's: freed when it goes or is filled anew.
class ExcepInfo {
 public:
  ExcepInfo() : e_() {}
  ExcepInfo(const ExcepInfo&) = delete;
  ExcepInfo& operator=(const ExcepInfo&) = delete;
  ~ExcepInfo() { Clear(); }

  // Frees what is held and gives the address for a call to fill.
  EXCEPINFO* put() {
    Clear();
    return &e_;
  }
  // What the call filled, its deferred part filled in first.
  const EXCEPINFO& get() {
    if (e_.pfnDeferredFillIn) {
      HRESULT (*fill)(EXCEPINFO*) = e_.pfnDeferredFillIn;
      e_.pfnDeferredFillIn = nullptr;
      fill(&e_);
    }
    return e_;
  }

 private:
  void Clear() {
    SysFreeString(e_.bstrSource);
    SysFreeString(e_.bstrDescription);
    SysFreeString(e_.bstrHelpFile);
    e_ = EXCEPINFO();
  }

  EXCEPINFO e_;
};
