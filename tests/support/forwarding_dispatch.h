// Test doubles that stand for a server and pass its late binding through:
// the four IDispatch operations of `Base`, forwarded to the dispatch
// interface DispatchTarget() names.
#pragma once

#include "platform/com/dispatch.h"

template <class Base>
class ForwardingDispatch : public Base {
 public:
  using Base::Base;
  HRESULT GetTypeInfoCount(std::uint32_t* count) override { return DispatchTarget()->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) override {
    return DispatchTarget()->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(const GUID& riid, const WideString* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override {
    return DispatchTarget()->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID member, const GUID& riid, LCID lcid, std::uint16_t flags, DISPPARAMS* params,
                 OleVariant* result, EXCEPINFO* excepInfo, std::uint32_t* argErr) override {
    return DispatchTarget()->Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);
  }

 protected:
  virtual IDispatch* DispatchTarget() const = 0;
};
