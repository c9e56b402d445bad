#include "framework/qavcom.h"

#include <cstring>

#include "platform/com/error_info.h"
#include "platform/rtl/application.h"
#include "platform/rtl/exceptions.h"

namespace {

// The process-wide host interface cache, in the order setServer fills it.
// Its destruction at unload releases what is still held.
struct HostCache {
  ~HostCache() { Clear(); }
  // The five others in their order, the server last.
  void Clear() {
    for (ComPtr<IUnknown>& entry : others) entry = nullptr;
    server = nullptr;
  }
  ComPtr<IQAVServer> server;
  ComPtr<IUnknown> others[5];
};

HostCache& Cache() {
  static HostCache cache;
  return cache;
}

const GUID kCachedInterfaces[5] = {
    IQAVHostServices::IID, IHostWindow::IID, IQAVConfig::IID, IQAVHostSession::IID, IErrorReport::IID,
};

}  // namespace

// The application's main-form handler that a module object installs: a type
// of its own, so that the object can tell whether the handler the shared
// application holds is still its own.
struct TQAVModule::MainFormHook {
  TQAVModule* owner;
  void operator()(HWND& Handle) const { owner->HostMainFormHandle(Handle); }
};

ComPtr<IQAVServer>& GlobalServer() { return Cache().server; }

void ClearHostCache() { Cache().Clear(); }

void TQAVModule::AfterConstruction() {
  Implements::AfterConstruction();
  FMode = 0;
  FEvents |= kServerStartedBit;
}

TQAVModule::~TQAVModule() {
  // The application object must not call back into a module object that is
  // gone; a handler another module object installed since stays.
  TGetHandleEvent& handler = Application().OnGetMainFormHandle;
  if (const auto* hook = handler.target<MainFormHook>(); hook && hook->owner == this) handler = nullptr;
  ClearHostCache();
}

void TQAVModule::DoStopServer(TObject*) {}
void TQAVModule::DoStartProcessing(TObject*) {}
void TQAVModule::DoStopProcessing(TObject*) {}
void TQAVModule::DoNoWindow(TObject*) {}
void TQAVModule::DoServerStart(TObject*) {}
void TQAVModule::DoOpenTables(TObject*) {}
bool TQAVModule::TablesActive() { return true; }
void TQAVModule::DoCloseTables(TObject*) {}
void TQAVModule::DoPythonInit(TObject*) {}
void TQAVModule::DoCreateTables(TObject*) {}
void TQAVModule::DoBeforeStopServer(TObject*) {}

void TQAVModule::DoServerStarted(TObject*) {
  ComPtr<IHostWindow> window;
  if (!Supports(FServer, window)) return;
  Application().SetHandle(window->GetAppWnd());
  Application().OnGetMainFormHandle = MainFormHook{this};
}

void TQAVModule::HostMainFormHandle(HWND& Handle) {
  Handle = 0;
  ComPtr<IHostWindow> window;
  ComPtr<IHostMainForm> mainForm;
  if (Supports(FServer, window) && Supports(window, mainForm)) Handle = mainForm->GetMainFormWnd();
}

void TQAVModule::DoActiveTables(TObject* Sender) {
  if (auto* action = dynamic_cast<TQAVEvent*>(Sender)) action->SetResult(TablesActive() ? S_OK : E_FAIL);
}

HRESULT TQAVModule::getModuleName(char* module_name) {
  if (module_name) std::memcpy(module_name, FModuleName.c_str(), FModuleName.size() + 1);
  return S_OK;
}

HRESULT TQAVModule::getModuleVersion(char* module_version) {
  if (module_version) std::memcpy(module_version, FModuleVersion.c_str(), FModuleVersion.size() + 1);
  return S_OK;
}

HRESULT TQAVModule::setServer(IQAVServer* IServer) {
  return SafeCall(IQAVModule::IID, {}, E_UNEXPECTED, [&] {
    FServer = IServer;
    FIndex = 0;
    HostCache& cache = Cache();
    cache.server = IServer;
    if (IServer) {
      for (int i = 0; i < 5; ++i) {
        cache.others[i] = nullptr;
        IServer->QueryInterface(kCachedInterfaces[i], cache.others[i].put_void());
      }
    }
    const HRESULT result = InitModule();
    CreateModuleEvents();
    return result;
  });
}

std::int32_t TQAVModule::getIndex() { return FIndex; }

HRESULT TQAVModule::setServerParam(IQAVServer* IServer, std::int32_t LoadParam) {
  FMode = LoadParam;
  // The answer is always S_OK by its contract: how setServer went is its own
  // answer, which this call does not pass on, and a failure of it must not
  // stay behind as this thread's error information for a later failure to show.
  if (FAILED(setServer(IServer))) SetErrorInfo(0, nullptr);
  return S_OK;
}

std::int32_t TQAVModule::getServerParam() { return FMode; }

HRESULT TQAVModule::InitModule() { return S_OK; }

void TQAVModule::CreateModuleEvents() {
  using Hook = void (TQAVModule::*)(TObject*);
  static constexpr Hook kHooks[12] = {
      &TQAVModule::DoBeforeStopServer, &TQAVModule::DoStopServer,  &TQAVModule::DoStartProcessing,
      &TQAVModule::DoStopProcessing,   &TQAVModule::DoNoWindow,    &TQAVModule::DoServerStart,
      &TQAVModule::DoServerStarted,    &TQAVModule::DoCloseTables, &TQAVModule::DoPythonInit,
      &TQAVModule::DoCreateTables,     &TQAVModule::DoOpenTables,  &TQAVModule::DoActiveTables,
  };
  for (std::size_t i = 0; i < kModuleEvents.size(); ++i) {
    if (!(FEvents & kModuleEvents[i].bit)) continue;
    const Hook hook = kHooks[i];
    actions_.Add(
        TQAVEvent::CreateEvent(kModuleEvents[i].name, [this, hook](TObject* Sender) { (this->*hook)(Sender); }));
  }
}
