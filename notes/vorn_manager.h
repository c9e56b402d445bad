// The notes module's module object: the object the host creates, hands its
// server, and asks to show the notes for a commodity code.
#pragma once

#include "framework/qavcom.h"
#include "interfaces/qav_tnved.h"

inline constexpr GUID CLSID_VornManager = GUID::Literal("{E04AD161-51BD-41D2-9F02-6441651D9A6C}");

class TVornManager : public Implements<TQAVModule, IQAVVorn> {
 public:
  // Sets the module name to the module title in the ANSI code page.
  void Initialize() override;
  ~TVornManager() override;

  // Shows the notes of `code` through the scripts. A failure answers a
  // failure code, with its message recorded as the thread's error information.
  HRESULT showcode(const WideString& code) override;

 protected:
  // Creates the information object and sets up the scripts.
  HRESULT InitModule() override;
};
