// The exports of VornTNVED.so. The module's COM server and its two class
// factories are made when the library loads, the manager's first, so that
// the class manager lists the autoloader first. No exception leaves an export.
#include "framework/qav_exports.h"
#include "moduleinfo/qav_ModuleList.h"
#include "notes/vorn_autoload.h"
#include "notes/vorn_manager.h"
#include "platform/com/com_object.h"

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

QAV_MODULE_EXPORTS(Server, "VornTNVED")
