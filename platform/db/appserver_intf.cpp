#include "platform/db/appserver_intf.h"

#include <cstring>
#include <vector>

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

OleVariant IAppServerDisp::Call(DISPID member, std::span<const OleVariant> args) const {
  if (!dispatch_) OleError(E_POINTER);
  // Invoke takes the arguments last first.
  std::vector<OleVariant> reversed(args.rbegin(), args.rend());
  DISPPARAMS params;
  params.rgvarg = reversed.data();
  params.cArgs = static_cast<std::uint32_t>(reversed.size());
  OleVariant result;
  EXCEPINFO failure;
  std::uint32_t argErr = 0;
  const HRESULT hr = dispatch_->Invoke(member, GUID{}, 0, DISPATCH_METHOD, &params, &result,
                                       &failure, &argErr);
  if (hr == DISP_E_EXCEPTION)
    throw EOleException(WideToUtf8(failure.bstrDescription),
                        FAILED(failure.scode) ? failure.scode : hr, WideToUtf8(failure.bstrSource),
                        WideToUtf8(failure.bstrHelpFile), failure.dwHelpContext);
  OleCheck(hr);
  return result;
}

OleVariant IAppServerDisp::AS_ApplyUpdates(const WideString& ProviderName, const OleVariant& Delta,
                                           std::int32_t MaxErrors, std::int32_t& ErrorCount,
                                           OleVariant& OwnerData) const {
  const OleVariant args[] = {ProviderName, Delta, MaxErrors, OleVariant::ByRef(&ErrorCount),
                             OleVariant::ByRef(&OwnerData)};
  return Call(DISPID_AS_ApplyUpdates, args);
}

OleVariant IAppServerDisp::AS_GetRecords(const WideString& ProviderName, std::int32_t Count,
                                         std::int32_t& RecsOut, std::int32_t Options,
                                         const WideString& CommandText, OleVariant& Params,
                                         OleVariant& OwnerData) const {
  const OleVariant args[] = {ProviderName, Count, OleVariant::ByRef(&RecsOut), Options, CommandText,
                             OleVariant::ByRef(&Params), OleVariant::ByRef(&OwnerData)};
  return Call(DISPID_AS_GetRecords, args);
}

OleVariant IAppServerDisp::AS_DataRequest(const WideString& ProviderName,
                                          const OleVariant& Data) const {
  const OleVariant args[] = {ProviderName, Data};
  return Call(DISPID_AS_DataRequest, args);
}

OleVariant IAppServerDisp::AS_GetProviderNames() const { return Call(DISPID_AS_GetProviderNames, {}); }

OleVariant IAppServerDisp::AS_GetParams(const WideString& ProviderName, OleVariant& OwnerData) const {
  const OleVariant args[] = {ProviderName, OleVariant::ByRef(&OwnerData)};
  return Call(DISPID_AS_GetParams, args);
}

OleVariant IAppServerDisp::AS_RowRequest(const WideString& ProviderName, const OleVariant& Row,
                                         std::int32_t RequestType, OleVariant& OwnerData) const {
  const OleVariant args[] = {ProviderName, Row, RequestType, OleVariant::ByRef(&OwnerData)};
  return Call(DISPID_AS_RowRequest, args);
}

void IAppServerDisp::AS_Execute(const WideString& ProviderName, const WideString& CommandText,
                                OleVariant& Params, OleVariant& OwnerData) const {
  const OleVariant args[] = {ProviderName, CommandText, OleVariant::ByRef(&Params),
                             OleVariant::ByRef(&OwnerData)};
  Call(DISPID_AS_Execute, args);
}
