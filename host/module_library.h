// A module library loaded by the host: the shared object opened with dlopen
// and its exports found with dlsym. The host reaches a module only through
// these exports and the interfaces they hand out.
#pragma once

#include <vector>

#include "interfaces/module_exports.h"
#include "platform/com/unknown.h"
#include "platform/rtl/text_types.h"

class ModuleLibrary {
 public:
  // Opens the library at `path`, made absolute first (symbolic links kept,
  // so the module's folder is the one the path names); raises Exception
  // with the loader's message when the file cannot be loaded or lacks one
  // of the exports.
  explicit ModuleLibrary(const String& path);
  // Closes the library when the module says it can be unloaded; otherwise it
  // stays loaded, since objects of it are still alive.
  ~ModuleLibrary();
  ModuleLibrary(const ModuleLibrary&) = delete;
  ModuleLibrary& operator=(const ModuleLibrary&) = delete;

  // The absolute path the library was loaded from.
  const String& Path() const { return path_; }
  // The class identifiers the module lists, in its order.
  std::vector<GUID> ClassIDs() const;
  bool Serves(const GUID& clsid) const;
  // A new object of the class through the module's class factory; raises
  // EOleSysError with the failing result code.
  ComPtr<IUnknown> CreateObject(const GUID& clsid) const;
  HRESULT GetClassObject(const GUID& clsid, const GUID& iid, void** obj) const;
  HRESULT CanUnloadNow() const { return canUnloadNow_(); }
  HRESULT RegisterServer() const { return registerServer_(); }
  HRESULT UnregisterServer() const { return unregisterServer_(); }

 private:
  String path_;
  void* handle_ = nullptr;
  GetModuleCLSIDsProc getModuleCLSIDs_ = nullptr;
  DllGetClassObjectProc getClassObject_ = nullptr;
  DllCanUnloadNowProc canUnloadNow_ = nullptr;
  DllRegisterServerProc registerServer_ = nullptr;
  DllUnregisterServerProc unregisterServer_ = nullptr;
};
