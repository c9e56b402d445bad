#include "notes/pyWrap.h"

#include "platform/python/vcl_wrapper.h"

namespace {

// A plain pointer, so that the module's unload frees it in its place in the
// order (see vorn_main).
VclWrapper* wrapper = nullptr;

}  // namespace

void SetupWrapper(TPythonModule& Module) {
  ReleaseWrapper();
  wrapper = new VclWrapper;
  wrapper->SetEngine(Module.Engine());
  wrapper->SetModule(&Module);
  wrapper->Initialize();
}

void ReleaseWrapper() {
  delete wrapper;
  wrapper = nullptr;
}
