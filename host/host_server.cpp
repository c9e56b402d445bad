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

  std::int32_t Get_SectionCount() override {
    return SafeCallOr(IQAVDBConfig::IID, "qavhost", 0, [&] { return std::int32_t(Sections().size()); });
  }
  BSTR Get_SectionName(std::int32_t Index) override {
    return SafeCallText(IQAVDBConfig::IID, [&] {
      const std::vector<WideString> sections = Sections();
      if (Index < 0 || Index >= std::int32_t(sections.size())) return WideString();
      return sections[std::size_t(Index)];
    });
  }
  VARIANT_BOOL SectionExists(BSTR Section) override {
    return SafeCallOr(IQAVDBConfig::IID, "qavhost", VARIANT_FALSE, [&] {
      return ToVariantBool(server_ && server_->config_->SectionExists(BStr::Wide(Section)));
    });
  }
  VARIANT_BOOL ValueExists(BSTR Section, BSTR Key) override {
    return SafeCallOr(IQAVDBConfig::IID, "qavhost", VARIANT_FALSE, [&] {
      return ToVariantBool(server_ && server_->config_->Read(BStr::Wide(Section), BStr::Wide(Key)).has_value());
    });
  }
  HRESULT DeleteValue(BSTR Section, BSTR Key) override {
    return server_ ? server_->DeleteSetting(Section, Key) : E_UNEXPECTED;
  }
  HRESULT EraseSection(BSTR Section) override {
    if (!server_) return E_UNEXPECTED;
    return server_->ChangeSettings([&] { return server_->config_->EraseSection(BStr::Wide(Section)); });
  }
  BSTR ReadValue(BSTR Section, BSTR Key) override {
    return SafeCallText(IQAVDBConfig::IID, [&] {
      return server_ ? server_->Setting(BStr::Wide(Section), BStr::Wide(Key), {}) : WideString();
    });
  }
  HRESULT WriteValue(BSTR Section, BSTR Key, BSTR Value) override {
    return server_ ? server_->WriteSetting(Section, Key, Value) : E_UNEXPECTED;
  }

 private:
  std::vector<WideString> Sections() const { return server_ ? server_->config_->Sections() : std::vector<WideString>{}; }

  HostServer* server_;
};

HRESULT ActionResult::GetResult(std::int32_t* Value) {
  if (!Value) return E_POINTER;
  *Value = value_;
  return S_OK;
}

HRESULT ActionResult::SetResult(std::int32_t Value) {
  value_ = Value;
  return S_OK;
}

