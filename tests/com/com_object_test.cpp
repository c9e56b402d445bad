// COM objects and their server: class factories, the class manager's order, object and lock counts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/com/com_object.h"
#include "platform/com/registry.h"
#include "platform/rtl/exceptions.h"

namespace {

struct IProbe : IUnknown {
  static constexpr GUID IID = GUID::Literal("{5D0F2C61-7A3B-4E8C-9B1D-2F6A4C8E0B13}");
  virtual std::string Log() = 0;
};

struct INotOffered : IUnknown {
  static constexpr GUID IID = GUID::Literal("{5D0F2C61-7A3B-4E8C-9B1D-2F6A4C8E0B14}");
};

constexpr CLSID kFirstClass = GUID::Literal("{A1B2C3D4-0001-4000-8000-000000000001}");
constexpr CLSID kSecondClass = GUID::Literal("{A1B2C3D4-0001-4000-8000-000000000002}");
constexpr CLSID kUnknownClass = GUID::Literal("{A1B2C3D4-0001-4000-8000-0000000000FF}");

// Records the order of its construction steps; Initialize calls a virtual
// operation that a derived class overrides.
class Probe : public Implements<TComObject, IProbe> {
 public:
  std::string Log() override { return log_; }
  void Initialize() override { log_ += "Initialize(" + Kind() + ");"; }
  void AfterConstruction() override {
    Implements::AfterConstruction();
    log_ += "AfterConstruction;";
  }

 protected:
  virtual std::string Kind() { return "probe"; }

 private:
  std::string log_;
};

class DerivedProbe : public Probe {
 protected:
  std::string Kind() override { return "derived"; }
};

// Fails in Initialize with the exception the test sets.
class FailingProbe : public Probe {
 public:
  static inline std::function<void()> raise;
  void Initialize() override { raise(); }
};

class ComServerTest : public ::testing::Test {
 protected:
  TComServer server{"ProbeServer"};

  std::unique_ptr<TComObjectFactory> MakeFactory(TComObjectCreator creator, const CLSID& clsid, const char* name,
                                                 TClassInstancing instancing = ciInternal) {
    return std::make_unique<TComObjectFactory>(server, std::move(creator), clsid, name, name, instancing,
                                               tmApartment);
  }

