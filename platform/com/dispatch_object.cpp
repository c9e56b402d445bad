#include "platform/com/dispatch_object.h"

#include <algorithm>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/error_info.h"
#include "platform/com/ole_variant.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

// The argument block of one call: the caller's OleVariants as VARIANTs, last
// first. A by-reference argument crosses as VT_BYREF at a VARIANT of the
// block's own (VT_BYREF | VT_VARIANT for a reference to a variant, the
// referred value's type otherwise), whose value goes back to the target once
// the call succeeded. Everything the block made it clears.
class ArgumentBlock {
 public:
  explicit ArgumentBlock(std::vector<OleVariant>& args) : args_(args), block_(args.size()), targets_(args.size()) {
    for (VARIANT& v : block_) VariantInit(&v);
    for (VARIANT& v : targets_) VariantInit(&v);
    try {
      const std::size_t n = args.size();
      for (std::size_t i = 0; i < n; ++i) Place(args[n - 1 - i], block_[i], targets_[i]);
    } catch (...) {
      Clear();
      throw;
    }
  }
  ArgumentBlock(const ArgumentBlock&) = delete;
  ArgumentBlock& operator=(const ArgumentBlock&) = delete;
  ~ArgumentBlock() { Clear(); }

  DISPPARAMS Params() { return DISPPARAMS{block_.data(), nullptr, static_cast<UINT>(block_.size()), 0}; }

  // Writes what the callee left in each by-reference argument to its target.
  void WriteBack() {
    const std::size_t n = args_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (!(block_[i].vt & VT_BYREF)) continue;
      const OleVariant value = OwnedVariant::Take(targets_[i]);
      VariantInit(&targets_[i]);
      args_[n - 1 - i].AssignThroughRef(value);
    }
  }

 private:
  static void Place(OleVariant& arg, VARIANT& slot, VARIANT& target) {
    if (!arg.IsByRef()) {
      slot = ToVARIANT(std::move(arg));
      return;
    }
    target = ToVARIANT(arg.Deref());
    if ((arg.Type() & varTypeMask) == varVariant) {
      slot.vt = VT_BYREF | VT_VARIANT;
      slot.pvarVal = &target;
    } else {
      slot.vt = VT_BYREF | target.vt;
      slot.byref = &target.llVal;
    }
  }
  void Clear() {
    for (VARIANT& v : block_)
      if (!(v.vt & VT_BYREF)) VariantClear(&v);
    for (VARIANT& v : targets_) VariantClear(&v);
  }

  std::vector<OleVariant>& args_;
  std::vector<VARIANT> block_;
  std::vector<VARIANT> targets_;
};

// The size of the value a VT_BYREF of base type `vt` points at.
std::size_t RefTargetSize(VARTYPE vt) {
  if (vt & VT_ARRAY) return sizeof(SAFEARRAY*);
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_R4: case VT_INT: case VT_UINT: case VT_ERROR: return 4;
    case VT_R8: case VT_CY: case VT_DATE: case VT_I8: case VT_UI8: return 8;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    default: OleError(DISP_E_BADVARTYPE);
  }
}

// The platform's code for a scalar OLE code.
TVarType PlatformCode(VARTYPE vt) { return vt == VT_INT ? varInteger : vt == VT_UINT ? varLongWord : TVarType{vt}; }

// Writes `value` where the caller's by-reference argument `ref` points,
// converted to its type, freeing what was there.
void WriteThroughRef(const VARIANT& ref, OleVariant value) {
  const VARTYPE vt = ref.vt & ~VT_BYREF;
  if (!ref.byref) OleError(E_POINTER);
  if (vt == VT_VARIANT) {
    VARIANT made = ToVARIANT(std::move(value));
    VariantClear(ref.pvarVal);
    *ref.pvarVal = made;
    return;
  }
  const std::size_t size = RefTargetSize(vt);
  if (!(vt & VT_ARRAY)) value = VarAsType(value.Deref(), PlatformCode(vt));
  VARIANT made = ToVARIANT(std::move(value));
  const VARTYPE madeAs = vt == VT_INT ? VARTYPE{VT_I4} : vt == VT_UINT ? VARTYPE{VT_UI4} : vt;
  if (made.vt != madeAs) {
    VariantClear(&made);
    OleError(DISP_E_TYPEMISMATCH);
  }
  VARIANT old;
  VariantInit(&old);
  old.vt = vt;
  std::memcpy(&old.llVal, ref.byref, size);
  VariantClear(&old);
  std::memcpy(ref.byref, &made.llVal, size);
}

// Fills `excep` from the exception being handled, classified as at every
// boundary (HandleSafeCallException); the error information it records
// travels in the EXCEPINFO instead, its texts new BSTRs for the caller.
void DescribeException(EXCEPINFO& excep) {
  excep = EXCEPINFO();
  const HRESULT code = HandleSafeCallException(IDispatch::IID);
  excep.scode = code == SAFECALL_E_ABORT ? E_ABORT : code;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK) return;
  info->GetSource(&excep.bstrSource);
  info->GetDescription(&excep.bstrDescription);
  info->GetHelpFile(&excep.bstrHelpFile);
  info->GetHelpContext(&excep.dwHelpContext);
}

