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
class HostEnumInfo : public Implements<TInterfacedObject, IEnumInfo> {
 public:
  explicit HostEnumInfo(std::vector<ComPtr<IModuleInfo>> items) : items_(std::move(items)) {}
  HRESULT Next(IModuleInfo** Info) override {
    if (!Info) return E_POINTER;
    *Info = nullptr;
    if (index_ >= items_.size()) return S_FALSE;
    *Info = ComPtr<IModuleInfo>(items_[index_++]).Detach();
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
class HostDBConfig : public Implements<TInterfacedObject, IQAVDBConfig> {
 public:
  explicit HostDBConfig(HostServer* server) : server_(server) {}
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

  HostServer* server_;
};

HRESULT ActionResult::GetResult(std::int32_t& Value) {
  Value = value_;
  return S_OK;
}

HRESULT ActionResult::SetResult(std::int32_t Value) {
  value_ = Value;
  return S_OK;
}

HRESULT ModuleEntry::Accept(const WideString& Caption, std::int32_t Param) {
  accepted_.emplace_back(Caption, Param);
  return S_OK;
}

HostServer::HostServer() : dbConfig_(NewObject<HostDBConfig>(this)) {}

HostServer::~HostServer() {
  Shutdown();
  dbConfig_->Detach();
}

HRESULT HostServer::QueryInterface(const GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  if (std::find(refused_.begin(), refused_.end(), iid) != refused_.end()) return E_NOINTERFACE;
  for (auto& [id, service] : services_)
    if (id == iid) return service->QueryInterface(iid, obj);
  if (iid == IQAVDBConfig::IID) return dbConfig_->QueryInterface(iid, obj);
  return Implements::QueryInterface(iid, obj);
}

void HostServer::AddService(const GUID& iid, IUnknown* service) {
  services_.emplace_back(iid, ComPtr<IUnknown>(service));
}

WideString HostServer::GetAppFolder() { return Utf8ToWide(ExtractFileDir(HostProgramPath())); }

WideString HostServer::GetAppTitle() { return u"qavhost"; }

std::int32_t HostServer::GetModuleCount() { return static_cast<std::int32_t>(modules_.size()); }

ComPtr<IUnknown> HostServer::GetModule(std::int32_t Index) {
  if (Index < 0 || Index >= GetModuleCount()) return nullptr;
  return modules_[static_cast<std::size_t>(Index)].object;
}

ComPtr<IUnknown> HostServer::FindModule(GUID CLSID) {
  for (const LoadedModule& m : modules_)
    if (m.clsid == CLSID) return m.object;
  return nullptr;
}

ComPtr<IUnknown> HostServer::LoadModule(GUID CLSID) {
  if (ComPtr<IUnknown> loaded = FindModule(CLSID)) return loaded;
  return SafeCallOr(IQAVServer::IID, "qavhost", ComPtr<IUnknown>(), [&] { return CreateModule(CLSID); });
}

HRESULT HostServer::UnloadModule(GUID CLSID) {
  const auto it = std::find_if(modules_.begin(), modules_.end(),
                               [&](const LoadedModule& m) { return m.clsid == CLSID; });
  if (it == modules_.end()) return S_FALSE;
  modules_.erase(it);
  return S_OK;
}

ModuleLibrary* HostServer::LibraryFor(const GUID& clsid) const {
  for (const auto& lib : libraries_)
    if (lib->Serves(clsid)) return lib.get();
  return nullptr;
}

ComPtr<IUnknown> HostServer::CreateModule(const GUID& clsid, std::int32_t loadParam) {
  ModuleLibrary* lib = LibraryFor(clsid);
  if (!lib) throw Exception("No loaded module serves the class " + GUIDToString(clsid));
  return StartModule(clsid, lib->CreateObject(clsid), loadParam);
}

ComPtr<IUnknown> HostServer::StartModule(const GUID& clsid, ComPtr<IUnknown> object, std::int32_t loadParam) {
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

ModuleLibrary& HostServer::AddLibrary(const String& path) {
  libraries_.push_back(std::make_unique<ModuleLibrary>(path));
  return *libraries_.back();
}

HRESULT HostServer::FireAction(const WideString& Name, IUnknown* P) {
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

std::int32_t HostServer::FireWithResult(const WideString& name, std::int32_t start) {
  ComPtr<ActionResult> result(NewObject<ActionResult>(start));
  FireAction(name, static_cast<IActionResult*>(result.get()));
  return result->Value();
}

std::int32_t HostServer::GetActionCount(const WideString& Name) {
  return static_cast<std::int32_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                                 [&](const Registration& r) { return r.name == Name; }));
}

HRESULT HostServer::UnregisterAction(const WideString& Name, IQAVAction* Action) {
  const auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
    return r.name == Name && r.action.get() == Action;
  });
  if (it == registrations_.end()) return S_FALSE;
  registrations_.erase(it);
  return S_OK;
}

HRESULT HostServer::RegisterAction(const WideString& Name, IQAVAction* Action) {
  if (!Action) return E_POINTER;
  registrations_.push_back({Name, ComPtr<IQAVAction>(Action)});
  return S_OK;
}

WideString HostServer::GetHostVersion() { return u"1.0"; }

