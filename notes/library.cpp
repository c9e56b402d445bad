// The exports of VornTNVED.so. The module's COM server and its two class
// factories are made when the library loads, the manager's first, so that
// the class manager lists the autoloader first. No exception leaves an export.
#include <cstdint>

#include "framework/qav_dllclsid.h"
#include "moduleinfo/qav_ModuleList.h"
#include "notes/vorn_autoload.h"
#include "notes/vorn_manager.h"
#include "platform/com/com_object.h"
#include "platform/com/error_info.h"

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

// Each export answers E_UNEXPECTED for a failure, the registration exports
// E_FAIL, as the host expects of them; the thread's error information says why.
QAV_EXPORT HRESULT GetModuleCLSIDs(GUID* CLSIDs, std::int32_t* Count) noexcept {
  return SafeCall(GUID{}, "VornTNVED", E_UNEXPECTED, [&] { return GetModuleCLSIDsOf(Server(), CLSIDs, Count); });
}

QAV_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** obj) noexcept {
  return SafeCall(GUID{}, "VornTNVED", E_UNEXPECTED, [&] { return Server().DllGetClassObject(clsid, iid, obj); });
}

QAV_EXPORT HRESULT DllCanUnloadNow() noexcept {
  return SafeCall(GUID{}, "VornTNVED", E_UNEXPECTED, [&] { return Server().DllCanUnloadNow(); });
}

QAV_EXPORT HRESULT DllRegisterServer() noexcept {
  return SafeCall(GUID{}, "VornTNVED", E_FAIL, [&] { return Server().DllRegisterServer(); });
}

QAV_EXPORT HRESULT DllUnregisterServer() noexcept {
  return SafeCall(GUID{}, "VornTNVED", E_FAIL, [&] { return Server().DllUnregisterServer(); });
}
