// OleVariant: the type codes its constructors pick, conversions between types and from text, and their errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>

#include "platform/com/variant.h"
#include "platform/rtl/exceptions.h"

namespace {

// Runs `f` and returns the message of the exception of type E it raises.
template <class E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return "<no exception>";
}

TEST(Variant, ConstructorsPickTheCodeOfTheCppType) {
  struct Case {
    OleVariant value;
    TVarType type;
  };
  const Case cases[] = {
      {OleVariant(), varEmpty},
      {OleVariant::Null(), varNull},
      {std::int16_t{1}, varSmallint},
      {1, varInteger},
      {1.0f, varSingle},
      {1.0, varDouble},
      {Currency::FromScaled(1), varCurrency},
      {OleVariant::FromDate(1), varDate},
      {u"x", varOleStr},
      {OleVariant::FromError(E_FAIL), varError},
      {true, varBoolean},
      {std::int8_t{1}, varShortInt},
      {std::uint8_t{1}, varByte},
      {std::uint16_t{1}, varWord},
      {1u, varLongWord},
      {std::int64_t{1}, varInt64},
      {std::uint64_t{1}, varUInt64},
      {AnsiString::FromBytes("x"), varString},
      {"x", varUString},
  };
  for (const Case& c : cases) EXPECT_EQ(VarType(c.value), c.type) << VarTypeAsText(c.type);
}

TEST(Variant, IntegerConversionRoundsTiesToEven) {
  struct Case {
    OleVariant value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-2.6, -3},
      {Currency::FromScaled(15000), 2},
      {Currency::FromScaled(25000), 2},
      {true, -1},
      {false, 0},
      {OleVariant(), 0},
      {" 42 ", 42},
      {"+7", 7},
      {"2.5", 2},
      {u"-13", -13},
      {std::uint64_t{2147483647}, 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.AsInteger(), c.expected) << VarToStr(c.value);
}

TEST(Variant, ConversionFailuresNameBothTypes) {
  EXPECT_EQ(MessageOf<EVariantError>([] { OleVariant(std::int64_t{3000000000}).AsInteger(); }),
            "Overflow while converting variant of type (Int64) into type (Integer)");
  EXPECT_EQ(MessageOf<EVariantError>([] { VarAsType(-1, varByte); }),
            "Overflow while converting variant of type (Integer) into type (Byte)");
  EXPECT_EQ(MessageOf<EVariantError>([] { OleVariant::Null().AsInteger(); }),
            "Could not convert variant of type (Null) into type (Integer)");
  EXPECT_EQ(MessageOf<EVariantError>([] { OleVariant::Null().AsString(); }),
            "Could not convert variant of type (Null) into type (UnicodeString)");
  EXPECT_EQ(MessageOf<EVariantError>([] { VarArrayOf({1}).AsDouble(); }),
            "Could not convert variant of type (Array Variant) into type (Double)");
  EXPECT_EQ(MessageOf<EVariantError>([] { OleVariant(std::nan("")).AsInt64(); }),
            "Overflow while converting variant of type (Double) into type (Int64)");
  EXPECT_EQ(MessageOf<EVariantError>([] { VarAsType(-18446744073709551616.0, varInt64); }),
            "Overflow while converting variant of type (Double) into type (Int64)");
  EXPECT_EQ(MessageOf<EVariantError>([] { VarAsType(1e300, varSingle); }),
            "Overflow while converting variant of type (Double) into type (Single)");
  EXPECT_EQ(MessageOf<EVariantError>([] { VarAsType(1e300, varCurrency); }),
            "Overflow while converting variant of type (Double) into type (Currency)");
}

TEST(Variant, TextThatIsNotOfTheTypeRaisesConvertError) {
  EXPECT_EQ(MessageOf<EConvertError>([] { OleVariant("abc").AsInteger(); }),
            "'abc' is not a valid integer value");
  EXPECT_EQ(MessageOf<EConvertError>([] { OleVariant("nan").AsDouble(); }),
            "'nan' is not a valid floating point value");
  EXPECT_EQ(MessageOf<EConvertError>([] { OleVariant("1..2").AsCurrency(); }),
            "'1..2' is not a valid floating point value");
  EXPECT_EQ(MessageOf<EConvertError>([] { OleVariant(u"maybe").AsBoolean(); }),
            "'maybe' is not a valid boolean value");
  EXPECT_EQ(MessageOf<EConvertError>([] { OleVariant("2024-02-30").AsDateTime(); }),
            "'2024-02-30' is not a valid date and time");
  EXPECT_EQ(MessageOf<EConvertError>([] { OleVariant("+-1").AsInteger(); }),
            "'+-1' is not a valid integer value");
}

