#include "platform/com/registry.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <shared_mutex>

#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/error_info.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

namespace {

struct ClassEntry {
  CLSID clsid;
  String progID;
  String description;
  String threadingModel;
  ClassObjectProvider inproc;
  ClassObjectProvider local;
  std::vector<CATID> implemented;
  std::vector<CATID> required;

  bool Unused() const {
    return !inproc && !local && progID.empty() && implemented.empty() && required.empty();
  }
};

struct ProgIDEntry {
  String progID;
  CLSID clsid;
};

struct CategoryEntry {
  CATID catid;
  String description;
};

class Registry {
 public:
  static Registry& Instance() {
    static Registry registry;
    return registry;
  }

  std::shared_mutex lock;
  std::vector<ClassEntry> classes;  // in order of first entry
  std::vector<ProgIDEntry> progIDs;
  std::vector<CategoryEntry> categories;
  ComPtr<IRemoteActivator> activator;

  // Lookups; the caller holds the lock.
  ClassEntry* FindClass(const CLSID& clsid) {
    auto it = std::find_if(classes.begin(), classes.end(), [&](const ClassEntry& e) { return e.clsid == clsid; });
    return it == classes.end() ? nullptr : &*it;
  }
  ClassEntry& ClassOf(const CLSID& clsid) {
    if (ClassEntry* e = FindClass(clsid)) return *e;
    classes.push_back(ClassEntry{clsid, {}, {}, {}, {}, {}, {}, {}});
    return classes.back();
  }
  void DropIfUnused(const CLSID& clsid) {
    std::erase_if(classes, [&](const ClassEntry& e) { return e.clsid == clsid && e.Unused(); });
  }
  std::vector<ProgIDEntry>::iterator FindProgID(const String& progID) {
    return std::find_if(progIDs.begin(), progIDs.end(),
                        [&](const ProgIDEntry& e) { return SameText(e.progID, progID); });
  }
};

// Reads a field of a class entry under the read lock; `fallback` when the
// class is unknown.
template <class T, class F>
T ReadClass(const CLSID& clsid, T fallback, F read) {
  Registry& r = Registry::Instance();
  std::shared_lock guard(r.lock);
  const ClassEntry* e = r.FindClass(clsid);
  return e ? read(*e) : fallback;
}

bool Contains(const std::vector<CATID>& list, const CATID& catid) {
  return std::find(list.begin(), list.end(), catid) != list.end();
}

void AddCategoryOf(std::vector<CATID> ClassEntry::*list, const CLSID& clsid, const CATID& catid) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  std::vector<CATID>& categories = r.ClassOf(clsid).*list;
  if (!Contains(categories, catid)) categories.push_back(catid);
}

void RemoveCategoryOf(std::vector<CATID> ClassEntry::*list, const CLSID& clsid, const CATID& catid) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  if (ClassEntry* e = r.FindClass(clsid)) {
    std::erase(e->*list, catid);
    r.DropIfUnused(clsid);
  }
}

}  // namespace

// ---- ProgIDs ---------------------------------------------------------------------

void RegisterProgID(const String& progID, const CLSID& clsid) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  auto it = r.FindProgID(progID);
  if (it == r.progIDs.end())
    r.progIDs.push_back({progID, clsid});
  else
    *it = {progID, clsid};
  r.ClassOf(clsid).progID = progID;
}

void UnregisterProgID(const String& progID) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  auto it = r.FindProgID(progID);
  if (it == r.progIDs.end()) return;
  const CLSID clsid = it->clsid;
  r.progIDs.erase(it);
  if (ClassEntry* e = r.FindClass(clsid); e && SameText(e->progID, progID)) {
    e->progID.clear();
    r.DropIfUnused(clsid);
  }
}

HRESULT CLSIDFromProgID(const String& progID, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  Registry& r = Registry::Instance();
  std::shared_lock guard(r.lock);
  auto it = r.FindProgID(progID);
  if (it == r.progIDs.end()) {
    *clsid = GUID{};
    return CO_E_CLASSSTRING;
  }
  *clsid = it->clsid;
  return S_OK;
}

