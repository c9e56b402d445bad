// The autoloader: a COM object through which the host has a module load
// itself. A module derives its own and says in DoLoadModules how.
#pragma once

#include "interfaces/qav_autoloadintf.h"
#include "interfaces/qav_serverintf.h"
#include "platform/com/com_object.h"

class TQAVAutoloader : public Implements<TComObject, IQAVAutoloader> {
 public:
  // S_OK when DoLoadModules succeeds, E_FAIL otherwise (a failure raised
  // inside is recorded as the thread's error information).
  HRESULT LoadModules(IQAVServer* IServer) override;

 protected:
  virtual bool DoLoadModules(IQAVServer* IServer) = 0;
};
