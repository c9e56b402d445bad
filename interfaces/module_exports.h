// The functions a module library exports, as a host finds them with dlsym.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

// Fills the caller's array with the class identifiers of the module's class
// factories (nothing when `CLSIDs` is nil) and sets `Count`; always S_OK.
using GetModuleCLSIDsProc = HRESULT (*)(GUID* CLSIDs, std::int32_t* Count);
using DllGetClassObjectProc = HRESULT (*)(const GUID& clsid, const GUID& iid, void** obj);
using DllCanUnloadNowProc = HRESULT (*)();
using DllRegisterServerProc = HRESULT (*)();
using DllUnregisterServerProc = HRESULT (*)();

inline constexpr const char* kGetModuleCLSIDs = "GetModuleCLSIDs";
inline constexpr const char* kDllGetClassObject = "DllGetClassObject";
inline constexpr const char* kDllCanUnloadNow = "DllCanUnloadNow";
inline constexpr const char* kDllRegisterServer = "DllRegisterServer";
inline constexpr const char* kDllUnregisterServer = "DllUnregisterServer";
