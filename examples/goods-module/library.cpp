// The exports of Goods.so, the five a host looks for in a module library.
// The library's COM server and its class factory are made when the library
// loads; the host learns the class identifiers from GetModuleCLSIDs and
// creates the manager through DllGetClassObject. The link keeps these five
// visible and hides everything else (the exports map of qav_add_module), so
// the module's copy of the framework meets no other in the host's process.
#include "framework/qav_exports.h"
#include "goods_manager.h"
#include "moduleinfo/qav_ModuleList.h"
#include "platform/com/com_object.h"

namespace {

TComServer& Server() {
  static TComServer server("Goods");
  return server;
}

// The module's units in the order they must start: the framework's module
// list first, the class factories last (a factory enters its server's class
// manager when it is made).
struct ModuleUnits {
  ModuleUnits()
      : moduleList(ModuleList()),
        manager(Server(), ComClass<TGoodsManager>(), CLSID_GoodsManager, "TGoodsManager", "TGoodsManager", ciInternal,
                tmApartment) {}
  IModuleList* moduleList;
  TComObjectFactory manager;
};

ModuleUnits& Units() {
  static ModuleUnits units;
  return units;
}

const bool kUnitsReady = (Units(), true);

}  // namespace

QAV_MODULE_EXPORTS(Server, "Goods")