TEST(Variant, CurrencyReadsDecimalTextExactly) {
  struct Case {
    const char* text;
    std::int64_t scaled;
  };
  const Case cases[] = {
      {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
      {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
      {"0.00005", 0},        // tie, kept digit even
      {"0.00015", 2},        // tie, kept digit odd
      {"0.000050001", 1},    // above the tie
      {"-1.23456", -12346},
      {"12.", 120000},
      {".5", 5000},
      {"1e2", 1000000},
  };
  for (const Case& c : cases) EXPECT_EQ(OleVariant(c.text).AsCurrency().Scaled, c.scaled) << c.text;
  EXPECT_THROW(OleVariant("922337203685477.5808").AsCurrency(), EConvertError);
}

TEST(Variant, NumbersReadBackFromTheirText) {
  const OleVariant values[] = {std::int64_t{-9007199254740993}, 0.1, 1.0f / 3, 1e-300,
                               Currency::FromScaled(-123456789), std::uint64_t{18446744073709551615u}};
  for (const OleVariant& v : values) {
    const OleVariant back = VarAsType(OleVariant(v.AsString()), VarType(v));
    EXPECT_TRUE(VarSameValue(back, v)) << v.AsString() << " read back as " << back.AsString();
  }
  EXPECT_EQ(OleVariant(Currency::FromScaled(125000)).AsString(), "12.5");
  EXPECT_EQ(OleVariant(true).AsString(), "True");
}

TEST(Variant, DatesConvertToAndFromText) {
  struct Case {
    TDateTime date;
    const char* text;
  };
  const Case cases[] = {
      {0, "1899-12-30"},
      {-1.25, "1899-12-29 06:00:00"},
      {45352.5, "2024-03-01 12:00:00"},
      {2958465, "9999-12-31"},
      {-693593, "0001-01-01"},
      {36526 + 0.5 / 86400, "2000-01-01 00:00:00.500"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OleVariant::FromDate(c.date).AsString(), c.text);
    EXPECT_DOUBLE_EQ(OleVariant(c.text).AsDateTime(), c.date) << c.text;
  }
  EXPECT_DOUBLE_EQ(OleVariant("01.03.2024 12:00").AsDateTime(), 45352.5);
  EXPECT_DOUBLE_EQ(OleVariant("06:00").AsDateTime(), 0.25);
  EXPECT_DOUBLE_EQ(OleVariant("00:00:01.5").AsDateTime(), 1.5 / 86400);
  EXPECT_DOUBLE_EQ(OleVariant("2024-03-01T12:00:00").AsDateTime(), 45352.5);
  EXPECT_THROW(OleVariant::FromDate(1e10).AsString(), EVariantError);
}

TEST(Variant, TextsConvertBetweenTheThreeCodes) {
  const OleVariant wide(u"Привет");
  EXPECT_EQ(wide.AsString(), "Привет");
  const AnsiString ansi = wide.AsAnsiString();
  EXPECT_EQ(ansi.size(), 6u);  // one byte per letter in windows-1251
  EXPECT_EQ(OleVariant(ansi).AsWideString(), u"Привет");
  EXPECT_EQ(VarAsType(OleVariant("Привет"), varOleStr).AsWideString(), u"Привет");
  EXPECT_TRUE(OleVariant("True").AsBoolean());
  EXPECT_FALSE(OleVariant(" false ").AsBoolean());
  EXPECT_FALSE(OleVariant("0").AsBoolean());
  EXPECT_EQ(VarToStr(OleVariant::Null()), "");
}

TEST(Variant, ArraysHaveBoundsAndTypedElements) {
  OleVariant a = VarArrayCreate({1, 3, -1, 0}, varInteger);
  EXPECT_TRUE(VarIsArray(a));
  EXPECT_EQ(VarType(a), varArray | varInteger);
  EXPECT_EQ(VarArrayDimCount(a), 2);
  EXPECT_EQ(VarArrayLowBound(a, 1), 1);
  EXPECT_EQ(VarArrayHighBound(a, 1), 3);
  EXPECT_EQ(VarArrayLowBound(a, 2), -1);
  EXPECT_EQ(VarArrayHighBound(a, 2), 0);
  EXPECT_EQ(VarType(a.GetElement({3, 0})), varInteger);
  EXPECT_EQ(a.GetElement({3, 0}).AsInteger(), 0);
  a.PutElement({3, 0}, "7");
  EXPECT_EQ(VarType(a.GetElement({3, 0})), varInteger);
  EXPECT_EQ(a.GetElement({3, 0}).AsInteger(), 7);
  EXPECT_EQ(MessageOf<EVariantError>([&] { a.GetElement({4, 0}); }),
            "Variant or safe array index out of bounds");
  EXPECT_THROW(a.GetElement(1), EVariantError);  // one index for two dimensions
  EXPECT_THROW(VarArrayLowBound(a, 3), EVariantError);
  EXPECT_EQ(MessageOf<EVariantError>([] { VarArrayLowBound(1, 1); }), "Variant is not an array");
  EXPECT_EQ(VarArrayDimCount(1), 0);
  EXPECT_EQ(MessageOf<EVariantError>([] { VarArrayCreate({0, -2}, varVariant); }),
            "Error creating variant or safe array");
  EXPECT_THROW(VarArrayCreate({0, 1}, varNull), EVariantError);
  const OleVariant empty = VarArrayCreate({0, -1}, varVariant);
  EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
}

TEST(Variant, CopyingCopiesTheArray) {
  OleVariant a = VarArrayOf({1, "two", VarArrayOf({3.0})});
  OleVariant b = a;
  b.PutElement(0, 10);
  OleVariant inner = b.GetElement(2);
  inner.PutElement(0, 30.0);
  b.PutElement(2, inner);
  EXPECT_EQ(a.GetElement(0).AsInteger(), 1);
  EXPECT_EQ(a.GetElement(2).GetElement(0).AsDouble(), 3.0);
  EXPECT_EQ(b.GetElement(2).GetElement(0).AsDouble(), 30.0);
  EXPECT_EQ(VarType(a.GetElement(1)), varUString);
  a = b;
  EXPECT_EQ(a, b);
}

TEST(Variant, RedimKeepsTheElementsThatRemain) {
  OleVariant a = VarArrayCreate({0, 1, 0, 2}, varVariant);
  for (int r = 0; r <= 1; ++r)
    for (int c = 0; c <= 2; ++c) a.PutElement({r, c}, r * 10 + c);
  VarArrayRedim(a, 1);
  EXPECT_EQ(VarArrayHighBound(a, 2), 1);
  EXPECT_EQ(a.GetElement({1, 1}).AsInteger(), 11);
  VarArrayRedim(a, 3);
  EXPECT_EQ(a.GetElement({1, 0}).AsInteger(), 10);
  EXPECT_TRUE(VarIsEmpty(a.GetElement({1, 3})));
}

TEST(Variant, RedimOfAByteArrayKeepsItsBytesAndZeroesNewOnes) {
  OleVariant a = VarArrayCreate({0, 1, 5, 7}, varByte);
  for (int r = 0; r <= 1; ++r)
    for (int c = 5; c <= 7; ++c) a.PutElement({r, c}, r * 10 + c);
  VarArrayRedim(a, 6);
  EXPECT_EQ(VarArrayHighBound(a, 2), 6);
  EXPECT_EQ(VarArrayBytes(a).size(), 4u);
  EXPECT_EQ(a.GetElement({1, 6}).AsInteger(), 16);
  VarArrayRedim(a, 8);
  EXPECT_EQ(a.GetElement({0, 5}).AsInteger(), 5);
  EXPECT_EQ(a.GetElement({1, 6}).AsInteger(), 16);
  EXPECT_EQ(a.GetElement({1, 8}).AsInteger(), 0);
  EXPECT_THROW(a.GetElement({2, 5}), EVariantError);
}

TEST(Variant, ByteArraysExposeTheirBytes) {
  const std::uint8_t data[] = {1, 2, 250};
  OleVariant a = VarArrayFromBytes(data);
  EXPECT_EQ(VarType(a), varArray | varByte);
  EXPECT_EQ(VarArrayHighBound(a, 1), 2);
  EXPECT_EQ(a.GetElement(2).AsInteger(), 250);
  VarArrayBytes(a)[0] = 9;
  a.PutElement(1, 8.0);
  const OleVariant& ca = a;
  EXPECT_EQ(std::vector<std::uint8_t>(VarArrayBytes(ca).begin(), VarArrayBytes(ca).end()),
            (std::vector<std::uint8_t>{9, 8, 250}));
  EXPECT_THROW(a.PutElement(0, 256), EVariantError);
  EXPECT_THROW(VarArrayBytes(VarArrayOf({1})), EVariantError);
  VarArrayRedim(a, 4);
  EXPECT_EQ(VarArrayBytes(a).size(), 5u);
  const OleVariant none = VarArrayFromBytes({});
  EXPECT_EQ(VarType(none), varArray | varByte);
  EXPECT_EQ(VarArrayLowBound(none, 1), 0);
  EXPECT_EQ(VarArrayHighBound(none, 1), -1);
  EXPECT_TRUE(VarArrayBytes(none).empty());
  // Written in place, past the room first given.
  VarByteArrayWriter writer(1);
  const std::uint8_t more[] = {4, 5};
  writer.Append(more, 1);
  writer.Append(more + 1, 1);
  const OleVariant taken = writer.Finish();
  EXPECT_EQ(VarArrayHighBound(taken, 1), 1);
  EXPECT_EQ(taken.GetElement(1).AsInteger(), 5);
}

TEST(Variant, AUtf8TextIsReadWhereTheVariantHoldsIt) {
  const OleVariant text = String("Пояснения");
  const String* held = VarUStringText(text);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, "Пояснения");
  EXPECT_EQ(held, VarUStringText(text));
  String target = "x";
  for (const OleVariant& other : {OleVariant(u"wide"), OleVariant(AnsiString::FromBytes("ansi")), OleVariant(5),
                                  OleVariant::ByRef(&target), OleVariant()})
    EXPECT_EQ(VarUStringText(other), nullptr) << VarTypeAsText(other.Type());
}

TEST(Variant, ReferencesReadAndWriteTheirTarget) {
  std::int32_t number = 5;
  OleVariant ref = OleVariant::ByRef(&number);
  EXPECT_EQ(VarType(ref), varByRef | varInteger);
  EXPECT_EQ(ref.AsString(), "5");
  OleVariant copy = ref;
  copy.AssignThroughRef("12");
  EXPECT_EQ(number, 12);
  EXPECT_EQ(ref.AsInteger(), 12);
  EXPECT_THROW(ref.AssignThroughRef(1e12), EVariantError);

  OleVariant target = "old";
  OleVariant varRef = OleVariant::ByRef(&target);
  varRef.AssignThroughRef(VarArrayOf({1, 2}));
  EXPECT_EQ(VarArrayHighBound(target, 1), 1);

  TDateTime date = 0;
  OleVariant dateRef = OleVariant::ByRefDate(&date);
  dateRef.AssignThroughRef("2024-03-01 12:00");
  EXPECT_DOUBLE_EQ(date, 45352.5);
  EXPECT_EQ(VarType(dateRef.Deref()), varDate);

  OleVariant plain = 1;
  plain.AssignThroughRef("x");
  EXPECT_EQ(VarType(plain), varUString);
}

TEST(Variant, CompareOrdersByKindThenValue) {
  const auto fffd = OleVariant(u"\uFFFD");
  const auto emoji = OleVariant(u"\U0001F600");
  struct Case {
    OleVariant a, b;
    int sign;
  };
  const Case cases[] = {
      {1, 1.0, 0},
      {1, Currency::FromScaled(10000), 0},
      {2, Currency::FromScaled(15000), 1},
      {std::uint64_t{18446744073709551615u}, std::int64_t{-1}, 1},
      {std::int64_t{9007199254740993}, 9007199254740992.0, 1},
      {std::nan(""), -1e308, -1},
      {OleVariant::FromDate(1), 1, 0},
      {"a", u"a", 0},
      {"a", "B", 1},
      {fffd, emoji, -1},
      {fffd, OleVariant("\U0001F600"), -1},
      {OleVariant(), OleVariant::Null(), -1},
      {OleVariant::Null(), false, -1},
      {true, 0, -1},
      {false, true, -1},
      {1000, "1", -1},
      {"z", OleVariant::FromError(0), -1},
      {VarArrayOf({1, "a"}), VarArrayOf({1, "b"}), -1},
      {VarArrayOf({1}), VarArrayOf({1, 0}), -1},
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(VarCompare(c.a, c.b)), c.sign) << VarToStr(c.a) << " vs " << VarToStr(c.b);
    EXPECT_EQ(sign(VarCompare(c.b, c.a)), -c.sign) << VarToStr(c.b) << " vs " << VarToStr(c.a);
  }
}

TEST(Variant, VariantsKeyOrderedContainers) {
  std::map<OleVariant, int> byKey;
  byKey[OleVariant("b")] = 1;
  byKey[2] = 2;
  byKey[OleVariant::Null()] = 3;
  byKey[2.0] = 4;  // the same key as the integer 2
  ASSERT_EQ(byKey.size(), 3u);
  std::vector<int> order;
  for (const auto& [key, value] : byKey) order.push_back(value);
  EXPECT_EQ(order, (std::vector<int>{3, 4, 1}));
}

TEST(Variant, CompareCanIgnoreCase) {
  EXPECT_EQ(VarCompare("Ёлка", u"ёЛКА", true), 0);
  EXPECT_NE(VarCompare("Ёлка", u"ёЛКА"), 0);
  EXPECT_LT(VarCompare("a", "B", true), 0);
  EXPECT_TRUE(VarSameValue(VarArrayOf({"ABC"}), VarArrayOf({u"abc"}), true));
  std::int32_t number = 3;
  EXPECT_TRUE(VarSameValue(OleVariant::ByRef(&number), 3.0));
}

}  // namespace
