// The registry stand-in: ProgIDs, object creation in process, local or remote, and the category manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/com/categories.h"
#include "platform/com/class_factory.h"
#include "platform/com/error_info.h"
#include "platform/com/registry.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"
#include "platform/rtl/text.h"

namespace {

// The registry is process-wide, so every test uses class identifiers of its own.
constexpr CLSID kInprocClass = GUID::Literal("{B7E40A10-0000-4000-8000-000000000001}");
constexpr CLSID kLocalClass = GUID::Literal("{B7E40A10-0000-4000-8000-000000000002}");
constexpr CLSID kBothClass = GUID::Literal("{B7E40A10-0000-4000-8000-000000000003}");
constexpr CLSID kNowhereClass = GUID::Literal("{B7E40A10-0000-4000-8000-000000000004}");
constexpr CLSID kRemoteTestClass = GUID::Literal("{B7E40A10-0000-4000-8000-000000000005}");
constexpr CLSID kFirstInCategory = GUID::Literal("{B7E40A10-0000-4000-8000-000000000006}");
constexpr CLSID kSecondInCategory = GUID::Literal("{B7E40A10-0000-4000-8000-000000000007}");
constexpr CATID kServers = GUID::Literal("{B7E40A10-0000-4000-8000-0000000000C1}");
constexpr CATID kControls = GUID::Literal("{B7E40A10-0000-4000-8000-0000000000C2}");

struct IOrigin : IUnknown {
  static constexpr GUID IID = GUID::Literal("{B7E40A10-0000-4000-8000-0000000000A1}");
  virtual std::string Where() = 0;
};

class Origin : public Implements<TInterfacedObject, IOrigin> {
 public:
  explicit Origin(std::string where) : where_(std::move(where)) {}
  std::string Where() override { return where_; }

 private:
  std::string where_;
};

// A class object whose objects tell which registration made them.
class OriginFactory : public Implements<TInterfacedObject, IClassFactory> {
 public:
  explicit OriginFactory(std::string where) : where_(std::move(where)) {}
  HRESULT CreateInstance(IUnknown*, const GUID& iid, void** obj) override {
    ComPtr<IOrigin> origin(NewObject<Origin>(where_));
    return origin->QueryInterface(iid, obj);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::string where_;
};

ClassObjectProvider ProviderFrom(const std::string& where) {
  return [where](const CLSID&, const GUID& iid, void** obj) {
    ComPtr<IClassFactory> factory(NewObject<OriginFactory>(where));
    return factory->QueryInterface(iid, obj);
  };
}

std::string WhereOf(const ComPtr<IUnknown>& obj) {
  ComPtr<IOrigin> origin = obj.Query<IOrigin>();
  return origin ? origin->Where() : "<not an origin>";
}

// Remembers the computers it was asked for and answers with `result`.
class FakeActivator : public Implements<TInterfacedObject, IRemoteActivator> {
 public:
  HRESULT result = S_OK;
  std::vector<String> machines;
  HRESULT CreateInstance(BSTR machineName, REFCLSID, REFIID iid, void** obj) override {
    *obj = nullptr;
    return SafeCall(IRemoteActivator::IID, {}, E_UNEXPECTED, [&] {
      machines.push_back(WideToUtf8(BStr::Wide(machineName)));
      if (FAILED(result)) return result;
      ComPtr<IOrigin> origin(NewObject<Origin>("remote:" + machines.back()));
      return origin->QueryInterface(iid, obj);
    });
  }
};

template <class F>
EOleSysError SysErrorOf(F f) {
  try {
    f();
  } catch (const EOleSysError& e) {
    return e;
  }
  return EOleSysError("<no exception>", S_OK);
}

TEST(Registry, ProgIDsMapBothWaysIgnoringCase) {
  RegisterProgID("Probe.Server", kInprocClass);
  EXPECT_EQ(ProgIDToClassID("PROBE.server"), kInprocClass);
  EXPECT_EQ(ClassIDToProgID(kInprocClass), "Probe.Server");
  UnregisterProgID("probe.SERVER");
  EXPECT_EQ(ClassIDToProgID(kInprocClass), "");
  const EOleSysError e = SysErrorOf([] { ProgIDToClassID("Probe.Server"); });
  EXPECT_EQ(e.ErrorCode(), CO_E_CLASSSTRING);
  EXPECT_EQ(e.Message(), "Invalid class string");
}

class CreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClassObject(kInprocClass, CLSCTX_INPROC_SERVER, ProviderFrom("inproc"));
    RegisterClassObject(kLocalClass, CLSCTX_LOCAL_SERVER, ProviderFrom("local"));
    RegisterClassObject(kBothClass, CLSCTX_INPROC_SERVER, ProviderFrom("inproc"));
    RegisterClassObject(kBothClass, CLSCTX_LOCAL_SERVER, ProviderFrom("local"));
  }
  void TearDown() override {
    for (const CLSID& c : {kInprocClass, kLocalClass, kBothClass})
      UnregisterClassObject(c, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER);
    SetRemoteActivator(nullptr);
  }

