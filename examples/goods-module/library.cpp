// The exports of Goods.so, the five a host looks for in a module library.
// The library's COM server and its class factory are made when the library
// loads; the host learns the class identifiers from GetModuleCLSIDs and
// creates the manager through DllGetClassObject. The link keeps these five
// visible and hides everything else (the exports map of qav_add_module), so
// the module's copy of the framework meets no other in the host's process.
#include <cstdint>

#include "framework/qav_dllclsid.h"
#include "goods_manager.h"
#include "moduleinfo/qav_ModuleList.h"
#include "platform/com/com_object.h"
#include "platform/com/error_info.h"

#define GOODS_EXPORT extern "C" __attribute__((visibility("default")))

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

// No exception may leave an export: SafeCall answers a failure code (what a
// host expects of each export) and records the message as the thread's
// error information.
GOODS_EXPORT HRESULT GetModuleCLSIDs(GUID* CLSIDs, std::int32_t* Count) noexcept {
  return SafeCall(GUID{}, "Goods", E_UNEXPECTED, [&] { return GetModuleCLSIDsOf(Server(), CLSIDs, Count); });
}

GOODS_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** obj) noexcept {
  return SafeCall(GUID{}, "Goods", E_UNEXPECTED, [&] { return Server().DllGetClassObject(clsid, iid, obj); });
}

GOODS_EXPORT HRESULT DllCanUnloadNow() noexcept {
  return SafeCall(GUID{}, "Goods", E_UNEXPECTED, [&] { return Server().DllCanUnloadNow(); });
}

GOODS_EXPORT HRESULT DllRegisterServer() noexcept {
  return SafeCall(GUID{}, "Goods", E_FAIL, [&] { return Server().DllRegisterServer(); });
}

GOODS_EXPORT HRESULT DllUnregisterServer() noexcept {
  return SafeCall(GUID{}, "Goods", E_FAIL, [&] { return Server().DllUnregisterServer(); });
}
