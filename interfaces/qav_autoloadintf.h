// The autoloader: an object through which the host has a module load itself.
#pragma once

#include "platform/com/unknown.h"

struct IQAVServer;

struct IQAVAutoloader : IUnknown {
  static constexpr GUID IID = GUID::Literal("{767A2BB9-42BD-48EE-A857-A6DCE7F59BE4}");
  // S_OK when the module was loaded, E_FAIL otherwise.
  virtual HRESULT LoadModules(IQAVServer* IServer) = 0;
};
