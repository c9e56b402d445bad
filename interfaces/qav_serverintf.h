// The host's server interface and the host services a module reaches through
// it. Operation n of an interface is its n-th operation after IUnknown's.
// Results that are interfaces come back as counted references (ComPtr): host
// and modules share one C++ run time.
#pragma once

#include <cstdint>

#include "interfaces/qav_ModuleInfoIntf.h"
#include "interfaces/qav_TLB.h"
#include "platform/com/unknown.h"
#include "platform/com/widestring.h"

// A window handle of the host's windowing system.
using HWND = std::intptr_t;

struct IQAVServer : IUnknown {
  static constexpr GUID IID = GUID::Literal("{90F3F42C-0F88-478D-A234-101D4F85F9CA}");
  // 1: the folder of the host program.
  virtual WideString GetAppFolder() = 0;
  // 2: the host's display name.
  virtual WideString GetAppTitle() = 0;
  // 3: how many modules the host has loaded.
  virtual std::int32_t GetModuleCount() = 0;
  // 4: the module object at `Index` (0-based), nil out of range.
  virtual ComPtr<IUnknown> GetModule(std::int32_t Index) = 0;
  // 5: the loaded module object of a class, nil when not loaded.
  virtual ComPtr<IUnknown> FindModule(GUID CLSID) = 0;
  // 6: loads (or finds) the module of a class and hands it the server; nil
  // when the host does not provide it.
  virtual ComPtr<IUnknown> LoadModule(GUID CLSID) = 0;
  // 7: unloads the module of a class.
  virtual HRESULT UnloadModule(GUID CLSID) = 0;
  // 8: fires an action name: calls every action registered under it, in
  // registration order, with `P` (may be nil).
  virtual HRESULT FireAction(const WideString& Name, IUnknown* P) = 0;
  // 9: how many actions are registered under a name.
  virtual std::int32_t GetActionCount(const WideString& Name) = 0;
  // 10: removes one registration of an action.
  virtual HRESULT UnregisterAction(const WideString& Name, IQAVAction* Action) = 0;
  // 11: registers an action under a name; the host keeps a reference.
  virtual HRESULT RegisterAction(const WideString& Name, IQAVAction* Action) = 0;
};

// Modules ask the server for these two and hold them; nothing calls them.
struct IQAVHostServices : IUnknown {
  static constexpr GUID IID = GUID::Literal("{771650D0-D420-4F27-B3A3-4775976473BC}");
  virtual WideString GetHostVersion() = 0;
};
struct IQAVHostSession : IUnknown {
  static constexpr GUID IID = GUID::Literal("{BAA34728-AE65-45C9-BA43-BCDA21F81438}");
  virtual WideString GetUserName() = 0;
};

struct IQAVModule2 : IUnknown {
  static constexpr GUID IID = GUID::Literal("{BB590C98-DF26-46EB-BC8B-2CAB7E733820}");
  // Keeps `LoadParam` and hands over the server; always S_OK.
  virtual HRESULT setServerParam(IQAVServer* IServer, std::int32_t LoadParam) = 0;
  virtual std::int32_t getServerParam() = 0;
};

// The host's settings, by section and key.
struct IQAVConfig : IUnknown {
  static constexpr GUID IID = GUID::Literal("{AA93DA50-5AC7-424E-9C16-24D8B5F35468}");
  // 1: the value, or `Default` when the key has none.
  virtual WideString ReadSetting(const WideString& Section, const WideString& Key,
                                 const WideString& Default) = 0;
  // 2: stores a value.
  virtual HRESULT WriteSetting(const WideString& Section, const WideString& Key,
                               const WideString& Value) = 0;
  // 3: removes a value; S_FALSE when there was none.
  virtual HRESULT DeleteSetting(const WideString& Section, const WideString& Key) = 0;
};

struct IHostWindow : IUnknown {
  static constexpr GUID IID = GUID::Literal("{F3AA9D72-3DDE-45CE-A5B7-7822A5C2032F}");
  // 1: shows a text in the host's status line.
  virtual HRESULT SetStatusText(const WideString& Text) = 0;
  // 2: the host's application window.
  virtual HWND GetAppWnd() = 0;
};

struct IHostMainForm : IUnknown {
  static constexpr GUID IID = GUID::Literal("{9E0F1B94-BD5F-44AC-8E81-C4A2B5A628C8}");
  // 1: the host's main window.
  virtual HWND GetMainFormWnd() = 0;
};

struct IErrorReport : IUnknown {
  static constexpr GUID IID = GUID::Literal("{175A4DB2-E14E-42A5-9233-87D2EDBD47A4}");
  // 1: an information message for the user.
  virtual HRESULT ReportMessage(const WideString& Message) = 0;
  // 2: a warning.
  virtual HRESULT ReportWarning(const WideString& Message) = 0;
  // 3: an error; the text is shown as given.
  virtual HRESULT ReportError(const WideString& Message) = 0;
};

// The object a host passes with a fired action to exchange its result.
struct IActionResult : IUnknown {
  static constexpr GUID IID = GUID::Literal("{29D7CFFE-EBD9-4783-AD36-4B7F93849053}");
  virtual HRESULT GetResult(std::int32_t& Value) = 0;
  virtual HRESULT SetResult(std::int32_t Value) = 0;
};

// The host's registry of module information objects (its update service).
struct IModuleRegistry : IUnknown {
  static constexpr GUID IID = GUID::Literal("{68A7125A-8B1E-4253-8865-1E1A3675BECF}");
  // 1: takes a reference to the information object.
  virtual HRESULT RegisterModuleInfo(IModuleInfo* Info) = 0;
  // 2: drops it again.
  virtual HRESULT UnregisterModuleInfo(IModuleInfo* Info) = 0;
  // 3, 4: the registered objects, in order of registration.
  virtual std::int32_t GetModuleInfoCount() = 0;
  virtual ComPtr<IModuleInfo> GetModuleInfo(std::int32_t Index) = 0;
};

// An entry of the host's update catalogue.
struct IModuleEntry : IUnknown {
  static constexpr GUID IID = GUID::Literal("{3A2754AB-16CB-45D9-83B4-20EAD7DD7445}");
  // 1: the module announces itself with its caption.
  virtual HRESULT Accept(const WideString& Caption, std::int32_t Param) = 0;
};

struct IModuleEntryLookup : IUnknown {
  static constexpr GUID IID = GUID::Literal("{B3D13298-8073-4D2E-A4E5-1D905042C8ED}");
  // 1: the catalogue entry of a module id; S_OK with the entry, S_FALSE without.
  virtual HRESULT FindEntry(const WideString& Id, ComPtr<IModuleEntry>& Entry) = 0;
};
