#include "host/module_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>

#include "platform/com/class_factory.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/scope_guard.h"

namespace {

// The most class identifiers a module may list; the export takes no capacity.
constexpr std::int32_t kMaxClassIDs = 256;

template <class Proc>
Proc Bind(void* handle, const char* name, const String& path) {
  void* sym = dlsym(handle, name);
  if (!sym) throw Exception("The module " + path + " does not export " + name);
  return reinterpret_cast<Proc>(sym);
}

// The path made absolute as spelled, symbolic links kept: the module's folder
// is then the folder the host named, however it named it. A bare file name
// is left for the loader to search for.
String AbsolutePath(const String& path) {
  if (path.find('/') == String::npos) return path;
  std::error_code ec;
  // Not normalised: ".." after a symbolic link means the link target's parent.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

}  // namespace

ModuleLibrary::ModuleLibrary(const String& path) : path_(AbsolutePath(path)) {
  handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    throw Exception("Cannot load the module " + path + ": " + (why ? why : "unknown error"));
  }
  ScopeGuard closeOnFailure([&] { dlclose(handle_); });
  getModuleCLSIDs_ = Bind<GetModuleCLSIDsProc>(handle_, kGetModuleCLSIDs, path);
  getClassObject_ = Bind<DllGetClassObjectProc>(handle_, kDllGetClassObject, path);
  canUnloadNow_ = Bind<DllCanUnloadNowProc>(handle_, kDllCanUnloadNow, path);
  registerServer_ = Bind<DllRegisterServerProc>(handle_, kDllRegisterServer, path);
  unregisterServer_ = Bind<DllUnregisterServerProc>(handle_, kDllUnregisterServer, path);
  closeOnFailure.Dismiss();
}

ModuleLibrary::~ModuleLibrary() {
  if (handle_ && canUnloadNow_() == S_OK) dlclose(handle_);
}

std::vector<GUID> ModuleLibrary::ClassIDs() const {
  std::vector<GUID> ids(kMaxClassIDs);
  std::int32_t count = 0;
  getModuleCLSIDs_(ids.data(), &count);
  ids.resize(static_cast<std::size_t>(std::clamp(count, 0, kMaxClassIDs)));
  return ids;
}

bool ModuleLibrary::Serves(const GUID& clsid) const {
  const std::vector<GUID> ids = ClassIDs();
  return std::find(ids.begin(), ids.end(), clsid) != ids.end();
}

HRESULT ModuleLibrary::GetClassObject(const GUID& clsid, const GUID& iid, void** obj) const {
  return getClassObject_(clsid, iid, obj);
}

ComPtr<IUnknown> ModuleLibrary::CreateObject(const GUID& clsid) const {
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject_(clsid, IClassFactory::IID, factory.put_void());
  if (FAILED(hr) || !factory)
    throw EOleSysError("The module " + path_ + " does not serve the class " + GUIDToString(clsid), hr);
  ComPtr<IUnknown> object;
  hr = factory->CreateInstance(nullptr, IUnknown::IID, object.put_void());
  if (FAILED(hr) || !object)
    throw EOleSysError("The module " + path_ + " failed to create the class " + GUIDToString(clsid), hr);
  return object;
}