HRESULT ProgIDFromCLSID(const CLSID& clsid, String* progID) {
  if (!progID) return E_INVALIDARG;
  *progID = ReadClass(clsid, String(), [](const ClassEntry& e) { return e.progID; });
  return progID->empty() ? REGDB_E_CLASSNOTREG : S_OK;
}

CLSID ProgIDToClassID(const String& progID) {
  CLSID clsid;
  OleCheck(CLSIDFromProgID(progID, &clsid));
  return clsid;
}

String ClassIDToProgID(const CLSID& clsid) {
  String progID;
  ProgIDFromCLSID(clsid, &progID);
  return progID;
}

// ---- Class registrations -------------------------------------------------------

void RegisterClassObject(const CLSID& clsid, std::uint32_t context, ClassObjectProvider provider,
                         const String& description, const String& threadingModel) {
  if (context != CLSCTX_INPROC_SERVER && context != CLSCTX_LOCAL_SERVER) OleError(E_INVALIDARG);
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  ClassEntry& e = r.ClassOf(clsid);
  (context == CLSCTX_INPROC_SERVER ? e.inproc : e.local) = std::move(provider);
  e.description = description;
  e.threadingModel = threadingModel;
}

void UnregisterClassObject(const CLSID& clsid, std::uint32_t context) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  ClassEntry* e = r.FindClass(clsid);
  if (!e) return;
  if (context & CLSCTX_INPROC_SERVER) e->inproc = nullptr;
  if (context & CLSCTX_LOCAL_SERVER) e->local = nullptr;
  r.DropIfUnused(clsid);
}

bool IsClassRegistered(const CLSID& clsid) {
  return ReadClass(clsid, false, [](const ClassEntry& e) { return e.inproc || e.local; });
}

String ClassDescription(const CLSID& clsid) {
  return ReadClass(clsid, String(), [](const ClassEntry& e) { return e.description; });
}

String ClassThreadingModel(const CLSID& clsid) {
  return ReadClass(clsid, String(), [](const ClassEntry& e) { return e.threadingModel; });
}

std::vector<CLSID> RegisteredClasses() {
  Registry& r = Registry::Instance();
  std::shared_lock guard(r.lock);
  std::vector<CLSID> ids;
  for (const ClassEntry& e : r.classes) ids.push_back(e.clsid);
  return ids;
}

// ---- Component categories --------------------------------------------------------

void RegisterCategory(const CATID& catid, const String& description) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  auto it = std::find_if(r.categories.begin(), r.categories.end(),
                         [&](const CategoryEntry& c) { return c.catid == catid; });
  if (it == r.categories.end())
    r.categories.push_back({catid, description});
  else
    it->description = description;
}

void UnregisterCategory(const CATID& catid) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  std::erase_if(r.categories, [&](const CategoryEntry& c) { return c.catid == catid; });
}

bool FindCategory(const CATID& catid, String* description) {
  Registry& r = Registry::Instance();
  std::shared_lock guard(r.lock);
  for (const CategoryEntry& c : r.categories)
    if (c.catid == catid) {
      if (description) *description = c.description;
      return true;
    }
  return false;
}

std::vector<CATID> RegisteredCategories() {
  Registry& r = Registry::Instance();
  std::shared_lock guard(r.lock);
  std::vector<CATID> ids;
  for (const CategoryEntry& c : r.categories) ids.push_back(c.catid);
  return ids;
}

void RegisterClassImplCategory(const CLSID& clsid, const CATID& catid) {
  AddCategoryOf(&ClassEntry::implemented, clsid, catid);
}

void UnregisterClassImplCategory(const CLSID& clsid, const CATID& catid) {
  RemoveCategoryOf(&ClassEntry::implemented, clsid, catid);
}

std::vector<CATID> ImplementedCategories(const CLSID& clsid) {
  return ReadClass(clsid, std::vector<CATID>(), [](const ClassEntry& e) { return e.implemented; });
}

void RegisterClassReqCategory(const CLSID& clsid, const CATID& catid) {
  AddCategoryOf(&ClassEntry::required, clsid, catid);
}

void UnregisterClassReqCategory(const CLSID& clsid, const CATID& catid) {
  RemoveCategoryOf(&ClassEntry::required, clsid, catid);
}

