// Late binding: calling members of an IDispatch by dispatch identifier or by
// name, and serving IDispatch from a table of members.
//
// DispatchInvoke passes the arguments in their natural order (it reverses
// them into DISPPARAMS as COM expects); a by-reference variant among them is
// an in-out argument whose target the member may change. DispatchObject
// answers GetIDsOfNames and Invoke from the members a class adds, so that an
// object gives late-bound callers the same operations it offers through its
// early-bound interface.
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
OleVariant DispatchInvoke(IDispatch* disp, DISPID id, std::uint16_t flags,
                          std::vector<OleVariant> args = {});
// The identifier of the member named (letter case ignored by the servers
// here); raises EOleSysError "Unknown name" when there is none.
DISPID GetDispatchID(IDispatch* disp, const WideString& name);
OleVariant DispatchInvokeByName(IDispatch* disp, const WideString& name, std::uint16_t flags,
                                std::vector<OleVariant> args = {});

// The members of a late-bound object and the dispatching of calls to them.
class DispatchTable {
 public:
  // Runs a call with its arguments in natural order; by-reference arguments
  // are written through AssignThroughRef. An exception leaving it becomes
  // DISP_E_EXCEPTION with the message as the description.
  using Handler = std::function<OleVariant(std::span<OleVariant> args)>;
  // Any number of arguments.
  static constexpr int kAnyCount = -1;

  // `flags` are the DISPATCH_* kinds of call the member answers; a call with
  // another number of arguments than `argCount` fails with DISP_E_BADPARAMCOUNT.
  void Add(DISPID id, WideString name, std::uint16_t flags, int argCount, Handler handler);

  HRESULT GetIDsOfNames(const WideString* names, std::uint32_t count, DISPID* ids) const;
  HRESULT Invoke(DISPID id, std::uint16_t flags, DISPPARAMS* params, OleVariant* result,
                 EXCEPINFO* excepInfo) const;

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

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  HRESULT GetIDsOfNames(const GUID&, const WideString* names, std::uint32_t count, LCID,
                        DISPID* ids) override {
    return members_.GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID id, const GUID&, LCID, std::uint16_t flags, DISPPARAMS* params,
                 OleVariant* result, EXCEPINFO* excepInfo, std::uint32_t*) override {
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
