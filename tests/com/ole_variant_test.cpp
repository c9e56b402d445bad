// OleVariant and OLE's VARIANT: the code each value crosses as, round trips, arrays as SAFEARRAYs, ownership.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/com/ole_variant.h"
#include "platform/rtl/exceptions.h"

namespace {

// An object that counts its references, to see that a crossing takes and
// gives back exactly one.
struct Counted : IUnknown {
  std::atomic<ULONG> refs{1};
  HRESULT QueryInterface(const GUID& iid, void** obj) override {
    if (iid != IUnknown::IID) return *obj = nullptr, E_NOINTERFACE;
    *obj = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
};

// Checks that texts and arrays made inside `body` are all freed.
template <class F>
void Balanced(F&& body) {
  const LONGLONG texts = QavOleAutLiveCount(QAV_LIVE_BSTR);
  const LONGLONG arrays = QavOleAutLiveCount(QAV_LIVE_SAFEARRAY);
  body();
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_BSTR), texts);
  EXPECT_EQ(QavOleAutLiveCount(QAV_LIVE_SAFEARRAY), arrays);
}

TEST(OleVariant, EveryCodeCrossesAsItsOleCodeAndComesBackTheSame) {
  struct Case {
    OleVariant value;
    VARTYPE vt;
    TVarType back;
  };
  const Case cases[] = {
      {OleVariant(), VT_EMPTY, varEmpty},
      {OleVariant::Null(), VT_NULL, varNull},
      {std::int16_t{-2}, VT_I2, varSmallint},
      {-70000, VT_I4, varInteger},
      {1.5f, VT_R4, varSingle},
      {2.25, VT_R8, varDouble},
      {Currency::FromScaled(-12345), VT_CY, varCurrency},
      {OleVariant::FromDate(45000.5), VT_DATE, varDate},
      {u"Пояснения", VT_BSTR, varOleStr},
      {u"", VT_BSTR, varOleStr},
      {OleVariant::FromError(E_FAIL), VT_ERROR, varError},
      {true, VT_BOOL, varBoolean},
      {false, VT_BOOL, varBoolean},
      {std::int8_t{-3}, VT_I1, varShortInt},
      {std::uint8_t{200}, VT_UI1, varByte},
      {std::uint16_t{60000}, VT_UI2, varWord},
      {std::uint32_t{4000000000u}, VT_UI4, varLongWord},
      {std::int64_t{-5000000000}, VT_I8, varInt64},
      {std::uint64_t{18000000000000000000u}, VT_UI8, varUInt64},
      // The platform's own texts cross as BSTR.
      {String("Товары"), VT_BSTR, varOleStr},
      {AnsiString::FromBytes("abc"), VT_BSTR, varOleStr},
  };
  Balanced([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(VarTypeAsText(c.value.Type()));
      OwnedVariant crossed(c.value);
      EXPECT_EQ(crossed.get().vt, c.vt);
      const OleVariant back = crossed.Value();
      EXPECT_EQ(back.Type(), c.back);
      if (c.back == varError) {
        EXPECT_EQ(back.AsError(), E_FAIL);
      } else if (!c.value.IsNull()) {
        EXPECT_TRUE(VarSameValue(back, c.value));
      }
    }
  });
}

TEST(OleVariant, ValuesLieInTheirOleFields) {
  Balanced([] {
    EXPECT_EQ(OwnedVariant(OleVariant(true)).get().boolVal, VARIANT_TRUE);
    EXPECT_EQ(OwnedVariant(OleVariant(std::int16_t{-2})).get().iVal, -2);
    EXPECT_EQ(OwnedVariant(OleVariant(Currency::FromScaled(7))).get().cyVal.int64, 7);
    OwnedVariant text(OleVariant(String("ab")));
    ASSERT_EQ(SysStringLen(text.get().bstrVal), 2u);
    EXPECT_EQ(text.get().bstrVal[0], u'a');
    EXPECT_EQ(OwnedVariant(OleVariant(u"")).get().bstrVal, nullptr);
  });
}

TEST(OleVariant, AnyNonZeroBooleanReadsAsTrue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BOOL;
  v.boolVal = 1;
  EXPECT_TRUE(FromVARIANT(v).AsBoolean());
}

TEST(OleVariant, InterfacesCrossWithOneReferenceOfTheirOwn) {
  Counted object;
  {
    OwnedVariant crossed{OleVariant(static_cast<IUnknown*>(&object))};
    EXPECT_EQ(crossed.get().vt, VT_UNKNOWN);
    EXPECT_EQ(crossed.get().punkVal, &object);
    EXPECT_EQ(object.refs.load(), 2u);
    {
      const OleVariant back = crossed.Value();
      EXPECT_EQ(back.AsUnknown().get(), &object);
      EXPECT_EQ(object.refs.load(), 3u);
    }
  }
  EXPECT_EQ(object.refs.load(), 1u);
}

