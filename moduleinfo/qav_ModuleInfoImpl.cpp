#include "moduleinfo/qav_ModuleInfoImpl.h"

#include "framework/qavcom.h"
#include "framework/strtools.h"
#include "framework/update_func.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"

WideString ShortVersionText(const WideString& Version) {
  TStringList parts;
  SplitText(WideToUtf8(Version), '.', parts);
  if (parts.Count() != 4) return Version;
  return Utf8ToWide(parts.Strings(2) + "." + parts.Strings(3));
}

void TModuleInfo::AfterConstruction() {
  // The construction hold is the counted reference that keeps this object
  // alive across the host's Add, which may take and drop references of its
  // own (a smart-pointer copy, a QueryInterface); so it is released last.
  ComPtr<IQAVServer> server = GlobalServer();
  ComPtr<IModuleList> list;
  if (Supports(server, list)) {
    // If Add fails the object is about to be destroyed: the list must not keep it.
    ScopeGuard unlist([&] { list->Remove(static_cast<IModuleInfo*>(this)); });
    CheckSafeCallResult(list->Add(this));
    unlist.Dismiss();
  }
  if (server) FConfig = server.Query<IQAVConfig>();
  Implements::AfterConstruction();
}

bool TModuleInfo::IsUpdatable() { return true; }
bool TModuleInfo::IsDownloadable() { return true; }
BSTR TModuleInfo::GetId() { return nullptr; }
BSTR TModuleInfo::GetCaption() { return nullptr; }
BSTR TModuleInfo::GetVersion() { return nullptr; }
VARIANT_BOOL TModuleInfo::GetUpdateDefault() { return VARIANT_TRUE; }

HRESULT TModuleInfo::GetAvailable(VARIANT_BOOL* Value) {
  if (!Value) return E_POINTER;
  *Value = VARIANT_TRUE;
  return S_OK;
}

HRESULT TModuleInfo::Check() { return E_NOTIMPL; }
HRESULT TModuleInfo::Announce(std::int32_t) { return E_NOTIMPL; }

BSTR TModuleInfo::ShortVersion(BSTR Version) {
  return SafeCallText(IShortVersion::IID,
                      [&] { return Utf8ToWide(FormatShortVersion(ParseVersion(WideToUtf8(BStr::Wide(Version))))); });
}

bool TModuleInfo::StateGet(const GUID& state) {
  if (state == IUpdatable::IID) return IsUpdatable();
  if (state == IDownloadable::IID) return IsDownloadable();
  if (state == IInstallRequest::IID) return FInstallFlag;
  if (!FConfig) return false;
  const WideString fallback = FromVariantBool(GetUpdateDefault()) ? u"Да" : u"Нет";
  const BStr id = BStr::Attach(GetId());
  return BStr::Take(FConfig->ReadSetting(BStr(kUpdateSection).get(), id.get(), BStr(fallback).get())) != u"Нет";
}

void TModuleInfo::StateSet(const GUID& state, bool Value) {
  if (state == IInstallRequest::IID) {
    FInstallFlag = Value;
  } else if (state == IUpdateRequest::IID && FConfig) {
    const BStr id = BStr::Attach(GetId());
    FConfig->WriteSetting(BStr(kUpdateSection).get(), id.get(), BStr(Value ? u"Да" : u"Нет").get());
  }
}

HRESULT TBASEInfo::Check() { return S_OK; }

HRESULT TBASEInfo::Announce(std::int32_t Param) {
  return SafeCall(IModuleInfo::IID, {}, E_UNEXPECTED, [&] {
    ComPtr<IModuleEntryLookup> lookup;
    if (!Supports(GlobalServer(), lookup)) return S_OK;
    ComPtr<IModuleEntry> entry;
    const BStr id = BStr::Attach(GetId());
    if (lookup->FindEntry(id.get(), entry.put()) != S_OK || !entry) return S_OK;
    const WideString caption = BStr::Take(GetCaption()) + u": " + ShortVersionText(BStr::Take(GetVersion()));
    entry->Accept(BStr(caption).get(), Param);
    return S_OK;
  });
}
