#include "notes/qav_pythonengine.h"

namespace {

// The engine this module created, if it did. A plain pointer, so that the
// module's unload frees it when the scripts are done (see vorn_main) and not
// in whatever order static objects happen to go.
TPythonEngine* ownEngine = nullptr;

}  // namespace

TPythonEngine& ProvideEngine(bool LoadDll) {
  try {
    return GetPythonEngine();
  } catch (const ENoPythonEngine&) {
  }
  // An engine made by an earlier call that could not load is replaced.
  ReleaseEngine();
  ownEngine = new TPythonEngine;
  ownEngine->SetAutoFinalize(false);
  ownEngine->SetFatalMsgDlg(false);
  ownEngine->SetFatalAbort(false);
  if (LoadDll) ownEngine->LoadDll();
  return *ownEngine;
}

void ReleaseEngine() {
  delete ownEngine;
  ownEngine = nullptr;
}
