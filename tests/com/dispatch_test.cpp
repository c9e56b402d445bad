// Dispatch objects: members found by name, arguments in order, property puts, and calls that do not fit.
#include <gtest/gtest.h>

#include <functional>

#include "platform/com/bstr.h"
#include "platform/com/dispatch_object.h"
#include "platform/rtl/exceptions.h"

namespace {

// A dual interface: early-bound operations after those of IDispatch.
struct ICalculator : IDispatch {
  static constexpr GUID IID = GUID::Literal("{C3D1E5F7-2B4A-4C6E-8A0B-1D3F5E7A9C20}");
  virtual std::int32_t Add(std::int32_t a, std::int32_t b) = 0;
};

constexpr DISPID kConcat = 1;
constexpr DISPID kName = 2;
constexpr DISPID kFail = 3;
constexpr DISPID kSwap = 4;
constexpr DISPID kAdd = 5;

class Calculator : public DispatchObject<TInterfacedObject, ICalculator> {
 public:
  static inline std::function<void()> failure;

  Calculator() {
    AddMember(kConcat, u"Concat", DISPATCH_METHOD, 2,
              [](std::span<OleVariant> a) { return OleVariant(a[0].AsString() + a[1].AsString()); });
    AddMember(kName, u"Name", DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT, DispatchTable::kAnyCount,
              [this](std::span<OleVariant> a) {
                if (!a.empty()) name_ = a.back().AsWideString();
                return OleVariant(name_);
              });
    AddMember(kFail, u"Fail", DISPATCH_METHOD, 0, [](std::span<OleVariant>) -> OleVariant {
      failure();
      return {};
    });
    AddMember(kSwap, u"Swap", DISPATCH_METHOD, 2, [](std::span<OleVariant> a) {
      const OleVariant first = a[0].Deref();
      a[0].AssignThroughRef(a[1].Deref());
      a[1].AssignThroughRef(first);
      return OleVariant();
    });
    AddMember(kAdd, u"Add", DISPATCH_METHOD, 2,
              [this](std::span<OleVariant> a) { return OleVariant(Add(a[0].AsInteger(), a[1].AsInteger())); });
  }

  std::int32_t Add(std::int32_t a, std::int32_t b) override { return a + b; }

 private:
  WideString name_;
};

class DispatchTest : public ::testing::Test {
 protected:
  ComPtr<ICalculator> calculator{NewObject<Calculator>()};
  IDispatch* disp() { return calculator.get(); }
};

TEST_F(DispatchTest, ArgumentsArriveInTheirNaturalOrder) {
  EXPECT_EQ(DispatchInvoke(disp(), kConcat, DISPATCH_METHOD, {"left", "right"}).AsString(), "leftright");
  EXPECT_EQ(DispatchInvoke(disp(), kAdd, DISPATCH_METHOD, {2, "3"}).AsInteger(), calculator->Add(2, 3));
}

TEST_F(DispatchTest, MembersAreFoundByNameIgnoringCase) {
  EXPECT_EQ(GetDispatchID(disp(), u"CONCAT"), kConcat);
  EXPECT_EQ(DispatchInvokeByName(disp(), u"add", DISPATCH_METHOD, {40, 2}).AsInteger(), 42);
  try {
    GetDispatchID(disp(), u"Nothing");
    ADD_FAILURE();
  } catch (const EOleSysError& e) {
    EXPECT_EQ(e.ErrorCode(), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(e.Message(), "Unknown name");
  }
  WideString name = u"Name", nothing = u"Nothing";
  OLECHAR* names[] = {name.data(), nothing.data()};
  DISPID ids[2] = {};
  EXPECT_EQ(disp()->GetIDsOfNames(GUID{}, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], kName);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST_F(DispatchTest, PropertyPutPassesTheValueLast) {
  DispatchInvoke(disp(), kName, DISPATCH_PROPERTYPUT, {u"Калькулятор"});
  EXPECT_EQ(DispatchInvoke(disp(), kName, DISPATCH_PROPERTYGET).AsString(), "Калькулятор");
}

TEST_F(DispatchTest, ReferenceArgumentsAreWrittenThrough) {
  OleVariant first = 1;
  OleVariant second = "two";
  DispatchInvoke(disp(), kSwap, DISPATCH_METHOD, {OleVariant::ByRef(&first), OleVariant::ByRef(&second)});
  EXPECT_EQ(first.AsString(), "two");
  EXPECT_EQ(second.AsInteger(), 1);
}

// What a call through the C argument block leaves in the caller's storage:
// by-reference arguments point at values of C types, which the member's
// writes reach converted to their types, the old texts freed.
TEST_F(DispatchTest, ReferenceArgumentsWrittenByAMemberReachTheCallersStorage) {
  const LONGLONG textsBefore = QavOleAutLiveCount(QAV_LIVE_BSTR);
  std::int32_t number = 5;
  BSTR text = SysAllocString(u"7");
  double real = 2.5;
  VARIANT variant;
  VariantInit(&variant);
  variant.vt = VT_I4;
  variant.lVal = 3;
  struct Case {
    const char* what;
    VARIANT first, second;  // natural order
  };
  auto ref = [](VARTYPE vt, void* target) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BYREF | vt;
    v.byref = target;
    return v;
  };
  const Case cases[] = {
      {"a number and a text", ref(VT_I4, &number), ref(VT_BSTR, &text)},
      {"a double and a variant", ref(VT_R8, &real), ref(VT_VARIANT, &variant)},
  };
  for (const Case& c : cases) {
    VARIANT block[] = {c.second, c.first};  // last first
    DISPPARAMS params{block, nullptr, 2, 0};
    VARIANT result;
    EXPECT_EQ(disp()->Invoke(kSwap, GUID{}, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK) << c.what;
    EXPECT_EQ(result.vt, VT_EMPTY) << c.what;
  }
  EXPECT_EQ(number, 7);
  EXPECT_EQ(BStr::Wide(text), u"5");
  EXPECT_EQ(real, 3.0);
  EXPECT_EQ(variant.vt, VT_R8);
  EXPECT_EQ(variant.dblVal, 2.5);
  SysFreeString(text);
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), textsBefore);  // the member freed the text it replaced
}

// A failing member's texts come back in the EXCEPINFO as new BSTRs, which
// the caller frees: after either way of calling, no text is left alive.
TEST_F(DispatchTest, AFailingMembersTextsComeBackInTheExcepInfoForTheCallerToFree) {
  Calculator::failure = [] { throw EOleException("inner", DISP_E_OVERFLOW, "Inner.Server", "inner.hlp", 5); };
  const LONGLONG textsBefore = QavOleAutLiveCount(QAV_LIVE_BSTR);
  {
    DISPPARAMS none{};
    ExcepInfo excep;
    EXPECT_EQ(disp()->Invoke(kFail, GUID{}, 0, DISPATCH_METHOD, &none, nullptr, excep.put(), nullptr),
              DISP_E_EXCEPTION);
    const EXCEPINFO& e = excep.get();
    EXPECT_EQ(BStr::Wide(e.bstrDescription), u"inner");
    EXPECT_EQ(BStr::Wide(e.bstrSource), u"Inner.Server");
    EXPECT_EQ(BStr::Wide(e.bstrHelpFile), u"inner.hlp");
    EXPECT_EQ(e.dwHelpContext, 5u);
    EXPECT_EQ(e.scode, DISP_E_OVERFLOW);
    EXPECT_EQ(e.wCode, 0);
    EXPECT_EQ(e.pfnDeferredFillIn, nullptr);
    EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), textsBefore + 3);
  }
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), textsBefore);
  // Without an EXCEPINFO the member keeps no text either.
  DISPPARAMS none{};
  EXPECT_EQ(disp()->Invoke(kFail, GUID{}, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_EXCEPTION);
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), textsBefore);
  EXPECT_THROW(DispatchInvoke(disp(), kFail, DISPATCH_METHOD), EOleException);
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), textsBefore);
}

