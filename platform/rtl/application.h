// The application object: the handle of the window that owns the module's
// windows, the main window asked for on demand, and the handler of
// exceptions that nobody else handles. One per process.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/exceptions.h"

// A window handle of the windowing system; 0 for none.
using HWND = std::intptr_t;

class TApplication {
 public:
  HWND Handle() const { return handle_; }
  void SetHandle(HWND handle) { handle_ = handle; }

  // Asked anew each time the main window's handle is needed.
  std::function<void(HWND& Handle)> OnGetMainFormHandle;
  // The main window: what OnGetMainFormHandle answers, else 0.
  HWND MainFormHandle() const;

  // Handles an exception nobody else handled: OnException when set, else the
  // message on standard error. EAbort is silent.
  std::function<void(const Exception& E)> OnException;
  void HandleException(const Exception& E) const;

 private:
  HWND handle_ = 0;
};

TApplication& Application();
