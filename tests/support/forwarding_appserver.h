// Test doubles that stand between a client and an application server.
//
// AppServerForwarding passes the seven IAppServer operations and the late
// binding of `Base` to the server ForwardedServer() names.
// ForwardingAppServer is one over a server it holds: made without `local`,
// it answers IAppServer only, as a forwarding wrapper does, so its clients
// send it deltas; made with it, it answers ILocalAppServer too and passes
// the change sets on. Either way it counts the applies of each kind and
// keeps the answer of the last one.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/com/error_info.h"
#include "platform/db/appserver_intf.h"
#include "platform/rtl/object.h"
#include "tests/support/forwarding_dispatch.h"

template <class Base>
class AppServerForwarding : public ForwardingDispatch<Base> {
 public:
  using ForwardingDispatch<Base>::ForwardingDispatch;

  HRESULT AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, std::int32_t MaxErrors, std::int32_t* ErrorCount,
                          VARIANT* OwnerData, VARIANT* Result) override {
    return ForwardedServer()->AS_ApplyUpdates(ProviderName, Delta, MaxErrors, ErrorCount, OwnerData, Result);
  }
  HRESULT AS_GetRecords(BSTR ProviderName, std::int32_t Count, std::int32_t* RecsOut, std::int32_t Options,
                        BSTR CommandText, VARIANT* Params, VARIANT* OwnerData, VARIANT* Result) override {
    return ForwardedServer()->AS_GetRecords(ProviderName, Count, RecsOut, Options, CommandText, Params, OwnerData,
                                            Result);
  }
  HRESULT AS_DataRequest(BSTR ProviderName, VARIANT Data, VARIANT* Result) override {
    return ForwardedServer()->AS_DataRequest(ProviderName, Data, Result);
  }
  HRESULT AS_GetProviderNames(VARIANT* Result) override { return ForwardedServer()->AS_GetProviderNames(Result); }
  HRESULT AS_GetParams(BSTR ProviderName, VARIANT* OwnerData, VARIANT* Result) override {
    return ForwardedServer()->AS_GetParams(ProviderName, OwnerData, Result);
  }
  HRESULT AS_RowRequest(BSTR ProviderName, VARIANT Row, std::int32_t RequestType, VARIANT* OwnerData,
                        VARIANT* Result) override {
    return ForwardedServer()->AS_RowRequest(ProviderName, Row, RequestType, OwnerData, Result);
  }
  HRESULT AS_Execute(BSTR ProviderName, BSTR CommandText, VARIANT* Params, VARIANT* OwnerData) override {
    return ForwardedServer()->AS_Execute(ProviderName, CommandText, Params, OwnerData);
  }

 protected:
  virtual IAppServer* ForwardedServer() const = 0;
  // Connections hold an application server as its IDispatch.
  void* GetInterface(const GUID& iid) override {
    if (iid == IDispatch::IID) return static_cast<IDispatch*>(static_cast<IAppServer*>(this));
    return Base::GetInterface(iid);
  }

 private:
  IDispatch* DispatchTarget() const override { return ForwardedServer(); }
};

class ForwardingAppServer
    : public AppServerForwarding<Implements<TInterfacedObject, IAppServer, ILocalAppServer>> {
 public:
  ForwardingAppServer(ComPtr<IAppServer> inner, bool local) : inner_(std::move(inner)), local_(local) {}

  int deltas = 0;   // AS_ApplyUpdates calls
  int changes = 0;  // AS_ApplyChanges calls
  // The build identity it claims; another build's makes clients send deltas.
  const char* identity = PlatformBuildIdentity();
  // The last apply's answer.
  HRESULT result = S_OK;
  std::int32_t errorCount = 0;
  OleVariant ownerData, errors;

  HRESULT AS_ApplyUpdates(BSTR ProviderName, VARIANT Delta, std::int32_t MaxErrors, std::int32_t* ErrorCount,
                          VARIANT* OwnerData, VARIANT* Result) override {
    ++deltas;
    return Keep(AppServerForwarding::AS_ApplyUpdates(ProviderName, Delta, MaxErrors, ErrorCount, OwnerData, Result),
                ErrorCount, OwnerData, Result);
  }
  const char* BuildIdentity() override { return identity; }
  HRESULT AS_ApplyChanges(BSTR ProviderName, const LocalChanges& Changes, std::int32_t MaxErrors,
                          std::int32_t* ErrorCount, VARIANT* OwnerData, VARIANT* Result) override {
    ++changes;
    const ComPtr<ILocalAppServer> local = inner_.Query<ILocalAppServer>();
    if (!local) return E_NOINTERFACE;
    return Keep(local->AS_ApplyChanges(ProviderName, Changes, MaxErrors, ErrorCount, OwnerData, Result), ErrorCount,
                OwnerData, Result);
  }

 protected:
  IAppServer* ForwardedServer() const override { return inner_.get(); }
  void* GetInterface(const GUID& iid) override {
    return iid == ILocalAppServer::IID && !local_ ? nullptr : AppServerForwarding::GetInterface(iid);
  }

 private:
  // Copies of what the inner server answered, which stays the caller's.
  HRESULT Keep(HRESULT hr, const std::int32_t* count, const VARIANT* owner, const VARIANT* answer) {
    return SafeCall(IAppServer::IID, {}, E_UNEXPECTED, [&] {
      result = hr;
      errorCount = *count;
      ownerData = FromVARIANT(*owner);
      errors = FromVARIANT(*answer);
      return hr;
    });
  }

  ComPtr<IAppServer> inner_;
  bool local_;
};
