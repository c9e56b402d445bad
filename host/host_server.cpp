#include "host/host_server.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "interfaces/qav_TLB.h"
#include "interfaces/qav_dbmanagerintf.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/modules.h"
#include "platform/rtl/text.h"

namespace {

// A snapshot enumerator over the host's module list.
class THostEnumInfo : public Implements<TInterfacedObject, IEnumInfo> {
 public:
  explicit THostEnumInfo(std::vector<ComPtr<IModuleInfo>> items) : items_(std::move(items)) {}
  HRESULT Next(ComPtr<IModuleInfo>& Info) override {
    if (index_ >= items_.size()) {
      Info = nullptr;
      return S_FALSE;
    }
    Info = items_[index_++];
    return S_OK;
  }

 private:
  std::vector<ComPtr<IModuleInfo>> items_;
  std::size_t index_ = 0;
};

}  // namespace

// IQAVDBConfig over the server's settings: one section per database. Its
// changes go through the server, which saves and reports them as it does
// those of IQAVConfig. Out of range, Get_SectionName answers the empty text.
class THostDBConfig : public Implements<TInterfacedObject, IQAVDBConfig> {
 public:
  explicit THostDBConfig(THostServer* server) : server_(server) {}
  // The server is going: from now on the object answers as an empty configuration.
  void Detach() { server_ = nullptr; }

  std::int32_t Get_SectionCount() override { return std::int32_t(Sections().size()); }
  WideString Get_SectionName(std::int32_t Index) override {
    const std::vector<WideString> sections = Sections();
    if (Index < 0 || Index >= std::int32_t(sections.size())) return {};
    return sections[std::size_t(Index)];
  }
  bool SectionExists(const WideString& Section) override { return server_ && server_->config_->SectionExists(Section); }
  bool ValueExists(const WideString& Section, const WideString& Key) override {
    return server_ && server_->config_->Read(Section, Key).has_value();
  }
  HRESULT DeleteValue(const WideString& Section, const WideString& Key) override {
    return server_ ? server_->DeleteSetting(Section, Key) : E_UNEXPECTED;
  }
  HRESULT EraseSection(const WideString& Section) override {
    if (!server_) return E_UNEXPECTED;
    return server_->ChangeSettings([&] { return server_->config_->EraseSection(Section); });
  }
  WideString ReadValue(const WideString& Section, const WideString& Key) override {
    return server_ ? server_->ReadSetting(Section, Key, {}) : WideString();
  }
  HRESULT WriteValue(const WideString& Section, const WideString& Key, const WideString& Value) override {
    return server_ ? server_->WriteSetting(Section, Key, Value) : E_UNEXPECTED;
  }

 private:
  std::vector<WideString> Sections() const { return server_ ? server_->config_->Sections() : std::vector<WideString>{}; }

  THostServer* server_;
};

HRESULT TActionResult::GetResult(std::int32_t& Value) {
  Value = value_;
  return S_OK;
}

HRESULT TActionResult::SetResult(std::int32_t Value) {
  value_ = Value;
  return S_OK;
}

HRESULT TModuleEntry::Accept(const WideString& Caption, std::int32_t Param) {
  accepted_.emplace_back(Caption, Param);
  return S_OK;
}

THostServer::THostServer() : dbConfig_(NewObject<THostDBConfig>(this)) {}

THostServer::~THostServer() {
  Shutdown();
  dbConfig_->Detach();
}

HRESULT THostServer::QueryInterface(const GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (std::find(refused_.begin(), refused_.end(), iid) != refused_.end()) return E_NOINTERFACE;
  for (auto& [id, service] : services_)
    if (id == iid) return service->QueryInterface(iid, obj);
  if (iid == IQAVDBConfig::IID) return dbConfig_->QueryInterface(iid, obj);
  return Implements::QueryInterface(iid, obj);
}

void THostServer::AddService(const GUID& iid, IUnknown* service) {
  services_.emplace_back(iid, ComPtr<IUnknown>(service));
}

WideString THostServer::GetAppFolder() { return Utf8ToWide(ExtractFileDir(HostProgramPath())); }

WideString THostServer::GetAppTitle() { return u"qavhost"; }

std::int32_t THostServer::GetModuleCount() { return static_cast<std::int32_t>(modules_.size()); }

ComPtr<IUnknown> THostServer::GetModule(std::int32_t Index) {
  if (Index < 0 || Index >= GetModuleCount()) return nullptr;
  return modules_[static_cast<std::size_t>(Index)].object;
}