  ComPtr<FakeActivator> InstallActivator() {
    ComPtr<FakeActivator> activator(NewObject<FakeActivator>());
    SetRemoteActivator(activator.get());
    return activator;
  }
};

TEST_F(CreationTest, LocalCreationPrefersInProcessThenLocalServer) {
  EXPECT_EQ(WhereOf(CreateComObject(kInprocClass)), "inproc");
  EXPECT_EQ(WhereOf(CreateComObject(kLocalClass)), "local");
  EXPECT_EQ(WhereOf(CreateComObject(kBothClass)), "inproc");
  const EOleSysError e = SysErrorOf([] { CreateComObject(kNowhereClass); });
  EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(e.Message(), "Class not registered");
}

TEST_F(CreationTest, CreationContextsLimitWhereObjectsComeFrom) {
  ComPtr<IUnknown> obj;
  EXPECT_EQ(CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IUnknown::IID, obj.put_void()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kBothClass, nullptr, CLSCTX_LOCAL_SERVER, IUnknown::IID, obj.put_void()), S_OK);
  EXPECT_EQ(WhereOf(obj), "local");
  EXPECT_EQ(CoCreateInstance(kInprocClass, nullptr, CLSCTX_INPROC_SERVER, IClassFactory::IID, obj.put_void()),
            E_NOINTERFACE);
}

TEST_F(CreationTest, RemoteCreationNeedsAnActivator) {
  for (const String& machine : {String(), LocalComputerName(), String("far")}) {
    try {
      CreateRemoteComObject(machine, kInprocClass);
      ADD_FAILURE() << "created on '" << machine << "'";
    } catch (const EOleError& e) {
      EXPECT_EQ(e.Message(), "DCOM not installed");
    }
  }
}

TEST_F(CreationTest, RemoteCreationOnThisComputerMayStayInProcess) {
  ComPtr<FakeActivator> activator = InstallActivator();
  EXPECT_EQ(WhereOf(CreateRemoteComObject("", kInprocClass)), "inproc");
  EXPECT_EQ(WhereOf(CreateRemoteComObject(AnsiUpperCase(LocalComputerName()), kLocalClass)), "local");
  EXPECT_TRUE(activator->machines.empty());
  EXPECT_EQ(WhereOf(CreateRemoteComObject("", kNowhereClass)), "remote:");
  EXPECT_EQ(activator->machines, std::vector<String>{""});
}

