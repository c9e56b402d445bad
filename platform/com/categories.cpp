#include "platform/com/categories.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/class_factory.h"
#include "platform/com/error_info.h"
#include "platform/rtl/object.h"
#include "platform/rtl/text.h"

namespace {

// An enumerator over a snapshot of items.
template <class Intf, class Item>
class SnapshotEnumerator : public Implements<TInterfacedObject, Intf> {
 public:
  explicit SnapshotEnumerator(std::vector<Item> items, std::size_t position = 0)
      : items_(std::move(items)), position_(position) {}

  HRESULT Next(ULONG count, Item* items, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    if ((!items && count) || (!fetched && count > 1)) return E_POINTER;
    ULONG n = 0;
    for (; n < count && position_ < items_.size(); ++n) items[n] = items_[position_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override {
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
    *clone = nullptr;
    return SafeCall(Intf::IID, {}, E_UNEXPECTED,
                    [&] { *clone = ComPtr<Intf>(NewObject<SnapshotEnumerator>(items_, position_)).Detach(); });
  }

 private:
  std::vector<Item> items_;
  std::size_t position_;
};

// Answers a new enumerator over the items `list` makes, for an operation of
// interface `iid`.
template <class Intf, class List>
HRESULT Enumerate(const GUID& iid, Intf** out, List list) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return SafeCall(iid, {}, E_UNEXPECTED, [&] {
    using Item = typename decltype(list())::value_type;
    *out = ComPtr<Intf>(NewObject<SnapshotEnumerator<Intf, Item>>(list())).Detach();
  });
}

std::vector<CATID> ListOf(ULONG count, const CATID* catids) {
  return catids ? std::vector<CATID>(catids, catids + count) : std::vector<CATID>();
}

// The description of a category as it stands in its fixed array.
WideString DescriptionOf(const CATEGORYINFO& info) {
  const OLECHAR* end = std::find(std::begin(info.szDescription), std::end(info.szDescription), u'\0');
  return WideString(info.szDescription, end);
}

// A category's entry for the enumerator, its description cut to fit with
// its NUL, never inside a surrogate pair.
CATEGORYINFO InfoOf(const CATID& catid, LCID lcid, const WideString& description) {
  CATEGORYINFO info{catid, lcid, {}};
  std::size_t n = std::min(description.size(), std::size(info.szDescription) - 1);
  const bool splitsPair = n < description.size() && n > 0 && (description[n - 1] & 0xFC00) == 0xD800;
  if (splitsPair) --n;
  std::copy_n(description.data(), n, info.szDescription);
  return info;
}

template <class F>
HRESULT ForEach(ULONG count, const CATID* catids, F f) {
  if (!catids && count) return E_POINTER;
  return SafeCall(ICatRegister::IID, {}, E_UNEXPECTED, [&] {
    for (ULONG i = 0; i < count; ++i) f(catids[i]);
  });
}

class TComponentCategoriesMgr : public Implements<TInterfacedObject, ICatRegister, ICatInformation> {
 public:
  HRESULT RegisterCategories(ULONG count, const CATEGORYINFO* categories) override {
    if (!categories && count) return E_POINTER;
    return SafeCall(ICatRegister::IID, {}, E_UNEXPECTED, [&] {
      for (ULONG i = 0; i < count; ++i) RegisterCategory(categories[i].catid, WideToUtf8(DescriptionOf(categories[i])));
    });
  }
  HRESULT UnRegisterCategories(ULONG count, const CATID* catids) override {
    return ForEach(count, catids, [](const CATID& c) { UnregisterCategory(c); });
  }
  HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { RegisterClassImplCategory(clsid, c); });
  }
  HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { UnregisterClassImplCategory(clsid, c); });
  }
  HRESULT RegisterClassReqCategories(REFCLSID clsid, ULONG count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { RegisterClassReqCategory(clsid, c); });
  }
  HRESULT UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, const CATID* catids) override {
    return ForEach(count, catids, [&](const CATID& c) { UnregisterClassReqCategory(clsid, c); });
  }

  HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) override {
    return Enumerate(ICatInformation::IID, categories, [&] {
      std::vector<CATEGORYINFO> infos;
      for (const CATID& catid : RegisteredCategories()) {
        String description;
        if (FindCategory(catid, &description)) infos.push_back(InfoOf(catid, lcid, Utf8ToWide(description)));
      }
      return infos;
    });
  }
  HRESULT GetCategoryDesc(REFGUID catid, LCID, BSTR* description) override {
    if (!description) return E_POINTER;
    *description = nullptr;
    return SafeCall(ICatInformation::IID, {}, E_UNEXPECTED, [&] {
      String text;
      if (!FindCategory(catid, &text)) return CAT_E_CATIDNOEXIST;
      *description = BStr::Alloc(Utf8ToWide(text));
      return S_OK;
    });
  }
  HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                  const CATID* required, IEnumGUID** classes) override {
    if (!Valid(implementedCount, implemented, requiredCount, required)) return E_POINTER;
    return Enumerate(ICatInformation::IID, classes,
                     [&] { return Find(implementedCount, implemented, requiredCount, required); });
  }
  HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                              const CATID* required) override {
    if (!Valid(implementedCount, implemented, requiredCount, required)) return E_POINTER;
    return SafeCall(ICatInformation::IID, {}, E_UNEXPECTED, [&] {
      const std::vector<CLSID> found = Find(implementedCount, implemented, requiredCount, required);
      return std::find(found.begin(), found.end(), clsid) != found.end() ? S_OK : S_FALSE;
    });
  }
  HRESULT EnumImplCategoriesOfClass(REFCLSID clsid, IEnumGUID** categories) override {
    return Enumerate(ICatInformation::IID, categories, [&] { return ImplementedCategories(clsid); });
  }
  HRESULT EnumReqCategoriesOfClass(REFCLSID clsid, IEnumGUID** categories) override {
    return Enumerate(ICatInformation::IID, categories, [&] { return RequiredCategories(clsid); });
  }

 private:
  // A list of categories may be nil only when it is empty or stands for all.
  static bool Valid(ULONG implementedCount, const CATID* implemented, ULONG requiredCount, const CATID* required) {
    const auto valid = [](ULONG count, const CATID* list) { return list || count == 0 || count == kAllCategories; };
    return valid(implementedCount, implemented) && valid(requiredCount, required);
  }
  static std::vector<CLSID> Find(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                 const CATID* required) {
    const bool allClasses = implementedCount == kAllCategories;
    const bool anyRequired = requiredCount == kAllCategories;
    const std::vector<CATID> req = anyRequired ? std::vector<CATID>() : ListOf(requiredCount, required);
    return ClassesOfCategories(allClasses ? std::vector<CATID>() : ListOf(implementedCount, implemented),
                               anyRequired ? nullptr : &req);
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
    return SafeCall(IClassFactory::IID, {}, E_UNEXPECTED, [&] {
      ComPtr<ICatRegister> manager(NewObject<TComponentCategoriesMgr>());
      return manager->QueryInterface(iid, obj);
    });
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