HRESULT ModuleEntry::Accept(BSTR Caption, std::int32_t Param) {
  return SafeCall(IModuleEntry::IID, "qavhost", E_UNEXPECTED, [&] { accepted_.emplace_back(BStr::Wide(Caption), Param); });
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

BSTR HostServer::GetAppFolder() {
  return SafeCallText(IQAVServer::IID, [] { return Utf8ToWide(ExtractFileDir(HostProgramPath())); });
}

BSTR HostServer::GetAppTitle() { return BStr::Alloc(u"qavhost"); }

std::int32_t HostServer::GetModuleCount() { return static_cast<std::int32_t>(modules_.size()); }

ComPtr<IUnknown> HostServer::ModuleAt(std::int32_t Index) const {
  if (Index < 0 || Index >= std::int32_t(modules_.size())) return nullptr;
  return modules_[static_cast<std::size_t>(Index)].object;
}

IUnknown* HostServer::GetModule(std::int32_t Index) { return ModuleAt(Index).Detach(); }

ComPtr<IUnknown> HostServer::ModuleOf(const GUID& clsid) const {
  for (const LoadedModule& m : modules_)
    if (m.clsid == clsid) return m.object;
  return nullptr;
}

IUnknown* HostServer::FindModule(GUID CLSID) { return ModuleOf(CLSID).Detach(); }

IUnknown* HostServer::LoadModule(GUID CLSID) {
  return SafeCallInterface<IUnknown>(IQAVServer::IID, [&] {
    if (ComPtr<IUnknown> loaded = ModuleOf(CLSID)) return loaded;
    return CreateModule(CLSID);
  });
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

HRESULT HostServer::FireAction(BSTR Name, IUnknown* P) {
  return SafeCall(IQAVServer::IID, "qavhost", E_UNEXPECTED, [&] { return Fire(BStr::Wide(Name), P); });
}

HRESULT HostServer::Fire(const WideString& Name, IUnknown* P) {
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
  Fire(name, static_cast<IActionResult*>(result.get()));
  return result->Value();
}

std::int32_t HostServer::ActionCount(const WideString& Name) const {
  return static_cast<std::int32_t>(std::count_if(registrations_.begin(), registrations_.end(),
                                                 [&](const Registration& r) { return r.name == Name; }));
}

std::int32_t HostServer::GetActionCount(BSTR Name) {
  return SafeCallOr(IQAVServer::IID, "qavhost", 0, [&] { return ActionCount(BStr::Wide(Name)); });
}

HRESULT HostServer::UnregisterAction(BSTR Name, IQAVAction* Action) {
  return SafeCall(IQAVServer::IID, "qavhost", E_UNEXPECTED, [&] {
    const WideString name = BStr::Wide(Name);
    const auto it = std::find_if(registrations_.begin(), registrations_.end(), [&](const Registration& r) {
      return r.name == name && r.action.get() == Action;
    });
    if (it == registrations_.end()) return S_FALSE;
    registrations_.erase(it);
    return S_OK;
  });
}

HRESULT HostServer::RegisterAction(BSTR Name, IQAVAction* Action) {
  if (!Action) return E_POINTER;
  return SafeCall(IQAVServer::IID, "qavhost", E_UNEXPECTED,
                  [&] { registrations_.push_back({BStr::Wide(Name), ComPtr<IQAVAction>(Action)}); });
}

BSTR HostServer::GetHostVersion() { return BStr::Alloc(u"1.0"); }

BSTR HostServer::GetUserName() {
  return SafeCallText(IQAVHostSession::IID, [] {
    const char* user = std::getenv("USER");
    return Utf8ToWide(user ? user : "");
  });
}

WideString HostServer::Setting(const WideString& Section, const WideString& Key, const WideString& Default) const {
  return config_->Read(Section, Key).value_or(Default);
}

BSTR HostServer::ReadSetting(BSTR Section, BSTR Key, BSTR Default) {
  return SafeCallText(IQAVConfig::IID,
                      [&] { return Setting(BStr::Wide(Section), BStr::Wide(Key), BStr::Wide(Default)); });
}

template <class Change>
HRESULT HostServer::ChangeSettings(Change change) {
  const HRESULT result = SafeCall(IQAVConfig::IID, "qavhost", E_FAIL, [&] { return change() ? S_OK : S_FALSE; });
  if (FAILED(result)) KeepReport(Report::kWarning, BStr(Utf8ToWide(PeekErrorMessage())).get());
  return result;
}

HRESULT HostServer::StoreSetting(const WideString& Section, const WideString& Key, const WideString& Value) {
  return ChangeSettings([&] {
    config_->Write(Section, Key, Value);
    return true;
  });
}

HRESULT HostServer::RemoveSetting(const WideString& Section, const WideString& Key) {
  return ChangeSettings([&] { return config_->Delete(Section, Key); });
}

HRESULT HostServer::WriteSetting(BSTR Section, BSTR Key, BSTR Value) {
  return StoreSetting(BStr::Wide(Section), BStr::Wide(Key), BStr::Wide(Value));
}

HRESULT HostServer::DeleteSetting(BSTR Section, BSTR Key) {
  return RemoveSetting(BStr::Wide(Section), BStr::Wide(Key));
}

HRESULT HostServer::SetStatusText(BSTR) { return S_OK; }

HWND HostServer::GetAppWnd() { return kAppWnd; }

HWND HostServer::GetMainFormWnd() { return kMainFormWnd; }

void HostServer::Echo(const char* kind, const WideString& text) const {
  if (echoReports_) std::fprintf(stderr, "qavhost: %s: %s\n", kind, WideToUtf8(text).c_str());
}

HRESULT HostServer::KeepReport(Report::Kind kind, BSTR message) {
  return SafeCall(IErrorReport::IID, "qavhost", E_UNEXPECTED, [&] {
    static const char* const kNames[] = {"message", "warning", "error"};
    reports_.push_back({kind, BStr::Wide(message)});
    Echo(kNames[kind], reports_.back().text);
  });
}

HRESULT HostServer::ReportMessage(BSTR Message) { return KeepReport(Report::kMessage, Message); }

HRESULT HostServer::ReportWarning(BSTR Message) { return KeepReport(Report::kWarning, Message); }

HRESULT HostServer::ReportError(BSTR Message) { return KeepReport(Report::kError, Message); }

HRESULT HostServer::RegisterModuleInfo(IModuleInfo* Info) {
  if (!Info) return E_POINTER;
  return SafeCall(IModuleRegistry::IID, "qavhost", E_UNEXPECTED, [&] { registry_.emplace_back(Info); });
}

HRESULT HostServer::UnregisterModuleInfo(IModuleInfo* Info) {
  const auto it = std::find_if(registry_.begin(), registry_.end(),
                               [&](const ComPtr<IModuleInfo>& i) { return i.get() == Info; });
  if (it == registry_.end()) return S_FALSE;
  registry_.erase(it);
  return S_OK;
}

std::int32_t HostServer::GetModuleInfoCount() { return static_cast<std::int32_t>(registry_.size()); }

ComPtr<IModuleInfo> HostServer::ModuleInfo(std::int32_t Index) const {
  if (Index < 0 || Index >= std::int32_t(registry_.size())) return nullptr;
  return registry_[static_cast<std::size_t>(Index)];
}

IModuleInfo* HostServer::GetModuleInfo(std::int32_t Index) { return ModuleInfo(Index).Detach(); }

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

HRESULT HostServer::FindEntry(BSTR Id, IModuleEntry** Entry) {
  if (!Entry) return E_POINTER;
  *Entry = nullptr;
  return SafeCall(IModuleEntryLookup::IID, "qavhost", E_UNEXPECTED, [&] {
    const WideString wanted = BStr::Wide(Id);
    for (auto& [id, entry] : catalogue_)
      if (id == wanted) {
        *Entry = ComPtr<IModuleEntry>(entry.get()).Detach();
        return S_OK;
      }
    return S_FALSE;
  });
}

void HostServer::Shutdown() {
  // Modules close their tables before they hear that the server stops.
  if (!registrations_.empty()) {
    Fire(u"CLOSETABLES", nullptr);
    Fire(u"STOPSERVER", nullptr);
  }
  registrations_.clear();
  modules_.clear();
  registry_.clear();
  moduleList_.clear();
  catalogue_.clear();
  services_.clear();
}