TEST_F(CreationTest, RemoteCreationElsewhereGoesOnlyThroughTheActivator) {
  ComPtr<FakeActivator> activator = InstallActivator();
  EXPECT_EQ(WhereOf(CreateRemoteComObject("far", kInprocClass)), "remote:far");
  activator->result = CO_E_SERVER_EXEC_FAILURE;
  const EOleSysError e = SysErrorOf([] { CreateRemoteComObject("far", kRemoteTestClass); });
  EXPECT_EQ(e.ErrorCode(), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(e.Message(), "Server execution failed");
  EXPECT_EQ(activator->machines, (std::vector<String>{"far", "far"}));
}

TEST(Registry, CategoriesListTheirClassesInOrder) {
  RegisterClassImplCategory(kFirstInCategory, kServers);
  RegisterClassImplCategory(kSecondInCategory, kServers);
  RegisterClassImplCategory(kSecondInCategory, kControls);
  RegisterClassReqCategory(kFirstInCategory, kControls);
  EXPECT_EQ(ClassesOfCategories({kServers}, nullptr), (std::vector<CLSID>{kFirstInCategory, kSecondInCategory}));
  const std::vector<CATID> none;
  EXPECT_EQ(ClassesOfCategories({kServers}, &none), std::vector<CLSID>{kSecondInCategory});
  EXPECT_EQ(ClassesOfCategories({kServers, kControls}, nullptr), std::vector<CLSID>{kSecondInCategory});
  EXPECT_EQ(ImplementedCategories(kSecondInCategory), (std::vector<CATID>{kServers, kControls}));
  UnregisterClassImplCategory(kSecondInCategory, kServers);
  EXPECT_EQ(ClassesOfCategories({kServers}, nullptr), std::vector<CLSID>{kFirstInCategory});
  UnregisterClassImplCategory(kSecondInCategory, kControls);
  UnregisterClassImplCategory(kFirstInCategory, kServers);
  UnregisterClassReqCategory(kFirstInCategory, kControls);
  EXPECT_TRUE(ClassesOfCategories({kServers}, nullptr).empty());
}

ComPtr<ICatRegister> NewCategoryManager() {
  return CreateComObject(CLSID_StdComponentCategoriesMgr).Query<ICatRegister>();
}

TEST(Registry, TheStandardCategoryManagerServesTheCategoryTables) {
  ComPtr<ICatRegister> reg = NewCategoryManager();
  ASSERT_TRUE(reg);
  const CATEGORYINFO info{kServers, 0, u"Серверы"};
  ASSERT_EQ(reg->RegisterCategories(1, &info), S_OK);
  ASSERT_EQ(reg->RegisterClassImplCategories(kBothClass, 1, &kServers), S_OK);

  ComPtr<ICatInformation> cat = reg.Query<ICatInformation>();
  ASSERT_TRUE(cat);
  BStr description;
  EXPECT_EQ(cat->GetCategoryDesc(kServers, 0, description.put()), S_OK);
  EXPECT_EQ(description.Wide(), u"Серверы");
  EXPECT_EQ(cat->GetCategoryDesc(kControls, 0, description.put()), CAT_E_CATIDNOEXIST);
  EXPECT_EQ(description.get(), nullptr);

  ComPtr<IEnumGUID> classes;
  ASSERT_EQ(cat->EnumClassesOfCategories(1, &kServers, 0, nullptr, classes.put()), S_OK);
  GUID found[2];
  ULONG fetched = 0;
  EXPECT_EQ(classes->Next(2, found, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  EXPECT_EQ(found[0], kBothClass);
  EXPECT_EQ(cat->IsClassOfCategories(kBothClass, 1, &kServers, kAllCategories, nullptr), S_OK);
  EXPECT_EQ(cat->IsClassOfCategories(kLocalClass, 1, &kServers, kAllCategories, nullptr), S_FALSE);

  reg->UnRegisterClassImplCategories(kBothClass, 1, &kServers);
  reg->UnRegisterCategories(1, &kServers);
  EXPECT_FALSE(FindCategory(kServers, nullptr));
}

// The category descriptions as COM lays them out: at most 127 units and a
// NUL in the fixed array, a long one cut there (never inside a surrogate
// pair), read back to its NUL or to the array's end.
TEST(Registry, CategoryDescriptionsFitTheirFixedArray) {
  ComPtr<ICatRegister> reg = NewCategoryManager();
  ComPtr<ICatInformation> cat = reg.Query<ICatInformation>();
  ASSERT_TRUE(reg && cat);
  CATEGORYINFO full{kControls, 0, {}};
  std::fill(std::begin(full.szDescription), std::end(full.szDescription), u'я');  // 128 units, no NUL
  ASSERT_EQ(reg->RegisterCategories(1, &full), S_OK);
  BStr description;
  ASSERT_EQ(cat->GetCategoryDesc(kControls, 0, description.put()), S_OK);
  EXPECT_EQ(description.Wide(), WideString(128, u'я'));

  ComPtr<IEnumCATEGORYINFO> infos;
  ASSERT_EQ(cat->EnumCategories(0x419, infos.put()), S_OK);
  auto entryOf = [&](const CATID& catid) {
    CATEGORYINFO entry{};
    ULONG fetched = 0;
    infos->Reset();
    while (infos->Next(1, &entry, &fetched) == S_OK)
      if (entry.catid == catid) return entry;
    ADD_FAILURE() << GUIDToString(catid) << " is not enumerated";
    return CATEGORYINFO{};
  };
  CATEGORYINFO entry = entryOf(kControls);
  EXPECT_EQ(entry.lcid, 0x419u);
  EXPECT_EQ(WideString(entry.szDescription), WideString(127, u'я'));

  // A description whose 127th unit opens a surrogate pair loses the pair.
  RegisterCategory(kControls, String(126, 'a') + "\U0001F600");
  ASSERT_EQ(cat->EnumCategories(0, infos.put()), S_OK);
  EXPECT_EQ(WideString(entryOf(kControls).szDescription), WideString(126, u'a'));
  reg->UnRegisterCategories(1, &kControls);
}

TEST(Registry, CategoryEnumeratorsSkipResetCloneAndRefuseNilArrays) {
  ComPtr<ICatRegister> reg = NewCategoryManager();
  ComPtr<ICatInformation> cat = reg.Query<ICatInformation>();
  ASSERT_TRUE(reg && cat);
  const CATID both[] = {kServers, kControls};
  ASSERT_EQ(reg->RegisterClassImplCategories(kFirstInCategory, 2, both), S_OK);
  ComPtr<IEnumGUID> categories;
  ASSERT_EQ(cat->EnumImplCategoriesOfClass(kFirstInCategory, categories.put()), S_OK);
  GUID item{};
  ULONG fetched = 7;
  EXPECT_EQ(categories->Next(2, &item, nullptr), E_POINTER);  // more than one needs the count
  EXPECT_EQ(categories->Next(1, &item, nullptr), S_OK);
  EXPECT_EQ(item, kServers);
  ComPtr<IEnumGUID> clone;
  ASSERT_EQ(categories->Clone(clone.put()), S_OK);
  EXPECT_EQ(clone->Next(1, &item, &fetched), S_OK);
  EXPECT_EQ(item, kControls);
  EXPECT_EQ(categories->Skip(2), S_FALSE);
  EXPECT_EQ(categories->Next(1, &item, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(categories->Reset(), S_OK);
  EXPECT_EQ(categories->Skip(1), S_OK);
  EXPECT_EQ(categories->Next(1, &item, &fetched), S_OK);
  EXPECT_EQ(item, kControls);

  EXPECT_EQ(reg->RegisterClassImplCategories(kFirstInCategory, 1, nullptr), E_POINTER);
  EXPECT_EQ(reg->RegisterCategories(1, nullptr), E_POINTER);
  EXPECT_EQ(cat->IsClassOfCategories(kFirstInCategory, 1, nullptr, 0, nullptr), E_POINTER);
  EXPECT_EQ(cat->IsClassOfCategories(kFirstInCategory, kAllCategories, nullptr, kAllCategories, nullptr), S_OK);
  EXPECT_EQ(cat->EnumReqCategoriesOfClass(kFirstInCategory, nullptr), E_POINTER);
  ASSERT_EQ(reg->UnRegisterClassImplCategories(kFirstInCategory, 2, both), S_OK);
  EXPECT_TRUE(ImplementedCategories(kFirstInCategory).empty());
}

}  // namespace
