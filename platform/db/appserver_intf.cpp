#include "platform/db/appserver_intf.h"

#include <cstring>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

#define QAV_TEXT_OF(x) #x
#define QAV_TEXT(x) QAV_TEXT_OF(x)
#if defined(_LIBCPP_VERSION)
#define QAV_CXX_LIBRARY "libc++ " QAV_TEXT(_LIBCPP_VERSION)
#elif defined(__GLIBCXX__)
#define QAV_CXX_LIBRARY "libstdc++ " QAV_TEXT(__GLIBCXX__)
#else
#define QAV_CXX_LIBRARY "unknown C++ library"
#endif

const char* PlatformBuildIdentity() { return __VERSION__ " " QAV_CXX_LIBRARY " " QAV_BUILD_IDENTITY; }

bool IsSameBuild(ILocalAppServer* server) {
  if (!server) return false;
  const char* identity = server->BuildIdentity();
  return identity && std::strcmp(identity, PlatformBuildIdentity()) == 0;
}

namespace AppServerCall {

HRESULT ApplyUpdates(IAppServer* server, const WideString& ProviderName, OleVariant Delta, std::int32_t MaxErrors,
                     std::int32_t& ErrorCount, OleVariant& OwnerData, OleVariant& Result) {
  const BStr name(ProviderName);
  const OwnedVariant delta = OwnedVariant::Attach(ToVARIANT(std::move(Delta)));
  OwnedVariant owner(OwnerData);
  OwnedVariant result;
  std::int32_t errors = 0;
  const HRESULT hr = server->AS_ApplyUpdates(name.get(), delta.get(), MaxErrors, &errors, owner.inout(), result.put());
  if (FAILED(hr)) return hr;
  ErrorCount = errors;
  OwnerData = owner.TakeValue();
  Result = result.TakeValue();
  return hr;
}

HRESULT GetRecords(IAppServer* server, const WideString& ProviderName, std::int32_t Count, std::int32_t& RecsOut,
                   std::int32_t Options, const WideString& CommandText, OleVariant& Params, OleVariant& OwnerData,
                   OleVariant& Result) {
  const BStr name(ProviderName), command(CommandText);
  OwnedVariant params(Params), owner(OwnerData);
  OwnedVariant result;
  std::int32_t recs = 0;
  const HRESULT hr = server->AS_GetRecords(name.get(), Count, &recs, Options, command.get(), params.inout(),
                                           owner.inout(), result.put());
  if (FAILED(hr)) return hr;
  RecsOut = recs;
  Params = params.TakeValue();
  OwnerData = owner.TakeValue();
  Result = result.TakeValue();
  return hr;
}

HRESULT DataRequest(IAppServer* server, const WideString& ProviderName, const OleVariant& Data, OleVariant& Result) {
  const BStr name(ProviderName);
  const OwnedVariant data(Data);
  OwnedVariant result;
  const HRESULT hr = server->AS_DataRequest(name.get(), data.get(), result.put());
  if (SUCCEEDED(hr)) Result = result.TakeValue();
  return hr;
}

HRESULT GetProviderNames(IAppServer* server, OleVariant& Result) {
  OwnedVariant result;
  const HRESULT hr = server->AS_GetProviderNames(result.put());
  if (SUCCEEDED(hr)) Result = result.TakeValue();
  return hr;
}

HRESULT GetParams(IAppServer* server, const WideString& ProviderName, OleVariant& OwnerData, OleVariant& Result) {
  const BStr name(ProviderName);
  OwnedVariant owner(OwnerData);
  OwnedVariant result;
  const HRESULT hr = server->AS_GetParams(name.get(), owner.inout(), result.put());
  if (FAILED(hr)) return hr;
  OwnerData = owner.TakeValue();
  Result = result.TakeValue();
  return hr;
}

HRESULT RowRequest(IAppServer* server, const WideString& ProviderName, const OleVariant& Row,
                   std::int32_t RequestType, OleVariant& OwnerData, OleVariant& Result) {
  const BStr name(ProviderName);
  const OwnedVariant row(Row);
  OwnedVariant owner(OwnerData);
  OwnedVariant result;
  const HRESULT hr = server->AS_RowRequest(name.get(), row.get(), RequestType, owner.inout(), result.put());
  if (FAILED(hr)) return hr;
  OwnerData = owner.TakeValue();
  Result = result.TakeValue();
  return hr;
}

HRESULT Execute(IAppServer* server, const WideString& ProviderName, const WideString& CommandText,
                OleVariant& Params, OleVariant& OwnerData) {
  const BStr name(ProviderName), command(CommandText);
  OwnedVariant params(Params), owner(OwnerData);
  const HRESULT hr = server->AS_Execute(name.get(), command.get(), params.inout(), owner.inout());
  if (FAILED(hr)) return hr;
  Params = params.TakeValue();
  OwnerData = owner.TakeValue();
  return hr;
}

}  // namespace AppServerCall

OleVariant IAppServerDisp::Call(DISPID member, std::vector<OleVariant> args) const {
  return DispatchInvoke(dispatch_.get(), member, DISPATCH_METHOD, std::move(args));
}

void IAppServerDisp::Call(DISPID member, std::span<const VARIANT> args, VARIANT* result) const {
  DispatchInvokeVariants(dispatch_.get(), member, DISPATCH_METHOD, args, result);
}

OleVariant IAppServerDisp::AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta,
                                           std::int32_t MaxErrors, std::int32_t& ErrorCount,
                                           OleVariant& OwnerData) const {
  return Call(DISPID_AS_ApplyUpdates, {ProviderName, Delta, MaxErrors, OleVariant::ByRef(&ErrorCount),
                             OleVariant::ByRef(&OwnerData)});
}

OleVariant IAppServerDisp::AS_GetRecords(const WideString& ProviderName, std::int32_t Count,
                                         std::int32_t& RecsOut, std::int32_t Options,
                                         const WideString& CommandText, OleVariant& Params,
                                         OleVariant& OwnerData) const {
  return Call(DISPID_AS_GetRecords, {ProviderName, Count, OleVariant::ByRef(&RecsOut), Options, CommandText,
                             OleVariant::ByRef(&Params), OleVariant::ByRef(&OwnerData)});
}

OleVariant IAppServerDisp::AS_DataRequest(const WideString& ProviderName,
                                          const OleVariant& Data) const {
  return Call(DISPID_AS_DataRequest, {ProviderName, Data});
}

OleVariant IAppServerDisp::AS_GetProviderNames() const { return Call(DISPID_AS_GetProviderNames, {}); }

OleVariant IAppServerDisp::AS_GetParams(const WideString& ProviderName, OleVariant& OwnerData) const {
  return Call(DISPID_AS_GetParams, {ProviderName, OleVariant::ByRef(&OwnerData)});
}

OleVariant IAppServerDisp::AS_RowRequest(const WideString& ProviderName, const OleVariant& Row,
                                         std::int32_t RequestType, OleVariant& OwnerData) const {
  return Call(DISPID_AS_RowRequest, {ProviderName, Row, RequestType, OleVariant::ByRef(&OwnerData)});
}

void IAppServerDisp::AS_Execute(const WideString& ProviderName, const WideString& CommandText,
                                OleVariant& Params, OleVariant& OwnerData) const {
  Call(DISPID_AS_Execute, {ProviderName, CommandText, OleVariant::ByRef(&Params), OleVariant::ByRef(&OwnerData)});
}