  ComPtr<IClassFactory> ClassObject(const CLSID& clsid) {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(server.DllGetClassObject(clsid, IClassFactory::IID, factory.put_void()), S_OK);
    return factory;
  }
};

TEST_F(ComServerTest, ClassManagerListsTheMostRecentFactoryFirst) {
  auto first = MakeFactory(ComClass<Probe>(), kFirstClass, "TFirst");
  auto second = MakeFactory(ComClass<Probe>(), kSecondClass, "TSecond");
  std::vector<CLSID> order;
  server.ClassManager().ForEachFactory([&](TComObjectFactory* f) { order.push_back(f->ClassID()); });
  EXPECT_EQ(order, (std::vector<CLSID>{kSecondClass, kFirstClass}));
  EXPECT_EQ(server.ClassManager().GetFactoryFromClassID(kFirstClass), first.get());
  EXPECT_EQ(server.ClassManager().GetFactoryFromClassName("tsecond"), second.get());
  second.reset();
  EXPECT_EQ(server.ClassManager().GetFactoryFromClassID(kSecondClass), nullptr);
}

TEST_F(ComServerTest, DllGetClassObjectAnswersPerClassAndInterface) {
  auto factory = MakeFactory(ComClass<Probe>(), kFirstClass, "TFirst");
  void* sentinel = &server;
  void* obj = sentinel;
  EXPECT_EQ(server.DllGetClassObject(kUnknownClass, IClassFactory::IID, &obj), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(obj, nullptr);
  obj = sentinel;
  EXPECT_EQ(server.DllGetClassObject(kFirstClass, IProbe::IID, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(server.DllGetClassObject(kFirstClass, IUnknown::IID, unknown.put_void()), S_OK);
  EXPECT_EQ(unknown.Query<IClassFactory>().get(), static_cast<IClassFactory*>(factory.get()));
}

TEST_F(ComServerTest, InitializeRunsBeforeAfterConstructionWithTheWholeObject) {
  auto factory = MakeFactory(ComClass<DerivedProbe>(), kFirstClass, "TFirst");
  ComPtr<IProbe> probe;
  ASSERT_EQ(ClassObject(kFirstClass)->CreateInstance(nullptr, IProbe::IID, probe.put_void()), S_OK);
  EXPECT_EQ(probe->Log(), "Initialize(derived);AfterConstruction;");
  auto* object = dynamic_cast<TComObject*>(probe.get());
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Factory(), factory.get());
  EXPECT_EQ(object->RefCount(), 1u);
}

TEST_F(ComServerTest, CanUnloadOnlyWithoutObjectsAndLocks) {
  auto factory = MakeFactory(ComClass<Probe>(), kFirstClass, "TFirst");
  ComPtr<IClassFactory> classObject = ClassObject(kFirstClass);
  EXPECT_EQ(server.DllCanUnloadNow(), S_OK);  // references to a factory do not count

  ComPtr<IProbe> probe;
  ASSERT_EQ(classObject->CreateInstance(nullptr, IProbe::IID, probe.put_void()), S_OK);
  EXPECT_EQ(server.ObjectCount(), 1);
  EXPECT_EQ(server.DllCanUnloadNow(), S_FALSE);
  probe = nullptr;
  EXPECT_EQ(server.DllCanUnloadNow(), S_OK);

  EXPECT_EQ(classObject->LockServer(true), S_OK);
  EXPECT_EQ(server.DllCanUnloadNow(), S_FALSE);
  classObject->LockServer(false);
  classObject->LockServer(false);  // one unlock too many changes nothing
  EXPECT_EQ(server.LockCount(), 0);
  classObject->LockServer(true);
  EXPECT_EQ(server.DllCanUnloadNow(), S_FALSE);
  classObject->LockServer(false);
  EXPECT_EQ(server.DllCanUnloadNow(), S_OK);
}

TEST_F(ComServerTest, EachServerCountsItsOwnObjects) {
  TComServer other("OtherServer");
  TComObjectFactory otherFactory(other, ComClass<Probe>(), kFirstClass, "TFirst", "TFirst", ciInternal);
  ComPtr<IProbe> probe;
  ComPtr<IClassFactory> classObject;
  ASSERT_EQ(other.DllGetClassObject(kFirstClass, IClassFactory::IID, classObject.put_void()), S_OK);
  ASSERT_EQ(classObject->CreateInstance(nullptr, IProbe::IID, probe.put_void()), S_OK);
  EXPECT_EQ(other.DllCanUnloadNow(), S_FALSE);
  EXPECT_EQ(server.DllCanUnloadNow(), S_OK);
  EXPECT_EQ(server.DllGetClassObject(kFirstClass, IClassFactory::IID, classObject.put_void()),
            CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(ComServerTest, CreateInstanceRefusesAggregationAndMissingInterfaces) {
  auto factory = MakeFactory(ComClass<Probe>(), kFirstClass, "TFirst");
  ComPtr<IClassFactory> classObject = ClassObject(kFirstClass);
  void* obj = &server;
  EXPECT_EQ(classObject->CreateInstance(classObject.get(), IUnknown::IID, &obj), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(classObject->CreateInstance(nullptr, INotOffered::IID, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(server.ObjectCount(), 0);  // the object made for the refused call is gone
}

TEST_F(ComServerTest, FailuresOfConstructionBecomeResultCodesAndErrorInformation) {
  auto factory = MakeFactory(ComClass<FailingProbe>(), kFirstClass, "TFirst");
  ComPtr<IClassFactory> classObject = ClassObject(kFirstClass);
  struct Case {
    std::function<void()> raise;
    HRESULT code;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw Exception("Нет базы"); }, E_UNEXPECTED, "Нет базы"},
      {[] { throw EOleSysError("denied", E_ACCESSDENIED); }, E_ACCESSDENIED, "denied"},
      {[] { throw EAbort(); }, SAFECALL_E_ABORT, "Operation aborted"},
  };
  for (const Case& c : cases) {
    FailingProbe::raise = c.raise;
    ComPtr<IProbe> probe;
    EXPECT_EQ(classObject->CreateInstance(nullptr, IProbe::IID, probe.put_void()), c.code);
    EXPECT_EQ(probe, nullptr);
    EXPECT_EQ(TakeErrorMessage(), c.message);
    EXPECT_EQ(server.ObjectCount(), 0);
  }
}

TEST_F(ComServerTest, ObjectsSupportErrorInfoForTheirInterfaces) {
  auto factory = MakeFactory(ComClass<Probe>(), kFirstClass, "TFirst");
  ComPtr<ISupportErrorInfo> info;
  ASSERT_EQ(ClassObject(kFirstClass)->CreateInstance(nullptr, ISupportErrorInfo::IID, info.put_void()), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(IProbe::IID), S_OK);
  EXPECT_EQ(info->InterfaceSupportsErrorInfo(INotOffered::IID), S_FALSE);
}

TEST_F(ComServerTest, RegistrationWritesNothingForInternalClasses) {
  auto factory = MakeFactory(ComClass<Probe>(), kFirstClass, "TFirst");
  const std::vector<CLSID> before = RegisteredClasses();
  EXPECT_EQ(server.DllRegisterServer(), S_OK);
  EXPECT_EQ(RegisteredClasses(), before);
  EXPECT_EQ(factory->ProgID(), "");
  EXPECT_EQ(server.DllUnregisterServer(), S_OK);
  EXPECT_EQ(RegisteredClasses(), before);
}

TEST_F(ComServerTest, RegistrationEntersOtherClassesWithTheirProgID) {
  auto factory = MakeFactory(ComClass<Probe>(), kSecondClass, "TSecond", ciMultiInstance);
  EXPECT_EQ(factory->ProgID(), "ProbeServer.TSecond");
  ASSERT_EQ(server.DllRegisterServer(), S_OK);
  EXPECT_EQ(ProgIDToClassID("ProbeServer.TSecond"), kSecondClass);
  EXPECT_EQ(ClassThreadingModel(kSecondClass), "Apartment");
  {
    ComPtr<IProbe> probe = CreateComObject(kSecondClass).Query<IProbe>();
    ASSERT_TRUE(probe);
    EXPECT_EQ(server.ObjectCount(), 1);
  }
  EXPECT_EQ(server.DllUnregisterServer(), S_OK);
  EXPECT_FALSE(IsClassRegistered(kSecondClass));
  EXPECT_EQ(ClassIDToProgID(kSecondClass), "");
}

}  // namespace
