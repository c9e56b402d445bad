#include "moduleinfo/qav_ModuleList.h"

#include <mutex>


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
  ListLock lock(FList);
  if (!Info) return S_OK;
  if (FList->Count() == 0)
    actions_.Add(TQAVEvent::CreateEvent("STOPSERVER", [this](TObject* Sender) { ClearOnStop(Sender); }));
  const WideString id = Info->GetId();
  for (int i = 0; i < FList->Count(); ++i) {
    ComPtr<IModuleInfo> entry = FList->Items(i).Query<IModuleInfo>();
    if (entry && entry->GetId() == id) {
      FList->Delete(i);
      break;
    }
  }
  FList->Add(ComPtr<IUnknown>(Info));
  return S_OK;
}

HRESULT TModuleInfoList::Remove(IUnknown* Item) {
  ListLock lock(FList);
  while (FList->Remove(Item) >= 0) {
  }
  return S_OK;
}

HRESULT TModuleInfoList::Find(const WideString& Id, ComPtr<IModuleInfo>& Info) {
  ListLock lock(FList);
  for (int i = 0; i < FList->Count(); ++i) {
    ComPtr<IModuleInfo> entry = FList->Items(i).Query<IModuleInfo>();
    if (entry && entry->GetId() == Id) {
      Info = entry;
      return S_OK;
    }
  }
  Info = nullptr;
  return S_FALSE;
}

HRESULT TModuleInfoList::Enumerate(ComPtr<IEnumInfo>& Enum) {
  Enum = nullptr;
  if (FList->Count() == 0) return S_FALSE;
  Enum = ComPtr<IEnumInfo>(NewObject<TEnumInfo>(FList));
  return S_OK;
}

void TModuleInfoList::ClearOnStop(TObject*) { FList->Clear(); }

HRESULT TEnumInfo::Next(ComPtr<IModuleInfo>& Info) {
  ListLock lock(FList);
  Info = nullptr;
  if (FIndex < FList->Count()) {
    ComPtr<IModuleInfo> entry = FList->Items(FIndex).Query<IModuleInfo>();
    if (entry) {
      Info = entry;
      ++FIndex;
      return S_OK;
    }
  }
  return S_FALSE;
}

IModuleList* ModuleList() {
  static ComPtr<IModuleList> list(NewObject<TModuleInfoList>());
  return list.get();
}
