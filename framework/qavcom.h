// The module object base and the host interface cache.
//
// TQAVModule is the base of every module object the host drives: it answers
// the host's questions (name, version, index, load parameter), keeps the
// host's server, fills the process-wide cache of host interfaces that the
// rest of the module reads (GlobalServer above all), runs the derived
// module's InitModule when the server arrives, registers one host action per
// bit of its event mask, and attaches the module's application object to the
// host's windows when the host reports that it has started.
#pragma once

#include <cstdint>

#include "framework/qav_event.h"
#include "interfaces/qav_TLB.h"
#include "interfaces/qav_serverintf.h"
#include "platform/com/com_object.h"
#include "platform/rtl/text_types.h"

// The host's server, as the last setServer gave it; nil without a host. Every
// part of the module that needs the host asks it at the moment of use.
ComPtr<IQAVServer>& GlobalServer();
// Releases every entry of the host interface cache: the five others in their
// order, GlobalServer last.
void ClearHostCache();

class TQAVModule : public Implements<TComObject, IQAVModule2, IQAVModule> {
 public:
  void AfterConstruction() override;
  ~TQAVModule() override;

  // The action hooks; the base does nothing except DoServerStarted.
  virtual void DoStopServer(TObject* Sender);
  virtual void DoStartProcessing(TObject* Sender);
  virtual void DoStopProcessing(TObject* Sender);
  virtual void DoNoWindow(TObject* Sender);
  virtual void DoServerStart(TObject* Sender);
  // Makes the host's application window the application object's handle and
  // answers the host's main window for it from then on.
  virtual void DoServerStarted(TObject* Sender);
  virtual void DoOpenTables(TObject* Sender);
  virtual bool TablesActive();
  virtual void DoCloseTables(TObject* Sender);
  virtual void DoPythonInit(TObject* Sender);
  virtual void DoCreateTables(TObject* Sender);
  virtual void DoBeforeStopServer(TObject* Sender);

  // IQAVModule
  HRESULT getModuleName(char* module_name) override;
  HRESULT getModuleVersion(char* module_version) override;
  // Keeps the server, fills the cache, runs InitModule, then registers the
  // actions of the event mask; answers InitModule's result. A failure raised
  // on the way answers a failure code, with its message recorded as the
  // thread's error information, and registers nothing.
  HRESULT setServer(IQAVServer* IServer) override;
  std::int32_t getIndex() override;

  // IQAVModule2: keeps the load parameter and runs setServer; answers S_OK
  // whatever that answered, and then leaves no error information behind.
  HRESULT setServerParam(IQAVServer* IServer, std::int32_t LoadParam) override;
  std::int32_t getServerParam() override;

  // The handler of the ACTIVETABLES action: the caller's result becomes S_OK
  // when TablesActive, else E_FAIL.
  void DoActiveTables(TObject* Sender);
  // Answers the host's main window (0 when the host has none).
  void HostMainFormHandle(HWND& Handle);

  std::uint32_t Events() const { return FEvents; }

 protected:
  // Derived modules create their data and scripts here; runs with
  // GlobalServer already set and before any action is registered.
  virtual HRESULT InitModule();
  // Registers one action for each bit of FEvents, in the table's order.
  void CreateModuleEvents();

  AnsiString FModuleName;
  AnsiString FModuleVersion;
  ComPtr<IQAVServer> FServer;
  std::int32_t FIndex = 0;
  std::uint32_t FEvents = 0;
  std::int32_t FMode = 0;

 private:
  struct MainFormHook;
  EventLinks actions_;
};
