// The exports of VornTNVED.so. The module's COM server and its two class
// factories are made when the library loads, the manager's first, so that
// the class manager lists the autoloader first. No exception leaves an export.
#include <cstdint>

#include "framework/qav_dllclsid.h"
#include "moduleinfo/qav_ModuleList.h"
#include "notes/vorn_autoload.h"
#include "notes/vorn_manager.h"
#include "platform/com/com_object.h"

#define QAV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

TComServer& Server() {
  static TComServer server("VornTNVED");
  return server;
}

// The module list comes first among the module's units, the factories last.
struct ModuleUnits {
  ModuleUnits()
      : moduleList(ModuleList()),
        manager(Server(), ComClass<TVornManager>(), CLSID_VornManager, "TVornManager", "TVornManager",
                ciInternal, tmApartment),
        autoload(Server(), ComClass<TVornAutoload>(), CLSID_VornAutoload, "TVornAutoload", "TVornAutoload",
                 ciInternal, tmApartment) {}
  IModuleList* moduleList;
  TComObjectFactory manager;
  TComObjectFactory autoload;
};

ModuleUnits& Units() {
  static ModuleUnits units;
  return units;
}

const bool kUnitsReady = (Units(), true);

}  // namespace

QAV_EXPORT HRESULT GetModuleCLSIDs(GUID* CLSIDs, std::int32_t* Count) noexcept {
  try {
    return GetModuleCLSIDsOf(Server(), CLSIDs, Count);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

QAV_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** obj) noexcept {
  try {
    return Server().DllGetClassObject(clsid, iid, obj);
  } catch (...) {
    return E_UNEXPECTED;
  }
}

QAV_EXPORT HRESULT DllCanUnloadNow() noexcept { return Server().DllCanUnloadNow(); }

QAV_EXPORT HRESULT DllRegisterServer() noexcept {
  try {
    return Server().DllRegisterServer();
  } catch (...) {
    return E_FAIL;
  }
}

QAV_EXPORT HRESULT DllUnregisterServer() noexcept {
  try {
    return Server().DllUnregisterServer();
  } catch (...) {
    return E_FAIL;
  }
}