TEST(OleVariant, ByteArraysCrossAsOneDimensionalByteSafeArrays) {
  Balanced([] {
    const std::uint8_t bytes[] = {1, 2, 3, 250};
    OwnedVariant crossed(VarArrayFromBytes(bytes));
    ASSERT_EQ(crossed.get().vt, VT_ARRAY | VT_UI1);
    SAFEARRAY* a = crossed.get().parray;
    ASSERT_EQ(SafeArrayGetDim(a), 1u);
    EXPECT_EQ(a->rgsabound[0].cElements, 4u);
    EXPECT_EQ(a->rgsabound[0].lLbound, 0);
    EXPECT_EQ(static_cast<const std::uint8_t*>(a->pvData)[3], 250);
    const OleVariant back = crossed.Value();
    EXPECT_EQ(back.Type(), varArray | varByte);
    const auto view = VarArrayBytes(back);
    EXPECT_EQ(std::vector<std::uint8_t>(view.begin(), view.end()), std::vector<std::uint8_t>(bytes, bytes + 4));
    EXPECT_EQ(VarArrayBytes(OwnedVariant(VarArrayFromBytes({})).Value()).size(), 0u);
  });
}

// The SAFEARRAY a byte array variant holds, seen through its bytes.
const void* HeldBytes(const OleVariant& v) { return VarArrayBytes(v).data(); }

TEST(OleVariant, AByteArrayHandedOverIsTheVerySafeArrayBothWays) {
  Balanced([] {
    const std::uint8_t bytes[] = {7, 8, 9};
    OleVariant packet = VarArrayFromBytes(bytes);
    const void* held = HeldBytes(packet);
    VARIANT out = ToVARIANT(std::move(packet));
    EXPECT_TRUE(packet.IsEmpty());
    ASSERT_EQ(out.vt, VT_ARRAY | VT_UI1);
    SAFEARRAY* array = out.parray;
    EXPECT_EQ(array->pvData, held);
    const OleVariant taken = OwnedVariant::Take(out);
    EXPECT_EQ(HeldBytes(taken), array->pvData);
    EXPECT_EQ(std::vector<std::uint8_t>(VarArrayBytes(taken).begin(), VarArrayBytes(taken).end()),
              std::vector<std::uint8_t>(bytes, bytes + 3));

    OleVariant again = taken;
    VARIANT outAgain = ToVARIANT(std::move(again));
    SAFEARRAY* second = outAgain.parray;
    OleVariant adopted = FromVARIANT(std::move(outAgain));
    EXPECT_EQ(outAgain.vt, VT_EMPTY);
    EXPECT_EQ(HeldBytes(adopted), second->pvData);
    OwnedVariant owner(std::move(adopted));
    EXPECT_TRUE(adopted.IsEmpty());
    EXPECT_EQ(owner.get().parray, second);
  });
}

TEST(OleVariant, CopyingAByteArrayCopiesItsSafeArray) {
  Balanced([] {
    const std::uint8_t bytes[] = {1, 2, 3};
    const OleVariant original = VarArrayFromBytes(bytes);
    OleVariant copy = original;
    EXPECT_NE(HeldBytes(copy), HeldBytes(original));
    VarArrayBytes(copy)[0] = 5;
    EXPECT_EQ(VarArrayBytes(original)[0], 1);
    OwnedVariant lent(original);
    EXPECT_NE(lent.get().parray->pvData, HeldBytes(original));
    EXPECT_NE(HeldBytes(lent.Value()), lent.get().parray->pvData);
    EXPECT_NE(HeldBytes(FromVARIANT(lent.get())), lent.get().parray->pvData);
  });
}

TEST(OleVariant, AnArrayTheOwnerMayNotFreeIsCopiedNotAdopted) {
  Balanced([] {
    struct Case {
      const char* what;
      USHORT features;
      bool locked;
    };
    const Case cases[] = {
        {"locked", 0, true}, {"fixed in size", FADF_FIXEDSIZE, false}, {"static", FADF_STATIC, false}};
    for (const Case& c : cases) {
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 2);
      ASSERT_NE(array, nullptr);
      static_cast<std::uint8_t*>(array->pvData)[1] = 42;
      const void* data = array->pvData;
      array->fFeatures |= c.features;
      if (c.locked) {
        ASSERT_EQ(SafeArrayLock(array), S_OK);
      }
      VARIANT given;
      VariantInit(&given);
      given.vt = VT_ARRAY | VT_UI1;
      given.parray = array;
      const OleVariant held = FromVARIANT(std::move(given));
      EXPECT_EQ(given.vt, VT_EMPTY) << c.what;
      EXPECT_NE(HeldBytes(held), data) << c.what;
      EXPECT_EQ(held.GetElement(1).AsInteger(), 42) << c.what;
      // The locked one survived its owner's clearing, which refused it.
      if (c.locked) {
        ASSERT_EQ(SafeArrayUnlock(array), S_OK);
        EXPECT_EQ(SafeArrayDestroy(array), S_OK);
      }
    }
  });
}