ComPtr<IUnknown> THostServer::FindModule(GUID CLSID) {
  for (const LoadedModule& m : modules_)
    if (m.clsid == CLSID) return m.object;
  return nullptr;
}

ComPtr<IUnknown> THostServer::LoadModule(GUID CLSID) {
  if (ComPtr<IUnknown> loaded = FindModule(CLSID)) return loaded;
  return SafeCallOr(IQAVServer::IID, "qavhost", ComPtr<IUnknown>(), [&] { return CreateModule(CLSID); });
}

HRESULT THostServer::UnloadModule(GUID CLSID) {
  const auto it = std::find_if(modules_.begin(), modules_.end(),
                               [&](const LoadedModule& m) { return m.clsid == CLSID; });
  if (it == modules_.end()) return S_FALSE;
  modules_.erase(it);
  return S_OK;
}

TModuleLibrary* THostServer::LibraryFor(const GUID& clsid) const {
  for (const auto& lib : libraries_)
    if (lib->Serves(clsid)) return lib.get();
  return nullptr;
}

ComPtr<IUnknown> THostServer::CreateModule(const GUID& clsid, std::int32_t loadParam) {
  TModuleLibrary* lib = LibraryFor(clsid);
  if (!lib) throw Exception("No loaded module serves the class " + GUIDToString(clsid));
  return StartModule(clsid, lib->CreateObject(clsid), loadParam);
}

ComPtr<IUnknown> THostServer::StartModule(const GUID& clsid, ComPtr<IUnknown> object, std::int32_t loadParam) {
  HRESULT hr = S_OK;
  // What the module records while it starts is its failure; nothing older.
  SetErrorInfo(0, nullptr);
  if (auto module2 = object.Query<IQAVModule2>()) {
    module2->setServerParam(this, loadParam);
  } else if (auto module = object.Query<IQAVModule>()) {
    hr = module->setServer(this);
  }
  const String failure = TakeErrorMessage();
  if (FAILED(hr) || !failure.empty()) {
    throw EOleSysError(failure.empty() ? "The module failed to start (" + GUIDToString(clsid) + ")" : failure,
                       FAILED(hr) ? hr : E_FAIL);
  }
  modules_.push_back({clsid, object});
  return object;
}

TModuleLibrary& THostServer::AddLibrary(const String& path) {
  libraries_.push_back(std::make_unique<TModuleLibrary>(path));
  return *libraries_.back();
}

HRESULT THostServer::FireAction(const WideString& Name, IUnknown* P) {
  // A copy: a handler may register or drop actions while it runs.
  const std::vector<Registration> targets = registrations_;
  HRESULT result = S_OK;
  for (const Registration& r : targets) {
    if (r.name != Name) continue;
    const HRESULT hr = r.action->DoAction(P);
    if (FAILED(hr)) result = hr;
  }
  return result;
}

std::int32_t THostServer::FireWithResult(const WideString& name, std::int32_t start) {
  ComPtr<TActionResult> result(NewObject<TActionResult>(start));
  FireAction(name, static_cast<IActionResult*>(result.get()));
  return result->Value();
}

std::int32_t THostServer::GetActionCount(const WideString& Name) {
  return static_cast<std::int32_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                                 [&](const Registration& r) { return r.name == Name; }));
}

HRESULT THostServer::UnregisterAction(const WideString& Name, IQAVAction* Action) {
  const auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
    return r.name == Name && r.action.get() == Action;
  });
  if (it == registrations_.end()) return S_FALSE;
  registrations_.erase(it);
  return S_OK;
}

HRESULT THostServer::RegisterAction(const WideString& Name, IQAVAction* Action) {
  if (!Action) return E_POINTER;
  registrations_.push_back({Name, ComPtr<IQAVAction>(Action)});
  return S_OK;
}

WideString THostServer::GetHostVersion() { return u"1.0"; }

WideString THostServer::GetUserName() {
  const char* user = std::getenv("USER");
  return Utf8ToWide(user ? user : "");
}

WideString THostServer::ReadSetting(const WideString& Section, const WideString& Key,
                                    const WideString& Default) {
  return config_->Read(Section, Key).value_or(Default);
}

template <class Change>
HRESULT THostServer::ChangeSettings(Change change) {
  const HRESULT result = SafeCall(IQAVConfig::IID, "qavhost", E_FAIL, [&] { return change() ? S_OK : S_FALSE; });
  if (FAILED(result)) ReportWarning(Utf8ToWide(PeekErrorMessage()));
  return result;
}

