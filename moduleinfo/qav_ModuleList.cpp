#include "moduleinfo/qav_ModuleList.h"

#include <mutex>

#include "platform/com/error_info.h"


namespace {

// Holds the lock of an interface list for a scope.
class ListLock {
 public:
  explicit ListLock(TInterfaceList* list) : list_(list) { list_->Lock(); }
  ~ListLock() { list_->Unlock(); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  TInterfaceList* list_;
};

}  // namespace

TModuleInfoList::TModuleInfoList() : FList(NewObject<TInterfaceList>()) {}

TModuleInfoList::~TModuleInfoList() {
  FList->Clear();
  FList->Free();
}

HRESULT TModuleInfoList::Add(IModuleInfo* Info) {
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    ListLock lock(FList);
    if (!Info) return;
    if (FList->Count() == 0)
      actions_.Add(TQAVEvent::CreateEvent("STOPSERVER", [this](TObject* Sender) { ClearOnStop(Sender); }));
    const WideString id = BStr::Take(Info->GetId());
    for (int i = 0; i < FList->Count(); ++i) {
      ComPtr<IModuleInfo> entry = FList->Items(i).Query<IModuleInfo>();
      if (entry && BStr::Take(entry->GetId()) == id) {
        FList->Delete(i);
        break;
      }
    }
    FList->Add(ComPtr<IUnknown>(Info));
  });
}

HRESULT TModuleInfoList::Remove(IUnknown* Item) {
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    ListLock lock(FList);
    while (FList->Remove(Item) >= 0) {
    }
  });
}

HRESULT TModuleInfoList::Find(BSTR Id, IModuleInfo** Info) {
  if (!Info) return E_POINTER;
  *Info = nullptr;
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    ListLock lock(FList);
    const WideString id = BStr::Wide(Id);
    for (int i = 0; i < FList->Count(); ++i) {
      ComPtr<IModuleInfo> entry = FList->Items(i).Query<IModuleInfo>();
      if (entry && BStr::Take(entry->GetId()) == id) {
        *Info = entry.Detach();
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

HRESULT TModuleInfoList::Enumerate(IEnumInfo** Enum) {
  if (!Enum) return E_POINTER;
  *Enum = nullptr;
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    if (FList->Count() == 0) return S_FALSE;
    *Enum = ComPtr<IEnumInfo>(NewObject<TEnumInfo>(FList)).Detach();
    return S_OK;
  });
}

void TModuleInfoList::ClearOnStop(TObject*) { FList->Clear(); }

HRESULT TEnumInfo::Next(IModuleInfo** Info) {
  if (!Info) return E_POINTER;
  *Info = nullptr;
  return SafeCall(IEnumInfo::IID, {}, E_UNEXPECTED, [&] {
    ListLock lock(FList);
    if (FIndex < FList->Count()) {
      ComPtr<IModuleInfo> entry = FList->Items(FIndex).Query<IModuleInfo>();
      if (entry) {
        *Info = entry.Detach();
        ++FIndex;
        return S_OK;
      }
    }
    return S_FALSE;
  });
}

IModuleList* ModuleList() {
  static ComPtr<IModuleList> list(NewObject<TModuleInfoList>());
  return list.get();
}