TEST_F(DispatchTest, CallsThatDoNotFitFailWithTheirCode) {
  struct Case {
    DISPID id;
    std::uint16_t flags;
    std::vector<OleVariant> args;
    HRESULT code;
  };
  const Case cases[] = {
      {99, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
      {kConcat, DISPATCH_PROPERTYGET, {"a", "b"}, DISP_E_MEMBERNOTFOUND},
      {kConcat, DISPATCH_METHOD, {"a"}, DISP_E_BADPARAMCOUNT},
      {kConcat, DISPATCH_PROPERTYPUT, {"a", "b"}, DISP_E_MEMBERNOTFOUND},
  };
  for (const Case& c : cases) {
    try {
      DispatchInvoke(disp(), c.id, c.flags, c.args);
      ADD_FAILURE() << c.id;
    } catch (const EOleSysError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.id;
    }
  }
}

TEST_F(DispatchTest, NamedArgumentsOtherThanThePutValueAreRefused) {
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 1;
  DISPID named = 7;
  DISPPARAMS params{&arg, &named, 1, 1};
  EXPECT_EQ(disp()->Invoke(kName, GUID{}, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(DispatchTest, FailingMembersRaiseOleExceptionsWithTheirMessage) {
  struct Case {
    std::function<void()> raise;
    HRESULT code;
    const char* message;
  };
  const Case cases[] = {
      {[] { throw EOleSysError("denied", E_ACCESSDENIED); }, E_ACCESSDENIED, "denied"},
      {[] { throw Exception("Нет таблицы"); }, E_UNEXPECTED, "Нет таблицы"},
      {[] { throw EOleException("inner", DISP_E_OVERFLOW, "Inner.Server", "inner.hlp", 5); }, DISP_E_OVERFLOW,
       "inner"},
  };
  for (const Case& c : cases) {
    Calculator::failure = c.raise;
    try {
      DispatchInvoke(disp(), kFail, DISPATCH_METHOD);
      ADD_FAILURE() << c.message;
    } catch (const EOleException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

TEST_F(DispatchTest, TheDualInterfaceAnswersForIDispatch) {
  ComPtr<IDispatch> plain = calculator.Query<IDispatch>();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain.get(), static_cast<IDispatch*>(calculator.get()));
  std::uint32_t count = 1;
  EXPECT_EQ(plain->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(DispatchTest, VariantsHoldCountedReferences) {
  auto* object = dynamic_cast<Calculator*>(calculator.get());
  const ULONG before = object->RefCount();
  {
    OleVariant held{ComPtr<IDispatch>(disp())};
    OleVariant copy = held;
    EXPECT_EQ(object->RefCount(), before + 2);
    OleVariant asUnknown = calculator.Query<IUnknown>();
    EXPECT_EQ(VarType(asUnknown), varUnknown);
    EXPECT_EQ(asUnknown.AsDispatch().get(), disp());
    EXPECT_TRUE(VarSameValue(asUnknown, held));  // the same object through two interfaces
  }
  EXPECT_EQ(object->RefCount(), before);
  const OleVariant noDispatch = ComPtr<IUnknown>(NewObject<TInterfacedObject>());
  try {
    noDispatch.AsDispatch();
    ADD_FAILURE();
  } catch (const EVariantError& e) {
    EXPECT_EQ(e.Message(), "Could not convert variant of type (Unknown) into type (Dispatch)");
  }
}

}  // namespace
