// Test doubles that stand for a server and pass its late binding through:
// the four IDispatch operations of `Base`, forwarded to the dispatch
// interface DispatchTarget() names with their C arguments as they came.
#pragma once

#include "platform/com/dispatch.h"

template <class Base>
class ForwardingDispatch : public Base {
 public:
  using Base::Base;
  HRESULT GetTypeInfoCount(UINT* count) override { return DispatchTarget()->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return DispatchTarget()->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid, DISPID* ids) override {
    return DispatchTarget()->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, UINT* argErr) override {
    return DispatchTarget()->Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);
  }

 protected:
  virtual IDispatch* DispatchTarget() const = 0;
};
