#include "notes/vorn_func.h"

#include "framework/strtools.h"
#include "platform/rtl/files.h"
#include "platform/rtl/modules.h"
#include "platform/rtl/version_info.h"

namespace {
// An address inside this library, to ask the loader which file holds it.
const char kOwnAddress = 0;
}  // namespace

bool GetOwnPath(String& Path) {
  Path = ModuleFileNameOf(&kOwnAddress);
  return !Path.empty();
}

bool GetOwnFolder(String& Folder) {
  Folder = ModuleFolderOf(&kOwnAddress);
  return !Folder.empty();
}

bool GetDatabasePath(String& Path) {
  Path.clear();
  String folder;
  if (!GetOwnFolder(folder)) return false;
  Path = NormalizeFolder(folder, true) + kDatabaseFileName;
  return true;
}

String FileVersionOf(const String& ModuleName) {
  String version = VersionInfoValue(ModuleName, "FileVersion");
  return version.empty() ? String(kNoVersion) : version;
}

String VersionInfoValue(const String& ModuleName, const String& Key) {
  return VersionInfoValue(LoadedModulePath(ModuleName), "041904E3", Key);
}

String LoadedModulePath(const String& ModuleName) {
  const String path = ModuleName.empty() ? HostProgramPath() : LoadedModuleFileName(ModuleName);
  return path.empty() ? ModuleName : path;
}
