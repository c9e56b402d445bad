// Module information objects: what a module tells the host's update service
// about itself (identity, caption, version, whether it may be updated,
// downloaded and installed, and whether the user wants it updated).
//
// TModuleInfo is the general object, TBASEInfo its refinement that checks and
// announces itself; a module derives its own from TBASEInfo. The update
// request is kept in the host's configuration under the module's id.
#pragma once

#include <cstdint>

#include "interfaces/qav_ModuleInfoIntf.h"
#include "interfaces/qav_serverintf.h"
#include "platform/com/error_info.h"
#include "platform/rtl/object.h"

// The configuration section of the update request; the values are "Да" and "Нет".
inline constexpr char16_t kUpdateSection[] = u"Настройки\\Обновление\\Обновлять";

// The third and fourth parts of a four-part version joined by "."; any other
// text unchanged (3.0.1.39 gives 1.39, 3.0.1 stays 3.0.1).
WideString ShortVersionText(const WideString& Version);

// Routes GetState and SetState of one of the four state interfaces to the
// object's StateGet and StateSet, named by the interface's identifier.
template <class I>
struct ModuleStateSlot : I {
  VARIANT_BOOL GetState() override {
    return SafeCallOr(I::IID, {}, VARIANT_FALSE, [&] { return ToVariantBool(StateGet(I::IID)); });
  }
  void SetState(VARIANT_BOOL Value) override {
    SafeCall(I::IID, {}, E_UNEXPECTED, [&] { StateSet(I::IID, FromVariantBool(Value)); });
  }
  virtual bool StateGet(const GUID& state) = 0;
  virtual void StateSet(const GUID& state, bool Value) = 0;
};

class TModuleInfo
    : public Implements<TInterfacedObject, IModuleInfo, ModuleStateSlot<IUpdatable>,
                        ModuleStateSlot<IDownloadable>, ModuleStateSlot<IUpdateRequest>,
                        ModuleStateSlot<IInstallRequest>, IShortVersion> {
 public:
  // Adds this object to the host's module list, then takes the host's
  // configuration (both when GlobalServer offers them). The construction
  // hold is released only after that, so a list that takes and drops a
  // reference cannot free the object; an Add that fails has the object
  // removed from the list again, and raises the list's reason.
  void AfterConstruction() override;

  virtual bool IsUpdatable();
  virtual bool IsDownloadable();
  // A derived object's texts answer through SafeCallText, as these do.
  BSTR GetId() override;
  BSTR GetCaption() override;
  BSTR GetVersion() override;
  VARIANT_BOOL GetUpdateDefault() override;
  HRESULT GetAvailable(VARIANT_BOOL* Value) override;
  HRESULT Check() override;
  HRESULT Announce(std::int32_t Param) override;
  // "%.2d.%.2d" of the version's third and fourth parts.
  BSTR ShortVersion(BSTR Version) override;

  bool StateGet(const GUID& state) override;
  void StateSet(const GUID& state, bool Value) override;

 protected:
  ComPtr<IQAVConfig> FConfig;
  bool FInstallFlag = false;
};

class TBASEInfo : public TModuleInfo {
 public:
  HRESULT Check() override;
  // Hands the host's catalogue entry for this id the caption "<caption>: <short
  // version>" with Param; S_OK whether or not the entry exists.
  HRESULT Announce(std::int32_t Param) override;
};
