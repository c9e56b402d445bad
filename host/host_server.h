// The reference host's server: the object a host hands its modules through
// setServer. It registers and fires actions, keeps settings (IQAVConfig and
// IQAVDBConfig over one HostConfig, in memory or in a file), reports errors,
// plays the host's windows, keeps the module registry, the module list and
// the update catalogue, and loads modules from their libraries.
//
// Other parts of the host contribute further interfaces to the same server
// (AddService); a module asking the server for one of them is handed that
// part's object.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "host/db/host_config.h"
#include "host/module_library.h"
#include "interfaces/qav_ModuleInfoIntf.h"
#include "interfaces/qav_serverintf.h"
#include "platform/rtl/object.h"

// The object a host passes with a fired action to carry its result.
class ActionResult : public Implements<TInterfacedObject, IActionResult> {
 public:
  explicit ActionResult(std::int32_t start) : value_(start) {}
  HRESULT GetResult(std::int32_t* Value) override;
  HRESULT SetResult(std::int32_t Value) override;
  std::int32_t Value() const { return value_; }

 private:
  std::int32_t value_;
};

// An entry of the update catalogue; remembers what modules announced.
class ModuleEntry : public Implements<TInterfacedObject, IModuleEntry> {
 public:
  HRESULT Accept(BSTR Caption, std::int32_t Param) override;
  const std::vector<std::pair<WideString, std::int32_t>>& Accepted() const { return accepted_; }

 private:
  std::vector<std::pair<WideString, std::int32_t>> accepted_;
};

class HostDBConfig;