std::vector<CATID> RequiredCategories(const CLSID& clsid) {
  return ReadClass(clsid, std::vector<CATID>(), [](const ClassEntry& e) { return e.required; });
}

std::vector<CLSID> ClassesOfCategories(const std::vector<CATID>& implemented,
                                       const std::vector<CATID>* required) {
  Registry& r = Registry::Instance();
  std::shared_lock guard(r.lock);
  std::vector<CLSID> ids;
  for (const ClassEntry& e : r.classes) {
    const bool implementsAll = std::all_of(implemented.begin(), implemented.end(),
                                           [&](const CATID& c) { return Contains(e.implemented, c); });
    const bool requiresNoMore =
        !required || std::all_of(e.required.begin(), e.required.end(),
                                 [&](const CATID& c) { return Contains(*required, c); });
    if (implementsAll && requiresNoMore) ids.push_back(e.clsid);
  }
  return ids;
}

// ---- Remote activation -------------------------------------------------------------

ComPtr<IRemoteActivator> SetRemoteActivator(IRemoteActivator* activator) {
  Registry& r = Registry::Instance();
  std::unique_lock guard(r.lock);
  ComPtr<IRemoteActivator> previous = std::move(r.activator);
  r.activator = ComPtr<IRemoteActivator>(activator);
  return previous;
}

ComPtr<IRemoteActivator> RemoteActivator() {
  Registry& r = Registry::Instance();
  std::shared_lock guard(r.lock);
  return r.activator;
}

String LocalComputerName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return String();
  return name;
}

// ---- Object creation -----------------------------------------------------------------

HRESULT CoGetClassObject(const CLSID& clsid, std::uint32_t context, const String&, const GUID& iid,
                         void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  ClassObjectProvider provider;
  {
    Registry& r = Registry::Instance();
    std::shared_lock guard(r.lock);
    if (const ClassEntry* e = r.FindClass(clsid)) {
      if ((context & CLSCTX_INPROC_SERVER) && e->inproc)
        provider = e->inproc;
      else if ((context & CLSCTX_LOCAL_SERVER) && e->local)
        provider = e->local;
    }
  }
  return provider ? provider(clsid, iid, obj) : REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstanceEx(const CLSID& clsid, IUnknown* outer, std::uint32_t context,
                           const String& machineName, const GUID& iid, void** obj) {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  const std::uint32_t here = context & (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER);
  if (here) {
    ComPtr<IClassFactory> factory;
    const HRESULT hr = CoGetClassObject(clsid, here, machineName, IClassFactory::IID, factory.put_void());
    if (SUCCEEDED(hr) && factory) return factory->CreateInstance(outer, iid, obj);
    if (hr != REGDB_E_CLASSNOTREG) return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  if (context & CLSCTX_REMOTE_SERVER) {
    if (ComPtr<IRemoteActivator> activator = RemoteActivator()) {
      if (outer) return CLASS_E_NOAGGREGATION;
      return activator->CreateInstance(BStr(Utf8ToWide(machineName)).get(), clsid, iid, obj);
    }
  }
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, std::uint32_t context, const GUID& iid,
                         void** obj) {
  return CoCreateInstanceEx(clsid, outer, context, String(), iid, obj);
}

namespace {

ComPtr<IUnknown> CreateIn(std::uint32_t context, const String& machineName, const CLSID& clsid) {
  ComPtr<IUnknown> obj;
  OleCheck(CoCreateInstanceEx(clsid, nullptr, context, machineName, IUnknown::IID, obj.put_void()));
  if (!obj) OleError(E_NOINTERFACE);
  return obj;
}

}  // namespace

ComPtr<IUnknown> CreateComObject(const CLSID& clsid) {
  return CreateIn(CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, String(), clsid);
}

ComPtr<IUnknown> CreateRemoteComObject(const String& machineName, const CLSID& clsid) {
  if (!RemoteActivator()) throw EOleError("DCOM not installed");
  const bool local = machineName.empty() || SameText(machineName, LocalComputerName());
  return CreateIn(local ? CLSCTX_SERVER : CLSCTX_REMOTE_SERVER, machineName, clsid);
}
