// TObject and TPersistent: construction hooks, class names, Free and Assign.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"

namespace {

// Records the order of construction hooks, through virtual calls.
class Hooked : public TObject {
 public:
  explicit Hooked(std::vector<String>& log) : log_(log) { log_.push_back("ctor"); }
  ~Hooked() override { log_.push_back("dtor"); }
  void AfterConstruction() override { log_.push_back("after:" + Kind()); }
  void BeforeDestruction() override { log_.push_back("before:" + Kind()); }
  virtual String Kind() const { return "base"; }

 protected:
  std::vector<String>& log_;
};

class DerivedHooked : public Hooked {
 public:
  using Hooked::Hooked;
  String Kind() const override { return "derived"; }
};

class Failing : public TObject {
 public:
  explicit Failing(bool& destroyed) : destroyed_(destroyed) {}
  ~Failing() override { destroyed_ = true; }
  void AfterConstruction() override { throw EAbort(); }

 private:
  bool& destroyed_;
};

}  // namespace

TEST(Object, HooksRunAroundTheWholeObject) {
  std::vector<String> log;
  DerivedHooked* obj = NewObject<DerivedHooked>(log);
  obj->Free();
  EXPECT_EQ(log, (std::vector<String>{"ctor", "after:derived", "before:derived", "dtor"}));
}

TEST(Object, FailingAfterConstructionDestroysTheObject) {
  bool destroyed = false;
  EXPECT_THROW(NewObject<Failing>(destroyed), EAbort);
  EXPECT_TRUE(destroyed);
}

TEST(Object, ClassNameIsTheMostDerivedClassWithoutNamespaces) {
  std::vector<String> log;
  ObjectPtr<Hooked> obj = MakeObject<DerivedHooked>(log);
  EXPECT_EQ(obj->ClassName(), "DerivedHooked");
  obj.reset();
  EXPECT_EQ(log.back(), "dtor");
}

TEST(Object, FreeAndNilIsSafeOnNil) {
  std::vector<String> log;
  Hooked* obj = NewObject<Hooked>(log);
  FreeAndNil(obj);
  FreeAndNil(obj);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(log.back(), "dtor");
}

TEST(Persistent, AssignWithoutSupportNamesBothClasses) {
  ObjectPtr<TPersistent> a = MakeObject<TPersistent>();
  ObjectPtr<TPersistent> b = MakeObject<TPersistent>();
  try {
    a->Assign(b.get());
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Cannot assign a TPersistent to a TPersistent");
  }
  EXPECT_THROW(a->Assign(nullptr), EConvertError);
}

namespace {

struct IFoo : IUnknown {
  static constexpr GUID IID = GUID::Literal("{6A1B0E52-3C1D-4F7B-9A51-2B7E0C3D4F01}");
  virtual int Foo() = 0;
};
struct IBar : IUnknown {
  static constexpr GUID IID = GUID::Literal("{6A1B0E52-3C1D-4F7B-9A51-2B7E0C3D4F02}");
  virtual int Bar() = 0;
};
struct INotOffered : IUnknown {
  static constexpr GUID IID = GUID::Literal("{6A1B0E52-3C1D-4F7B-9A51-2B7E0C3D4F03}");
};

class FooBar : public Implements<TInterfacedObject, IFoo, IBar> {
 public:
  explicit FooBar(bool& freed) : freed_(freed) {
    // A reference taken and dropped while constructing must not free the object.
    ComPtr<IFoo> self(this);
  }
  ~FooBar() override { freed_ = true; }
  int Foo() override { return 1; }
  int Bar() override { return 2; }

 private:
  bool& freed_;
};

}  // namespace

TEST(InterfacedObject, CountStartsAtZeroAndTheLastReleaseFrees) {
  bool freed = false;
  FooBar* obj = NewObject<FooBar>(freed);
  EXPECT_EQ(obj->RefCount(), 0u);
  {
    ComPtr<IFoo> foo(obj);
    ComPtr<IFoo> again = foo;
    EXPECT_EQ(obj->RefCount(), 2u);
  }
  EXPECT_TRUE(freed);
}

TEST(InterfacedObject, QueryInterfaceFindsTheListedInterfacesOnly) {
  bool freed = false;
  ComPtr<IFoo> foo(NewObject<FooBar>(freed));
  ComPtr<IBar> bar = foo.Query<IBar>();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->Bar(), 2);
  EXPECT_EQ(bar.Query<IFoo>()->Foo(), 1);
  // One identity for IUnknown, whichever interface is asked.
  EXPECT_EQ(foo.Query<IUnknown>(), bar.Query<IUnknown>());
  EXPECT_FALSE(foo.Query<INotOffered>());
  void* out = &freed;
  EXPECT_EQ(foo->QueryInterface(INotOffered::IID, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(foo->QueryInterface(IBar::IID, nullptr), E_POINTER);
  bar = nullptr;
  foo = nullptr;
  EXPECT_TRUE(freed);
}