TEST(OleVariant, AByteArrayOfOtherBoundsCrossesAsItIs) {
  Balanced([] {
    OleVariant grid = VarArrayCreate({1, 2, -1, 0}, varByte);
    grid.PutElement({2, -1}, 3);
    grid.PutElement({1, 0}, 4);
    OwnedVariant crossed(grid);
    ASSERT_EQ(crossed.get().vt, VT_ARRAY | VT_UI1);
    ASSERT_EQ(SafeArrayGetDim(crossed.get().parray), 2u);
    // OLE's order: the first index varies fastest.
    const auto* data = static_cast<const std::uint8_t*>(crossed.get().parray->pvData);
    EXPECT_EQ(data[1], 3);
    EXPECT_EQ(data[2], 4);
    const OleVariant back = OwnedVariant::Take(crossed.Detach());
    EXPECT_EQ(VarArrayLowBound(back, 2), -1);
    EXPECT_EQ(back.GetElement({1, 0}).AsInteger(), 4);
    EXPECT_TRUE(VarSameValue(back, grid));
  });
}

TEST(OleVariant, MultiDimensionalArraysKeepBoundsAndElementPlaces) {
  Balanced([] {
    OleVariant grid = VarArrayCreate({1, 2, -1, 1}, varInteger);
    for (std::int32_t i = 1; i <= 2; ++i)
      for (std::int32_t j = -1; j <= 1; ++j) grid.PutElement({i, j}, i * 10 + j);
    OwnedVariant crossed(grid);
    ASSERT_EQ(crossed.get().vt, VT_ARRAY | VT_I4);
    LONG at[] = {2, -1};
    LONG element = 0;
    ASSERT_EQ(SafeArrayGetElement(crossed.get().parray, at, &element), S_OK);
    EXPECT_EQ(element, 19);
    const OleVariant back = crossed.Value();
    ASSERT_EQ(VarArrayDimCount(back), 2);
    EXPECT_EQ(VarArrayLowBound(back, 2), -1);
    EXPECT_EQ(VarArrayHighBound(back, 2), 1);
    EXPECT_TRUE(VarSameValue(back, grid));
  });
}

TEST(OleVariant, VariantAndTextArraysOwnTheirElements) {
  Balanced([] {
    const OleVariant values =
        VarArrayOf({OleVariant(u"first"), OleVariant(String("второй")), OleVariant(3), VarArrayOf({OleVariant(4)})});
    OwnedVariant crossed(values);
    ASSERT_EQ(crossed.get().vt, VT_ARRAY | VT_VARIANT);
    OwnedVariant copy = crossed;
    const OleVariant back = copy.Value();
    ASSERT_EQ(back.Type(), varArray | varVariant);
    EXPECT_EQ(back.GetElement(1).Type(), varOleStr);
    EXPECT_EQ(back.GetElement(1).AsString(), "второй");
    EXPECT_EQ(back.GetElement(3).GetElement(0).AsInteger(), 4);

    OleVariant texts = VarArrayCreate({0, 1}, varUString);
    texts.PutElement(1, String("x"));
    OwnedVariant textArray(texts);
    VARTYPE vt = 0;
    ASSERT_EQ(SafeArrayGetVartype(textArray.get().parray, &vt), S_OK);
    EXPECT_EQ(vt, VT_BSTR);
    EXPECT_EQ(textArray.Value().GetElement(1).AsString(), "x");
  });
}

TEST(OleVariant, AReferenceCrossesAsItsValueAndOneIsReadThrough) {
  Balanced([] {
    WideString target = u"held";
    OwnedVariant crossed(OleVariant::ByRef(&target));
    EXPECT_EQ(crossed.get().vt, VT_BSTR);
    EXPECT_EQ(crossed.Value().AsWideString(), u"held");

    LONG number = 42;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &number;
    EXPECT_EQ(FromVARIANT(ref).AsInteger(), 42);
    VARIANT machine;
    VariantInit(&machine);
    machine.vt = VT_UINT;
    machine.uintVal = 7;
    EXPECT_EQ(FromVARIANT(machine).Type(), varLongWord);
  });
}

TEST(OleVariant, CodesThePlatformDoesNotHoldRaise) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DECIMAL;
  EXPECT_THROW(FromVARIANT(v), EVariantError);
  v.vt = VT_VARIANT;
  EXPECT_THROW(FromVARIANT(v), EVariantError);
}

TEST(OleVariant, TheOwnerClearsAndHandsOver) {
  Balanced([] {
    OwnedVariant owner(OleVariant(u"text"));
    VARIANT given = owner.Detach();
    EXPECT_EQ(owner.get().vt, VT_EMPTY);
    EXPECT_EQ(OwnedVariant::Take(given).AsWideString(), u"text");
    OwnedVariant out(OleVariant(u"old"));
    *out.put() = ToVARIANT(OleVariant(u"new"));
    EXPECT_EQ(out.Value().AsWideString(), u"new");
  });
}

}  // namespace
