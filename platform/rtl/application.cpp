#include "platform/rtl/application.h"

#include <cstdio>

HWND TApplication::MainFormHandle() {
  HWND handle = 0;
  if (OnGetMainFormHandle) OnGetMainFormHandle(handle);
  return handle;
}

void TApplication::HandleException(Exception& E, TObject* Sender) {
  if (dynamic_cast<EAbort*>(&E)) return;
  if (OnException)
    OnException(Sender ? Sender : this, E);
  else
    ShowException(E);
}

void TApplication::ShowException(const Exception& E) {
  std::fprintf(stderr, "%s\n", E.Message().c_str());
  std::fflush(stderr);
}

TApplication& Application() {
  static TApplication application;
  return application;
}