class HostServer
    : public Implements<TInterfacedObject, IQAVServer, IQAVHostServices, IQAVHostSession, IQAVConfig,
                        IHostWindow, IHostMainForm, IErrorReport, IModuleRegistry, IModuleList,
                        IModuleEntryLookup> {
 public:
  struct Registration {
    WideString name;
    ComPtr<IQAVAction> action;
  };

  HostServer();
  ~HostServer() override;

  // IUnknown: refused interfaces first, then contributed services, then the
  // server's own interfaces (IQAVDBConfig among them, answered by an object
  // of the server's that sees the same settings as IQAVConfig).
  HRESULT QueryInterface(const GUID& iid, void** obj) override;

  // IQAVServer. Each slot answers through the boundary guard; the host's own
  // code calls the overloads that take and give WideString and ComPtr.
  BSTR GetAppFolder() override;
  BSTR GetAppTitle() override;
  std::int32_t GetModuleCount() override;
  IUnknown* GetModule(std::int32_t Index) override;
  IUnknown* FindModule(GUID CLSID) override;
  IUnknown* LoadModule(GUID CLSID) override;
  HRESULT UnloadModule(GUID CLSID) override;
  HRESULT FireAction(BSTR Name, IUnknown* P) override;
  std::int32_t GetActionCount(BSTR Name) override;
  HRESULT UnregisterAction(BSTR Name, IQAVAction* Action) override;
  HRESULT RegisterAction(BSTR Name, IQAVAction* Action) override;
  // The same for the host's own code.
  HRESULT Fire(const WideString& Name, IUnknown* P);
  std::int32_t ActionCount(const WideString& Name) const;
  // The loaded module object of a class; nil when not loaded.
  ComPtr<IUnknown> ModuleOf(const GUID& clsid) const;
  // The module object at `Index`; nil out of range.
  ComPtr<IUnknown> ModuleAt(std::int32_t Index) const;

  // IQAVHostServices, IQAVHostSession
  BSTR GetHostVersion() override;
  BSTR GetUserName() override;

  // IQAVConfig. A change that cannot be saved to the settings file stays in
  // memory and answers E_FAIL, with the reason as error information and as
  // a warning of the error report.
  BSTR ReadSetting(BSTR Section, BSTR Key, BSTR Default) override;
  HRESULT WriteSetting(BSTR Section, BSTR Key, BSTR Value) override;
  HRESULT DeleteSetting(BSTR Section, BSTR Key) override;
  // The same for the host's own code.
  WideString Setting(const WideString& Section, const WideString& Key, const WideString& Default) const;
  HRESULT StoreSetting(const WideString& Section, const WideString& Key, const WideString& Value);
  HRESULT RemoveSetting(const WideString& Section, const WideString& Key);

  // IHostWindow, IHostMainForm: there are no windows here, so the handles
  // are fixed values that identify the host's two windows.
  static constexpr HWND kAppWnd = 0x10001;
  static constexpr HWND kMainFormWnd = 0x10002;
  HRESULT SetStatusText(BSTR Text) override;
  HWND GetAppWnd() override;
  HWND GetMainFormWnd() override;

  // IErrorReport: kept, and echoed on standard error unless silenced.
  HRESULT ReportMessage(BSTR Message) override;
  HRESULT ReportWarning(BSTR Message) override;
  HRESULT ReportError(BSTR Message) override;

  // IModuleRegistry
  HRESULT RegisterModuleInfo(IModuleInfo* Info) override;
  HRESULT UnregisterModuleInfo(IModuleInfo* Info) override;
  std::int32_t GetModuleInfoCount() override;
  IModuleInfo* GetModuleInfo(std::int32_t Index) override;
  // The registered object at `Index`; nil out of range.
  ComPtr<IModuleInfo> ModuleInfo(std::int32_t Index) const;

  // IModuleList: the host's own list, one entry per module id.
  HRESULT Add(IModuleInfo* Info) override;
  HRESULT Remove(IUnknown* Item) override;
  HRESULT Find(BSTR Id, IModuleInfo** Info) override;
  HRESULT Enumerate(IEnumInfo** Enum) override;

  // IModuleEntryLookup
  HRESULT FindEntry(BSTR Id, IModuleEntry** Entry) override;

  // --- The host's own side ---

  // The settings behind IQAVConfig and IQAVDBConfig, shared with the other
  // parts of the host that read them.
  const std::shared_ptr<HostConfig>& Config() const { return config_; }
  // Reads the settings file and keeps it for later changes (HostConfig::Attach).
  void LoadConfig(const String& path) { config_->Attach(path); }

  // Loads a module library; its classes become available to LoadModule.
  ModuleLibrary& AddLibrary(const String& path);
  const std::vector<std::unique_ptr<ModuleLibrary>>& Libraries() const { return libraries_; }
  // Creates an object of the class and, when it is a module object, hands it
  // this server (setServerParam with `loadParam`, or setServer). Raises
  // Exception with the module's error information when that fails.
  ComPtr<IUnknown> CreateModule(const GUID& clsid, std::int32_t loadParam = 0);
  // The same for an object already created; keeps it as the class's module.
  ComPtr<IUnknown> StartModule(const GUID& clsid, ComPtr<IUnknown> object, std::int32_t loadParam = 0);

  // Makes the server refuse an interface, as a host that lacks it would.
  void Refuse(const GUID& iid) { refused_.push_back(iid); }
  // Contributes `service` for `iid`: QueryInterface for it is passed on to it.
  void AddService(const GUID& iid, IUnknown* service);

  // Fires an action with a result object carrying `start`; answers the value
  // the object holds afterwards.
  std::int32_t FireWithResult(const WideString& name, std::int32_t start);

  const std::vector<Registration>& Registrations() const { return registrations_; }
  struct Report {
    enum Kind { kMessage, kWarning, kError } kind;
    WideString text;
  };
  const std::vector<Report>& Reports() const { return reports_; }
  void SetEchoReports(bool echo) { echoReports_ = echo; }

  ModuleEntry* AddCatalogueEntry(const WideString& id);

  // Ends the session: fires CLOSETABLES and STOPSERVER, then drops every module object,
  // action, registration and list entry, so that no module holds the server.
  void Shutdown();

 private:
  struct LoadedModule {
    GUID clsid;
    ComPtr<IUnknown> object;
  };

  ModuleLibrary* LibraryFor(const GUID& clsid) const;
  void Echo(const char* kind, const WideString& text) const;
  // Keeps and echoes a report of the error report's.
  HRESULT KeepReport(Report::Kind kind, BSTR message);
  // Runs a change of the settings; a failure to save it becomes E_FAIL.
  template <class Change>
  HRESULT ChangeSettings(Change change);

  std::vector<std::unique_ptr<ModuleLibrary>> libraries_;
  std::vector<LoadedModule> modules_;
  std::vector<Registration> registrations_;
  std::shared_ptr<HostConfig> config_ = std::make_shared<HostConfig>();
  // The server's IQAVDBConfig; it reaches the server until the server goes.
  friend class HostDBConfig;
  ComPtr<HostDBConfig> dbConfig_;
  std::vector<Report> reports_;
  std::vector<ComPtr<IModuleInfo>> registry_;
  std::vector<ComPtr<IModuleInfo>> moduleList_;
  std::vector<std::pair<WideString, ComPtr<ModuleEntry>>> catalogue_;
  std::vector<GUID> refused_;
  std::vector<std::pair<GUID, ComPtr<IUnknown>>> services_;
  bool echoReports_ = true;
};
