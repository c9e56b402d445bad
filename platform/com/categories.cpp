#include "platform/com/categories.h"

#include <algorithm>
#include <vector>

#include "platform/com/class_factory.h"
#include "platform/rtl/object.h"
#include "platform/rtl/text.h"

namespace {

// An enumerator over a snapshot of items.
template <class Intf, class Item>
class SnapshotEnumerator : public Implements<TInterfacedObject, Intf> {
 public:
  explicit SnapshotEnumerator(std::vector<Item> items, std::size_t position = 0)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(std::uint32_t count, Item* items, std::uint32_t* fetched) override {
    if (!items && count) return E_POINTER;
    std::uint32_t n = 0;
    for (; n < count && position_ < items_.size(); ++n) items[n] = items_[position_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(std::uint32_t count) override {
    const std::size_t left = items_.size() - position_;
    position_ += std::min<std::size_t>(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }
  HRESULT Clone(Intf** clone) override {
    if (!clone) return E_POINTER;
    *clone = ComPtr<Intf>(NewObject<SnapshotEnumerator>(items_, position_)).Detach();
    return S_OK;
  }

 private:
  std::vector<Item> items_;
  std::size_t position_;
};

template <class Intf, class Item>
HRESULT Enumerate(std::vector<Item> items, Intf** out) {
  if (!out) return E_POINTER;
  *out = ComPtr<Intf>(NewObject<SnapshotEnumerator<Intf, Item>>(std::move(items))).Detach();
  return S_OK;
}

std::vector<CATID> ListOf(std::uint32_t count, const CATID* catids) {
  return catids ? std::vector<CATID>(catids, catids + count) : std::vector<CATID>();
}

template <class F>
HRESULT ForEach(std::uint32_t count, const CATID* catids, F f) {
  if (!catids && count) return E_POINTER;
  for (std::uint32_t i = 0; i < count; ++i) f(catids[i]);
  return S_OK;
}

class TComponentCategoriesMgr : public Implements<TInterfacedObject, ICatRegister, ICatInformation> {
 public:
  HRESULT RegisterCategories(std::uint32_t count, const CATEGORYINFO* categories) override {
    if (!categories && count) return E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i)
      RegisterCategory(categories[i].catid, WideToUtf8(categories[i].szDescription));
    return S_OK;
  }
  HRESULT UnRegisterCategories(std::uint32_t count, const CATID* catids) override {
    return ForEach(count, catids, [](const CATID& c) { UnregisterCategory(c); });
  }
  HRESULT RegisterClassImplCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { RegisterClassImplCategory(clsid, c); });
  }
  HRESULT UnRegisterClassImplCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { UnregisterClassImplCategory(clsid, c); });
  }
  HRESULT RegisterClassReqCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { RegisterClassReqCategory(clsid, c); });
  }
  HRESULT UnRegisterClassReqCategories(const CLSID& clsid, std::uint32_t count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { UnregisterClassReqCategory(clsid, c); });
  }

  HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) override {
    std::vector<CATEGORYINFO> infos;
    for (const CATID& catid : RegisteredCategories()) {
      String description;
      if (FindCategory(catid, &description)) infos.push_back({catid, lcid, Utf8ToWide(description)});
    }
    return Enumerate(std::move(infos), categories);
  }
  HRESULT GetCategoryDesc(const CATID& catid, LCID, WideString* description) override {
    if (!description) return E_POINTER;
    String text;
    if (!FindCategory(catid, &text)) return CAT_E_CATIDNOEXIST;
    *description = Utf8ToWide(text);
    return S_OK;
  }
  HRESULT EnumClassesOfCategories(std::uint32_t implementedCount, const CATID* implemented,
                                  std::uint32_t requiredCount, const CATID* required,
                                  IEnumGUID** classes) override {
    std::vector<CLSID> found;
    if (HRESULT hr = Find(implementedCount, implemented, requiredCount, required, found); FAILED(hr)) return hr;
    return Enumerate(std::move(found), classes);
  }
  HRESULT IsClassOfCategories(const CLSID& clsid, std::uint32_t implementedCount, const CATID* implemented,
                              std::uint32_t requiredCount, const CATID* required) override {
    std::vector<CLSID> found;
    if (HRESULT hr = Find(implementedCount, implemented, requiredCount, required, found); FAILED(hr)) return hr;
    return std::find(found.begin(), found.end(), clsid) != found.end() ? S_OK : S_FALSE;
  }
  HRESULT EnumImplCategoriesOfClass(const CLSID& clsid, IEnumGUID** categories) override {
    return Enumerate(ImplementedCategories(clsid), categories);
  }
  HRESULT EnumReqCategoriesOfClass(const CLSID& clsid, IEnumGUID** categories) override {
    return Enumerate(RequiredCategories(clsid), categories);
  }

 private:
  static HRESULT Find(std::uint32_t implementedCount, const CATID* implemented, std::uint32_t requiredCount,
                      const CATID* required, std::vector<CLSID>& found) {
    const bool allClasses = implementedCount == kAllCategories;
    const bool anyRequired = requiredCount == kAllCategories;
    if ((!allClasses && implementedCount && !implemented) || (!anyRequired && requiredCount && !required))
      return E_POINTER;
    const std::vector<CATID> req = anyRequired ? std::vector<CATID>() : ListOf(requiredCount, required);
    found = ClassesOfCategories(allClasses ? std::vector<CATID>() : ListOf(implementedCount, implemented),
                                anyRequired ? nullptr : &req);
    return S_OK;
  }
};

// The class object of the manager: one for the process, never freed.
class TComponentCategoriesMgrFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(const GUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = iid == IUnknown::IID || iid == IClassFactory::IID ? this : nullptr;
    return *obj ? S_OK : E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** obj) override {
    if (!obj) return E_POINTER;
    *obj = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    ComPtr<ICatRegister> manager(NewObject<TComponentCategoriesMgr>());
    return manager->QueryInterface(iid, obj);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

const bool registered = [] {
  static TComponentCategoriesMgrFactory factory;
  RegisterClassObject(
      CLSID_StdComponentCategoriesMgr, CLSCTX_INPROC_SERVER,
      [](const CLSID&, const GUID& iid, void** obj) { return factory.QueryInterface(iid, obj); },
      "StdComponentCategoriesMgr", "Both");
  return true;
}();

}  // namespace
