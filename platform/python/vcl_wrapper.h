// The application wrapper: what the scripts are given of the application
// they run in. There are no VCL windows on this platform, so instead of the
// wrappers of window classes it publishes one object, Application, into a
// script module: its Handle and MainFormHandle (the handles of the module's
// application object and of the host's main window) as integers, read at
// the moment a script asks, so that they follow the host attaching the
// application after the scripts were set up.
//
//   wrapper.SetEngine(&engine);
//   wrapper.SetModule(&module);
//   wrapper.Initialize();        // module.Application, before or after the
//                                // module's own Initialize
#pragma once

#include "platform/python/python_engine.h"
#include "platform/python/python_module.h"

class VclWrapper {
 public:
  VclWrapper() = default;
  VclWrapper(const VclWrapper&) = delete;
  VclWrapper& operator=(const VclWrapper&) = delete;

  TPythonEngine* Engine() const { return engine_; }
  void SetEngine(TPythonEngine* engine) { engine_ = engine; }
  TPythonModule* Module() const { return module_; }
  void SetModule(TPythonModule* module) { module_ = module; }

  // Publishes Application into the module. Needs an engine that runs
  // (EDLLLoadError) and a module (EInvalidOperation).
  void Initialize();

 private:
  TPythonEngine* engine_ = nullptr;
  TPythonModule* module_ = nullptr;
};