// Raises what a member that answered DISP_E_EXCEPTION reported.
[[noreturn]] void RaiseDispatchException(ExcepInfo& failure) {
  const EXCEPINFO& excep = failure.get();
  const HRESULT code = FAILED(excep.scode) ? excep.scode : DISP_E_EXCEPTION;
  String description = WideToUtf8(BStr::Wide(excep.bstrDescription));
  if (description.empty()) description = OleErrorMessage(code);
  throw EOleException(description, code, WideToUtf8(BStr::Wide(excep.bstrSource)),
                      WideToUtf8(BStr::Wide(excep.bstrHelpFile)), excep.dwHelpContext);
}

// Calls member `id` with a block in COM's order; the member's result goes to
// `result` (nil for none). Raises as DispatchInvoke does.
void InvokeBlock(IDispatch* disp, DISPID id, WORD flags, DISPPARAMS& params, VARIANT* result) {
  if (!disp) OleError(E_POINTER);
  DISPID putID = DISPID_PROPERTYPUT;
  if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    params.rgdispidNamedArgs = &putID;
    params.cNamedArgs = 1;
  }
  ExcepInfo excep;
  UINT argErr = 0;
  const HRESULT hr = disp->Invoke(id, GUID{}, 0, flags, &params, result, excep.put(), &argErr);
  if (hr == DISP_E_EXCEPTION) RaiseDispatchException(excep);
  OleCheck(hr);
}

}  // namespace

OleVariant DispatchInvoke(IDispatch* disp, DISPID id, WORD flags, std::vector<OleVariant> args) {
  if (!disp) OleError(E_POINTER);
  ArgumentBlock block(args);
  DISPPARAMS params = block.Params();
  OwnedVariant result;
  InvokeBlock(disp, id, flags, params, result.put());
  block.WriteBack();
  return result.TakeValue();
}

void DispatchInvokeVariants(IDispatch* disp, DISPID id, WORD flags, std::span<const VARIANT> args, VARIANT* result) {
  if (result) VariantInit(result);
  std::vector<VARIANT> block(args.rbegin(), args.rend());
  DISPPARAMS params{block.data(), nullptr, static_cast<UINT>(block.size()), 0};
  InvokeBlock(disp, id, flags, params, result);
}

DISPID GetDispatchID(IDispatch* disp, const WideString& name) {
  if (!disp) OleError(E_POINTER);
  DISPID id = DISPID_UNKNOWN;
  WideString text = name;
  OLECHAR* names[] = {text.data()};
  OleCheck(disp->GetIDsOfNames(GUID{}, names, 1, 0, &id));
  return id;
}

OleVariant DispatchInvokeByName(IDispatch* disp, const WideString& name, WORD flags, std::vector<OleVariant> args) {
  return DispatchInvoke(disp, GetDispatchID(disp, name), flags, std::move(args));
}

void DispatchTable::Add(DISPID id, WideString name, std::uint16_t flags, int argCount, Handler handler) {
  members_.push_back({id, std::move(name), flags, argCount, std::move(handler)});
}

HRESULT DispatchTable::GetIDsOfNames(OLECHAR** names, UINT count, DISPID* ids) const noexcept {
  if (!ids || (count && !names)) return E_POINTER;
  return SafeCall(IDispatch::IID, {}, E_UNEXPECTED, [&] {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      const WideString name = names[i] ? WideString(names[i]) : WideString();
      auto it = std::find_if(members_.begin(), members_.end(),
                             [&](const Member& m) { return SameWideText(m.name, name); });
      ids[i] = it == members_.end() ? DISPID_UNKNOWN : it->id;
      if (it == members_.end()) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  });
}

HRESULT DispatchTable::Invoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                              EXCEPINFO* excepInfo) const noexcept {
  if (result) VariantInit(result);
  if (excepInfo) *excepInfo = EXCEPINFO();
  auto it = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
  if (it == members_.end() || !(flags & it->flags)) return DISP_E_MEMBERNOTFOUND;
  const DISPPARAMS none{};
  const DISPPARAMS& p = params ? *params : none;
  const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
  if (p.cNamedArgs > (put ? 1u : 0u) || (p.cNamedArgs == 1 && p.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
    return DISP_E_NONAMEDARGS;
  if (it->argCount != kAnyCount && p.cArgs != static_cast<UINT>(it->argCount)) return DISP_E_BADPARAMCOUNT;
  if (p.cArgs && !p.rgvarg) return E_POINTER;
  try {
    // The member sees a by-reference argument as a reference to a value of
    // its own, copied to the caller's storage once it returned.
    const std::size_t n = p.cArgs;
    std::vector<OleVariant> values(n), args(n);
    for (std::size_t i = 0; i < n; ++i) {
      const VARIANT& v = p.rgvarg[n - 1 - i];
      if (v.vt & VT_BYREF) {
        if (!v.byref) OleError(E_POINTER);
        values[i] = FromVARIANT(v);
        args[i] = OleVariant::ByRef(&values[i]);
      } else {
        args[i] = FromVARIANT(v);
      }
    }
    OleVariant value = it->handler(args);
    for (std::size_t i = 0; i < n; ++i)
      if (p.rgvarg[n - 1 - i].vt & VT_BYREF) WriteThroughRef(p.rgvarg[n - 1 - i], std::move(values[i]));
    if (result) *result = ToVARIANT(std::move(value));
    return S_OK;
  } catch (...) {
    EXCEPINFO local;
    DescribeException(excepInfo ? *excepInfo : local);
    if (!excepInfo) {
      SysFreeString(local.bstrSource);
      SysFreeString(local.bstrDescription);
      SysFreeString(local.bstrHelpFile);
    }
    return DISP_E_EXCEPTION;
  }
}