HRESULT THostServer::WriteSetting(const WideString& Section, const WideString& Key, const WideString& Value) {
  return ChangeSettings([&] {
    config_->Write(Section, Key, Value);
    return true;
  });
}

HRESULT THostServer::DeleteSetting(const WideString& Section, const WideString& Key) {
  return ChangeSettings([&] { return config_->Delete(Section, Key); });
}

HRESULT THostServer::SetStatusText(const WideString&) { return S_OK; }

HWND THostServer::GetAppWnd() { return kAppWnd; }

HWND THostServer::GetMainFormWnd() { return kMainFormWnd; }

void THostServer::Echo(const char* kind, const WideString& text) const {
  if (echoReports_) std::fprintf(stderr, "qavhost: %s: %s\n", kind, WideToUtf8(text).c_str());
}

HRESULT THostServer::ReportMessage(const WideString& Message) {
  reports_.push_back({Report::kMessage, Message});
  Echo("message", Message);
  return S_OK;
}

HRESULT THostServer::ReportWarning(const WideString& Message) {
  reports_.push_back({Report::kWarning, Message});
  Echo("warning", Message);
  return S_OK;
}

HRESULT THostServer::ReportError(const WideString& Message) {
  reports_.push_back({Report::kError, Message});
  Echo("error", Message);
  return S_OK;
}

HRESULT THostServer::RegisterModuleInfo(IModuleInfo* Info) {
  if (!Info) return E_POINTER;
  registry_.emplace_back(Info);
  return S_OK;
}

HRESULT THostServer::UnregisterModuleInfo(IModuleInfo* Info) {
  const auto it = std::find_if(registry_.begin(), registry_.end(),
                               [&](const ComPtr<IModuleInfo>& i) { return i.get() == Info; });
  if (it == registry_.end()) return S_FALSE;
  registry_.erase(it);
  return S_OK;
}

std::int32_t THostServer::GetModuleInfoCount() { return static_cast<std::int32_t>(registry_.size()); }

ComPtr<IModuleInfo> THostServer::GetModuleInfo(std::int32_t Index) {
  if (Index < 0 || Index >= GetModuleInfoCount()) return nullptr;
  return registry_[static_cast<std::size_t>(Index)];
}

HRESULT THostServer::Add(IModuleInfo* Info) {
  if (!Info) return S_OK;
  const WideString id = Info->GetId();
  std::erase_if(moduleList_, [&](const ComPtr<IModuleInfo>& i) { return i->GetId() == id; });
  moduleList_.emplace_back(Info);
  return S_OK;
}

HRESULT THostServer::Remove(IUnknown* Item) {
  std::erase_if(moduleList_, [&](const ComPtr<IModuleInfo>& i) {
    return static_cast<IUnknown*>(i.get()) == Item;
  });
  return S_OK;
}

HRESULT THostServer::Find(const WideString& Id, ComPtr<IModuleInfo>& Info) {
  for (const auto& i : moduleList_)
    if (i->GetId() == Id) {
      Info = i;
      return S_OK;
    }
  Info = nullptr;
  return S_FALSE;
}

HRESULT THostServer::Enumerate(ComPtr<IEnumInfo>& Enum) {
  Enum = nullptr;
  if (moduleList_.empty()) return S_FALSE;
  Enum = ComPtr<IEnumInfo>(NewObject<THostEnumInfo>(moduleList_));
  return S_OK;
}

TModuleEntry* THostServer::AddCatalogueEntry(const WideString& id) {
  catalogue_.emplace_back(id, ComPtr<TModuleEntry>(NewObject<TModuleEntry>()));
  return catalogue_.back().second.get();
}

HRESULT THostServer::FindEntry(const WideString& Id, ComPtr<IModuleEntry>& Entry) {
  for (auto& [id, entry] : catalogue_)
    if (id == Id) {
      Entry = ComPtr<IModuleEntry>(entry.get());
      return S_OK;
    }
  Entry = nullptr;
  return S_FALSE;
}

void THostServer::Shutdown() {
  if (!registrations_.empty()) FireAction(u"STOPSERVER", nullptr);
  registrations_.clear();
  modules_.clear();
  registry_.clear();
  moduleList_.clear();
  catalogue_.clear();
  services_.clear();
}
