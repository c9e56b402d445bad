// The five exports of a module library, written once for every module.
// QAV_MODULE_EXPORTS(Server, "Name"), in one source file of the module,
// defines GetModuleCLSIDs, DllGetClassObject, DllCanUnloadNow,
// DllRegisterServer and DllUnregisterServer over the module's COM server
// (`Server()` answers it), as a host finds them with dlsym
// (interfaces/module_exports.h). No exception leaves an export: each answers
// through the boundary guard, a failure with E_UNEXPECTED (E_FAIL from the
// two registration exports, as a host expects of them) and its message, under
// `Name`, as the thread's error information.
#pragma once

#include <cstdint>

#include "framework/qav_dllclsid.h"
#include "platform/com/com_object.h"
#include "platform/com/error_info.h"

#define QAV_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

#define QAV_MODULE_EXPORTS(Server, Name)                                                                    \
  QAV_MODULE_EXPORT HRESULT GetModuleCLSIDs(GUID* CLSIDs, std::int32_t* Count) noexcept {                  \
    return SafeCall(GUID{}, Name, E_UNEXPECTED, [&] { return GetModuleCLSIDsOf(Server(), CLSIDs, Count); }); \
  }                                                                                                         \
  QAV_MODULE_EXPORT HRESULT DllGetClassObject(const GUID& clsid, const GUID& iid, void** obj) noexcept {   \
    return SafeCall(GUID{}, Name, E_UNEXPECTED, [&] { return Server().DllGetClassObject(clsid, iid, obj); }); \
  }                                                                                                         \
  QAV_MODULE_EXPORT HRESULT DllCanUnloadNow() noexcept {                                                    \
    return SafeCall(GUID{}, Name, E_UNEXPECTED, [&] { return Server().DllCanUnloadNow(); });                \
  }                                                                                                         \
  QAV_MODULE_EXPORT HRESULT DllRegisterServer() noexcept {                                                  \
    return SafeCall(GUID{}, Name, E_FAIL, [&] { return Server().DllRegisterServer(); });                    \
  }                                                                                                         \
  QAV_MODULE_EXPORT HRESULT DllUnregisterServer() noexcept {                                                \
    return SafeCall(GUID{}, Name, E_FAIL, [&] { return Server().DllUnregisterServer(); });                  \
  }
