// Module information: what a module tells the host's update service about
// itself, and the list of such objects. The method order is binding.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/com/widestring.h"

struct IModuleInfo : IUnknown {
  static constexpr GUID IID = GUID::Literal("{154A0D10-8597-4C2F-8F36-F9EFD6A03F71}");
  virtual WideString GetId() = 0;
  virtual WideString GetCaption() = 0;
  virtual WideString GetVersion() = 0;
  virtual bool GetUpdateDefault() = 0;
  virtual HRESULT GetAvailable(bool& Value) = 0;
  virtual HRESULT Check() = 0;
  // Passes `Param` to the host's catalogue entry unchanged.
  virtual HRESULT Announce(std::int32_t Param) = 0;
};

struct IShortVersion : IUnknown {
  static constexpr GUID IID = GUID::Literal("{E4C7EAA1-C87C-4124-9DAC-FCACFABE66ED}");
  virtual WideString ShortVersion(const WideString& Version) = 0;
};

// One Boolean state of a module; the four interfaces below name four states
// of the same object.
struct IModuleState : IUnknown {
  static constexpr GUID IID = GUID::Literal("{5FA1223B-6972-4D3B-8589-6331FDE7D572}");
  virtual bool GetState() = 0;
  virtual void SetState(bool Value) = 0;
};
struct IUpdatable : IModuleState {
  static constexpr GUID IID = GUID::Literal("{87A474DA-D9FD-476C-86BD-B2491DBAFFF1}");
};
struct IDownloadable : IModuleState {
  static constexpr GUID IID = GUID::Literal("{24D257D2-3A19-4C00-A618-5CF0112B39D7}");
};
struct IUpdateRequest : IModuleState {
  static constexpr GUID IID = GUID::Literal("{A3017582-01F4-4F29-8657-84218916030A}");
};
struct IInstallRequest : IModuleState {
  static constexpr GUID IID = GUID::Literal("{EE23DBC4-3879-4C05-95F8-08EA9C85D3C1}");
};

struct IEnumInfo : IUnknown {
  static constexpr GUID IID = GUID::Literal("{8026F6EC-779F-4CC5-B218-FE8BE257F257}");
  // S_OK with the next entry, S_FALSE at the end.
  virtual HRESULT Next(ComPtr<IModuleInfo>& Info) = 0;
};

// A list of module information objects, one entry per module id.
struct IModuleList : IUnknown {
  static constexpr GUID IID = GUID::Literal("{C5478AF3-B0ED-404B-BDD0-FF0D670269C1}");
  virtual HRESULT Add(IModuleInfo* Info) = 0;
  virtual HRESULT Remove(IUnknown* Item) = 0;
  // S_OK when found, S_FALSE (with a nil `Info`) when not.
  virtual HRESULT Find(const WideString& Id, ComPtr<IModuleInfo>& Info) = 0;
  // S_OK with an enumerator, S_FALSE when the list is empty.
  virtual HRESULT Enumerate(ComPtr<IEnumInfo>& Enum) = 0;
};
