#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/object.h"

namespace {

// Records the order of construction hooks, through virtual calls.
class THooked : public TObject {
 public:
  explicit THooked(std::vector<String>& log) : log_(log) { log_.push_back("ctor"); }
  ~THooked() override { log_.push_back("dtor"); }
  void AfterConstruction() override { log_.push_back("after:" + Kind()); }
  void BeforeDestruction() override { log_.push_back("before:" + Kind()); }
  virtual String Kind() const { return "base"; }

 protected:
  std::vector<String>& log_;
};

class TDerivedHooked : public THooked {
 public:
  using THooked::THooked;
  String Kind() const override { return "derived"; }
};

class TFailing : public TObject {
 public:
  explicit TFailing(bool& destroyed) : destroyed_(destroyed) {}
  ~TFailing() override { destroyed_ = true; }
  void AfterConstruction() override { throw EAbort(); }

 private:
  bool& destroyed_;
};

}  // namespace

TEST(Object, HooksRunAroundTheWholeObject) {
  std::vector<String> log;
  TDerivedHooked* obj = NewObject<TDerivedHooked>(log);
  obj->Free();
  EXPECT_EQ(log, (std::vector<String>{"ctor", "after:derived", "before:derived", "dtor"}));
}

TEST(Object, FailingAfterConstructionDestroysTheObject) {
  bool destroyed = false;
  EXPECT_THROW(NewObject<TFailing>(destroyed), EAbort);
  EXPECT_TRUE(destroyed);
}

TEST(Object, ClassNameIsTheMostDerivedClassWithoutNamespaces) {
  std::vector<String> log;
  TObjectPtr<THooked> obj = MakeObject<TDerivedHooked>(log);
  EXPECT_EQ(obj->ClassName(), "TDerivedHooked");
  obj.reset();
  EXPECT_EQ(log.back(), "dtor");
}

TEST(Object, FreeAndNilIsSafeOnNil) {
  std::vector<String> log;
  THooked* obj = NewObject<THooked>(log);
  FreeAndNil(obj);
  FreeAndNil(obj);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(log.back(), "dtor");
}

TEST(Persistent, AssignWithoutSupportNamesBothClasses) {
  TObjectPtr<TPersistent> a = MakeObject<TPersistent>();
  TObjectPtr<TPersistent> b = MakeObject<TPersistent>();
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

class TFooBar : public Implements<TInterfacedObject, IFoo, IBar> {
 public:
  explicit TFooBar(bool& freed) : freed_(freed) {
    // A reference taken and dropped while constructing must not free the object.
    ComPtr<IFoo> self(this);
  }
  ~TFooBar() override { freed_ = true; }
  int Foo() override { return 1; }
  int Bar() override { return 2; }

 private:
  bool& freed_;
};

}  // namespace

TEST(InterfacedObject, CountStartsAtZeroAndTheLastReleaseFrees) {
  bool freed = false;
  TFooBar* obj = NewObject<TFooBar>(freed);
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
  ComPtr<IFoo> foo(NewObject<TFooBar>(freed));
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