WideString HostServer::GetUserName() {
  const char* user = std::getenv("USER");
  return Utf8ToWide(user ? user : "");
}

WideString HostServer::ReadSetting(const WideString& Section, const WideString& Key,
                                    const WideString& Default) {
  return config_->Read(Section, Key).value_or(Default);
}

template <class Change>
HRESULT HostServer::ChangeSettings(Change change) {
  const HRESULT result = SafeCall(IQAVConfig::IID, "qavhost", E_FAIL, [&] { return change() ? S_OK : S_FALSE; });
  if (FAILED(result)) ReportWarning(Utf8ToWide(PeekErrorMessage()));
  return result;
}

HRESULT HostServer::WriteSetting(const WideString& Section, const WideString& Key, const WideString& Value) {
  return ChangeSettings([&] {
    config_->Write(Section, Key, Value);
    return true;
  });
}

HRESULT HostServer::DeleteSetting(const WideString& Section, const WideString& Key) {
  return ChangeSettings([&] { return config_->Delete(Section, Key); });
}

HRESULT HostServer::SetStatusText(const WideString&) { return S_OK; }

HWND HostServer::GetAppWnd() { return kAppWnd; }

HWND HostServer::GetMainFormWnd() { return kMainFormWnd; }

void HostServer::Echo(const char* kind, const WideString& text) const {
  if (echoReports_) std::fprintf(stderr, "qavhost: %s: %s\n", kind, WideToUtf8(text).c_str());
}

HRESULT HostServer::ReportMessage(const WideString& Message) {
  reports_.push_back({Report::kMessage, Message});
  Echo("message", Message);
  return S_OK;
}

HRESULT HostServer::ReportWarning(const WideString& Message) {
  reports_.push_back({Report::kWarning, Message});
  Echo("warning", Message);
  return S_OK;
}

HRESULT HostServer::ReportError(const WideString& Message) {
  reports_.push_back({Report::kError, Message});
  Echo("error", Message);
  return S_OK;
}

HRESULT HostServer::RegisterModuleInfo(IModuleInfo* Info) {
  if (!Info) return E_POINTER;
  registry_.emplace_back(Info);
  return S_OK;
}

HRESULT HostServer::UnregisterModuleInfo(IModuleInfo* Info) {
  const auto it = std::find_if(registry_.begin(), registry_.end(),
                               [&](const ComPtr<IModuleInfo>& i) { return i.get() == Info; });
  if (it == registry_.end()) return S_FALSE;
  registry_.erase(it);
  return S_OK;
}

std::int32_t HostServer::GetModuleInfoCount() { return static_cast<std::int32_t>(registry_.size()); }

ComPtr<IModuleInfo> HostServer::GetModuleInfo(std::int32_t Index) {
  if (Index < 0 || Index >= GetModuleInfoCount()) return nullptr;
  return registry_[static_cast<std::size_t>(Index)];
}

HRESULT HostServer::Add(IModuleInfo* Info) {
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    if (!Info) return;
    const WideString id = BStr::Take(Info->GetId());
    std::erase_if(moduleList_, [&](const ComPtr<IModuleInfo>& i) { return BStr::Take(i->GetId()) == id; });
    moduleList_.emplace_back(Info);
  });
}

HRESULT HostServer::Remove(IUnknown* Item) {
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    std::erase_if(moduleList_, [&](const ComPtr<IModuleInfo>& i) { return static_cast<IUnknown*>(i.get()) == Item; });
  });
}

HRESULT HostServer::Find(BSTR Id, IModuleInfo** Info) {
  if (!Info) return E_POINTER;
  *Info = nullptr;
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    const WideString id = BStr::Wide(Id);
    for (const auto& i : moduleList_)
      if (BStr::Take(i->GetId()) == id) {
        *Info = ComPtr<IModuleInfo>(i).Detach();
        return S_OK;
      }
    return S_FALSE;
  });
}

HRESULT HostServer::Enumerate(IEnumInfo** Enum) {
  if (!Enum) return E_POINTER;
  *Enum = nullptr;
  return SafeCall(IModuleList::IID, {}, E_UNEXPECTED, [&] {
    if (moduleList_.empty()) return S_FALSE;
    *Enum = ComPtr<IEnumInfo>(NewObject<HostEnumInfo>(moduleList_)).Detach();
    return S_OK;
  });
}

ModuleEntry* HostServer::AddCatalogueEntry(const WideString& id) {
  catalogue_.emplace_back(id, ComPtr<ModuleEntry>(NewObject<ModuleEntry>()));
  return catalogue_.back().second.get();
}

HRESULT HostServer::FindEntry(const WideString& Id, ComPtr<IModuleEntry>& Entry) {
  for (auto& [id, entry] : catalogue_)
    if (id == Id) {
      Entry = ComPtr<IModuleEntry>(entry.get());
      return S_OK;
    }
  Entry = nullptr;
  return S_FALSE;
}

void HostServer::Shutdown() {
  // Modules close their tables before they hear that the server stops.
  if (!registrations_.empty()) {
    FireAction(u"CLOSETABLES", nullptr);
    FireAction(u"STOPSERVER", nullptr);
  }
  registrations_.clear();
  modules_.clear();
  registry_.clear();
  moduleList_.clear();
  catalogue_.clear();
  services_.clear();
}
