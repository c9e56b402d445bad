#include "platform/rtl/application.h"

#include <cstdio>

HWND TApplication::MainFormHandle() const {
  HWND handle = 0;
  if (OnGetMainFormHandle) OnGetMainFormHandle(handle);
  return handle;
}

void TApplication::HandleException(const Exception& E) const {
  if (dynamic_cast<const EAbort*>(&E)) return;
  if (OnException) {
    OnException(E);
    return;
  }
  std::fprintf(stderr, "%s\n", E.Message().c_str());
}

TApplication& Application() {
  static TApplication application;
  return application;
}
