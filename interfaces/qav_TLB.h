// Interfaces a module implements for the host: the module object itself and
// the action objects through which the host informs modules of its events.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IQAVServer;

// A module object created through the module's class factory. The name and
// version buffers are owned by the caller and hold 8-bit text in the ANSI code
// page; no capacity is passed, so the caller supplies a buffer long enough.
struct IQAVModule : IUnknown {
  static constexpr GUID IID = GUID::Literal("{4D8C33B3-1142-45F6-A9EA-B250FC903989}");
  virtual HRESULT getModuleName(char* module_name) = 0;
  virtual HRESULT getModuleVersion(char* module_version) = 0;
  // Hands the module the host's server; answers the module's initialisation result.
  virtual HRESULT setServer(IQAVServer* IServer) = 0;
  virtual std::int32_t getIndex() = 0;
};

// A named host action: the host calls DoAction when it fires the name. `P` may
// carry an IActionResult through which the outcome is exchanged.
struct IQAVAction : IUnknown {
  static constexpr GUID IID = GUID::Literal("{246E7A18-429A-4028-8280-D263DF50878E}");
  virtual HRESULT DoAction(IUnknown* P) = 0;
};
