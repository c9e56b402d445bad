// The least a module made with qav_add_module() holds: the class-list
// export, from the installed contract's declarations, beside the framework.
#include <cstdint>

#include "framework/qav_dllclsid.h"
#include "interfaces/module_exports.h"

extern "C" __attribute__((visibility("default"))) HRESULT GetModuleCLSIDs(GUID* CLSIDs, std::int32_t* Count) {
  (void)CLSIDs;
  if (Count != nullptr) *Count = 0;
  return S_OK;
}
