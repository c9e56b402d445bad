#include "platform/com/dispatch_object.h"

#include <algorithm>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

OleVariant DispatchInvoke(IDispatch* disp, DISPID id, std::uint16_t flags, std::vector<OleVariant> args) {
  if (!disp) OleError(E_POINTER);
  std::reverse(args.begin(), args.end());
  DISPID putID = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), nullptr, static_cast<std::uint32_t>(args.size()), 0};
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &putID;
    params.cNamedArgs = 1;
  }
  OleVariant result;
  EXCEPINFO excep;
  std::uint32_t argErr = 0;
  const HRESULT hr = disp->Invoke(id, GUID{}, 0, flags, &params, &result, &excep, &argErr);
  if (hr == DISP_E_EXCEPTION) {
    const HRESULT code = FAILED(excep.scode) ? excep.scode : DISP_E_EXCEPTION;
    String description = WideToUtf8(excep.bstrDescription);
    if (description.empty()) description = OleErrorMessage(code);
    throw EOleException(description, code, WideToUtf8(excep.bstrSource), WideToUtf8(excep.bstrHelpFile),
                        excep.dwHelpContext);
  }
  OleCheck(hr);
  return result;
}

DISPID GetDispatchID(IDispatch* disp, const WideString& name) {
  if (!disp) OleError(E_POINTER);
  DISPID id = DISPID_UNKNOWN;
  OleCheck(disp->GetIDsOfNames(GUID{}, &name, 1, 0, &id));
  return id;
}

OleVariant DispatchInvokeByName(IDispatch* disp, const WideString& name, std::uint16_t flags,
                                std::vector<OleVariant> args) {
  return DispatchInvoke(disp, GetDispatchID(disp, name), flags, std::move(args));
}

void DispatchTable::Add(DISPID id, WideString name, std::uint16_t flags, int argCount, Handler handler) {
  members_.push_back({id, std::move(name), flags, argCount, std::move(handler)});
}

HRESULT DispatchTable::GetIDsOfNames(const WideString* names, std::uint32_t count, DISPID* ids) const {
  if (!ids || (count && !names)) return E_POINTER;
  HRESULT hr = S_OK;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto it = std::find_if(members_.begin(), members_.end(),
                           [&](const Member& m) { return SameWideText(m.name, names[i]); });
    ids[i] = it == members_.end() ? DISPID_UNKNOWN : it->id;
    if (it == members_.end()) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

namespace {

// Fills `excep` from the exception being handled, classified as at every
// boundary (HandleSafeCallException); the error information it records
// travels in the EXCEPINFO instead.
void DescribeException(EXCEPINFO& excep) {
  excep = EXCEPINFO();
  const HRESULT code = HandleSafeCallException(IDispatch::IID);
  excep.scode = code == SAFECALL_E_ABORT ? E_ABORT : code;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK) return;
  BStr source, description, helpFile;
  info->GetSource(source.put());
  info->GetDescription(description.put());
  info->GetHelpFile(helpFile.put());
  excep.bstrSource = source.Wide();
  excep.bstrDescription = description.Wide();
  excep.bstrHelpFile = helpFile.Wide();
  info->GetHelpContext(&excep.dwHelpContext);
}

}  // namespace

HRESULT DispatchTable::Invoke(DISPID id, std::uint16_t flags, DISPPARAMS* params, OleVariant* result,
                               EXCEPINFO* excepInfo) const {
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
  if (it == members_.end() || !(flags & it->flags)) return DISP_E_MEMBERNOTFOUND;
  const DISPPARAMS none;
  const DISPPARAMS& p = params ? *params : none;
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  if (p.cNamedArgs > (put ? 1u : 0u) || (p.cNamedArgs == 1 && p.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
    return DISP_E_NONAMEDARGS;
  if (it->argCount != kAnyCount && p.cArgs != static_cast<std::uint32_t>(it->argCount))
    return DISP_E_BADPARAMCOUNT;
  std::vector<OleVariant> args(p.rgvarg, p.rgvarg + p.cArgs);
  std::reverse(args.begin(), args.end());
  try {
    OleVariant value = it->handler(args);
    if (result) *result = std::move(value);
    return S_OK;
  } catch (...) {
    EXCEPINFO local;
    DescribeException(excepInfo ? *excepInfo : local);
    return DISP_E_EXCEPTION;
  }
}
