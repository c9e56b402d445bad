// The notes module's identity (title, key, version, database date) and its
// information object for the host's update service.
#pragma once

#include "moduleinfo/qav_ModuleInfoImpl.h"
#include "platform/rtl/text_types.h"

// The fixed part of the module key, the same wherever the key is used.
inline constexpr char kModuleKeyText[] = "VornTNVED";

String GetModuleTitle();
// The module's FileVersion from its own version block, or "0.0.0.0".
String GetOwnVersion();
// The database file's last modification as "dd.mm.yyyy" in local time, or
// empty text when it cannot be read.
String GetDatabaseDate();
// The module key followed by the test suffix.
String GetModuleKey();

class TVornInfo : public TBASEInfo {
 public:
  // Registers the new object with the host's module registry; the host's
  // references keep it. Answers a reference for the caller to drop.
  static ComPtr<IModuleInfo> create();

  BSTR GetId() override;
  BSTR GetCaption() override;
  BSTR GetVersion() override;

 private:
  TVornInfo();
  template <class T, class... Args>
  friend T* NewObject(Args&&... args);
};
