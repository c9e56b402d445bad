/* The functions a module library exports, as a host finds them with dlsym.
 * Each is a C function; none lets an exception leave it. */
#ifndef QAV_INTERFACES_MODULE_EXPORTS_H
#define QAV_INTERFACES_MODULE_EXPORTS_H

#include "platform/oleaut/interface.h"

/* Fills the caller's array with the class identifiers of the module's class
 * factories (nothing when `CLSIDs` is nil) and sets `Count`; always S_OK. */
typedef HRESULT (*GetModuleCLSIDsProc)(GUID* CLSIDs, int32_t* Count);
/* The class factory of a class: S_OK with it, CLASS_E_CLASSNOTAVAILABLE for
 * a class the module does not serve. */
typedef HRESULT (*DllGetClassObjectProc)(REFCLSID clsid, REFIID iid, void** obj);
/* S_OK when no object and no lock of the module is alive, else S_FALSE. */
typedef HRESULT (*DllCanUnloadNowProc)(void);
typedef HRESULT (*DllRegisterServerProc)(void);
typedef HRESULT (*DllUnregisterServerProc)(void);

#define QAV_EXPORT_GET_MODULE_CLSIDS "GetModuleCLSIDs"
#define QAV_EXPORT_DLL_GET_CLASS_OBJECT "DllGetClassObject"
#define QAV_EXPORT_DLL_CAN_UNLOAD_NOW "DllCanUnloadNow"
#define QAV_EXPORT_DLL_REGISTER_SERVER "DllRegisterServer"
#define QAV_EXPORT_DLL_UNREGISTER_SERVER "DllUnregisterServer"

#ifdef __cplusplus
inline constexpr const char* kGetModuleCLSIDs = QAV_EXPORT_GET_MODULE_CLSIDS;
inline constexpr const char* kDllGetClassObject = QAV_EXPORT_DLL_GET_CLASS_OBJECT;
inline constexpr const char* kDllCanUnloadNow = QAV_EXPORT_DLL_CAN_UNLOAD_NOW;
inline constexpr const char* kDllRegisterServer = QAV_EXPORT_DLL_REGISTER_SERVER;
inline constexpr const char* kDllUnregisterServer = QAV_EXPORT_DLL_UNREGISTER_SERVER;
#endif

#endif
