// The framework's list of module information objects, one entry per module
// id, and its enumerator. Every operation holds the list's own lock, so a
// list may be shared between threads. The module keeps one process-wide list.
#pragma once

#include "framework/qav_event.h"
#include "interfaces/qav_ModuleInfoIntf.h"
#include "platform/rtl/interface_list.h"
#include "platform/rtl/object.h"

class TModuleInfoList : public Implements<TInterfacedObject, IModuleList> {
 public:
  TModuleInfoList();
  ~TModuleInfoList() override;

  // Replaces an entry of the same id (which moves to the end). The first
  // addition to an empty list registers a STOPSERVER action that empties it.
  HRESULT Add(IModuleInfo* Info) override;
  // Deletes every entry that is this very reference.
  HRESULT Remove(IUnknown* Item) override;
  HRESULT Find(BSTR Id, IModuleInfo** Info) override;
  HRESULT Enumerate(IEnumInfo** Enum) override;

 private:
  void ClearOnStop(TObject* Sender);
  TInterfaceList* FList;
  EventLinks actions_;
};

// Walks the live list it was made from; must not outlive that list.
class TEnumInfo : public Implements<TInterfacedObject, IEnumInfo> {
 public:
  explicit TEnumInfo(TInterfaceList* AList) : FList(AList) {}
  HRESULT Next(IModuleInfo** Info) override;

 private:
  int FIndex = 0;
  TInterfaceList* FList;
};

// The process-wide list, created at load and released at unload.
IModuleList* ModuleList();
