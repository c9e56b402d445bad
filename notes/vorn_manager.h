// The notes module's module object: the object the host creates, hands its
// server, and asks to show the notes for a commodity code.
#pragma once

#include "data/vorn_data.h"
#include "framework/qavcom.h"
#include "interfaces/qav_tnved.h"
#include "platform/rtl/object.h"

inline constexpr GUID CLSID_VornManager = GUID::Literal("{E04AD161-51BD-41D2-9F02-6441651D9A6C}");

class TVornManager : public Implements<TQAVModule, IQAVVorn> {
 public:
  // Sets the module name to the module title in the ANSI code page.
  void Initialize() override;
  // Frees the data module first (which disarms its actions), then the base
  // clears the host interface cache.
  ~TVornManager() override;

  // Shows the notes of `code` through the scripts. A failure answers a
  // failure code, with its message recorded as the thread's error information.
  HRESULT showcode(BSTR code) override;

 protected:
  // Creates, in this order, the notes data module (which declares the
  // database to the host), the information object and the scripts. A data
  // module of an earlier setServer is freed first: each manager holds one.
  HRESULT InitModule() override;

 private:
  ObjectPtr<Tdm_vorn> dm_vorn_;
};
