// The application object: the one TApplication of this copy of the platform
// (each module carries its own copy, and so its own application object;
// the host program has another), reached through Application(). It holds the handle of the application's window (the host's
// window, once a module attaches to it), asks its OnGetMainFormHandle handler
// for the main form's window, and shows the exceptions that code hands to it
// instead of letting them go further.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"

// A window handle as the host passes it: an integer of pointer size.
using HWND = std::intptr_t;

using TGetHandleEvent = std::function<void(HWND& Handle)>;
using TExceptionEvent = std::function<void(TObject* Sender, Exception& E)>;

class TApplication : public TComponent {
 public:
  using TComponent::TComponent;

  HWND Handle() const { return handle_; }
  void SetHandle(HWND handle) { handle_ = handle; }

  // 0, or what OnGetMainFormHandle puts in place of it.
  HWND MainFormHandle();
  TGetHandleEvent OnGetMainFormHandle;

  // EAbort passes silently; any other exception goes to OnException, or,
  // without a handler, to ShowException. Sender defaults to the application.
  void HandleException(Exception& E, TObject* Sender = nullptr);
  // Writes the message on standard error.
  void ShowException(const Exception& E);
  TExceptionEvent OnException;

 private:
  HWND handle_ = 0;
};

TApplication& Application();
