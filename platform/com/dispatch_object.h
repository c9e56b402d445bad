// Late binding: calling members of an IDispatch by dispatch identifier or by
// name, and serving IDispatch from a table of members.
//
// DispatchInvoke passes the arguments in their natural order (it reverses
// them into the C argument block as COM expects); a by-reference variant
// among them is an in-out argument whose target the member may change: it
// crosses as VT_BYREF at a VARIANT (or a value of C type) of the call's own,
// written back to the target after the call. DispatchObject answers
// GetIDsOfNames and Invoke from the members a class adds, so that an object
// gives late-bound callers the same operations it offers through its
// early-bound interface; no exception leaves either.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/variant.h"
#include "platform/rtl/object.h"

// Calls member `id`; for DISPATCH_PROPERTYPUT the last argument is the value
// put. A member that fails with DISP_E_EXCEPTION raises EOleException with
// its description and code; any other failure raises EOleSysError.
OleVariant DispatchInvoke(IDispatch* disp, DISPID id, WORD flags, std::vector<OleVariant> args = {});
// The same call on VARIANTs the caller made, in natural order, borrowed for
// the call; a by-reference one points at the caller's own storage, which the
// member may write. The member's result goes to `result` (initialised
// first; the caller's to clear; nil for none). Nothing is converted or
// copied, so a forwarding object passes its own arguments on as they came.
void DispatchInvokeVariants(IDispatch* disp, DISPID id, WORD flags, std::span<const VARIANT> args,
                            VARIANT* result);
// The identifier of the member named (letter case ignored by the servers
// here); raises EOleSysError "Unknown name" when there is none.
DISPID GetDispatchID(IDispatch* disp, const WideString& name);
OleVariant DispatchInvokeByName(IDispatch* disp, const WideString& name, WORD flags,
                                std::vector<OleVariant> args = {});

// The members of a late-bound object and the dispatching of calls to them.
class DispatchTable {
 public:
  // Runs a call with its arguments in natural order. A by-reference argument
  // of the caller's is a reference (varVariant) to its value here, written
  // through AssignThroughRef and copied to the caller's storage, converted to
  // its type, when the call returns. An exception leaving it becomes
  // DISP_E_EXCEPTION with the message as the description.
  using Handler = std::function<OleVariant(std::span<OleVariant> args)>;
  // Any number of arguments.
  static constexpr int kAnyCount = -1;

  // `flags` are the DISPATCH_* kinds of call the member answers; a call with
  // another number of arguments than `argCount` fails with DISP_E_BADPARAMCOUNT.
  void Add(DISPID id, WideString name, std::uint16_t flags, int argCount, Handler handler);

  // The two operations of IDispatch, as it declares them.
  HRESULT GetIDsOfNames(OLECHAR** names, UINT count, DISPID* ids) const noexcept;
  HRESULT Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo) const noexcept;

 private:
  struct Member {
    DISPID id;
    WideString name;
    std::uint16_t flags;
    int argCount;
    Handler handler;
  };
  std::vector<Member> members_;
};

// Base plus IDispatch served from a member table. `Intf` is IDispatch or an
// interface derived from it (a dual interface); both are answered by
// QueryInterface, as are `Others`. No type information is offered.
template <class Base, class Intf = IDispatch, class... Others>
class DispatchObject : public Implements<Base, Intf, Others...> {
  using Inherited = Implements<Base, Intf, Others...>;

 public:
  using Inherited::Inherited;

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    return members_.GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT*) override {
    return members_.Invoke(id, flags, params, result, excepInfo);
  }

 protected:
  void AddMember(DISPID id, WideString name, std::uint16_t flags, int argCount,
                 DispatchTable::Handler handler) {
    members_.Add(id, std::move(name), flags, argCount, std::move(handler));
  }

  void* GetInterface(const GUID& iid) override {
    if (iid == IDispatch::IID) return static_cast<IDispatch*>(static_cast<Intf*>(this));
    return Inherited::GetInterface(iid);
  }

 private:
  DispatchTable members_;
};
