#include "moduleinfo/vorn_moduleinfo.h"

#include "framework/qavcom.h"
#include "framework/update_func.h"
#include "notes/vorn_func.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/files.h"
#include "platform/rtl/text.h"

String GetModuleTitle() { return "Ворнель"; }

String GetOwnVersion() {
  String path;
  GetOwnPath(path);
  return FileVersionOf(path);
}

String GetDatabaseDate() {
  String path;
  TDateTime modified = 0;
  if (!GetDatabasePath(path) || !FileAge(path, modified)) return {};
  return FormatDateTime("dd.mm.yyyy", modified);
}

String GetModuleKey() { return String(kModuleKeyText) + TestSuffix(); }

TVornInfo::TVornInfo() {
  ComPtr<IModuleRegistry> registry;
  if (Supports(GlobalServer(), registry)) registry->RegisterModuleInfo(this);
}

ComPtr<IModuleInfo> TVornInfo::create() { return ComPtr<IModuleInfo>(NewObject<TVornInfo>()); }

BSTR TVornInfo::GetId() {
  return SafeCallText(IModuleInfo::IID, [] { return Utf8ToWide(GetModuleKey()); });
}
BSTR TVornInfo::GetCaption() {
  return SafeCallText(IModuleInfo::IID, [] { return Utf8ToWide(GetModuleTitle()); });
}
BSTR TVornInfo::GetVersion() {
  return SafeCallText(IModuleInfo::IID, [] { return Utf8ToWide(GetOwnVersion()); });
}
