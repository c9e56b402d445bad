// Parameters: types that convert or clear values, types taken from values,
// look-up by name.
#include <gtest/gtest.h>

#include "platform/db/dataset.h"
#include "platform/db/params.h"

TEST(Params, ChangingTheTypeConvertsOrClearsTheValue) {
  TParams params;
  TParam* p = params.CreateParam(ftInteger, "N", ptInput);
  p->SetValue(OleVariant(42));
  p->SetDataType(ftWideString);
  EXPECT_EQ(p->Value().Type(), varOleStr);
  EXPECT_EQ(p->AsString(), "42");
  p->SetValue(OleVariant("abc"));
  p->SetDataType(ftInteger);
  EXPECT_TRUE(p->IsNull());
  p->SetValue(OleVariant(1.5));
  p->SetDataType(ftBlob);  // no conversion: the value stays as it is
  EXPECT_EQ(p->Value().Type(), varDouble);
}

TEST(Params, AValueGivesAnUntypedParameterItsType) {
  struct Case {
    OleVariant value;
    TFieldType type;
  };
  const Case cases[] = {
      {OleVariant(std::int16_t(1)), ftSmallint},    {OleVariant(1), ftInteger},
      {OleVariant(std::int64_t(1)), ftLargeint},    {OleVariant(1.0), ftFloat},
      {OleVariant(Currency{}), ftCurrency},         {OleVariant::FromDate(1), ftDateTime},
      {OleVariant(true), ftBoolean},                {OleVariant(u"w"), ftWideString},
      {OleVariant("s"), ftString},                  {VarArrayFromBytes(std::vector<std::uint8_t>{1}), ftBlob},
      {OleVariant::Null(), ftUnknown},
  };
  for (const Case& c : cases) {
    TParam p;
    p.SetValue(c.value);
    EXPECT_EQ(p.DataType(), c.type) << VarTypeAsText(c.value.Type());
  }
  TParam typed;
  typed.SetDataType(ftFloat);
  typed.SetValue(OleVariant(3));
  EXPECT_EQ(typed.DataType(), ftFloat);
  EXPECT_TRUE(typed.Bound());
}

TEST(Params, LookUpIgnoresCaseAndIndexesAreChecked) {
  TParams params;
  params.CreateParam(ftInteger, "Code", ptInput)->SetPrecision(10);
  params.CreateParam(ftString, "Name", ptOutput)->SetSize(30);
  EXPECT_EQ(params.FindParam("CODE"), params.Items(0));
  EXPECT_EQ(params.ParamByName("name")->ParamType(), ptOutput);
  EXPECT_EQ(params.FindParam("none"), nullptr);
  EXPECT_THROW(params.ParamByName("none"), EDatabaseError);
  try {
    params.Items(5);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (5)");
  }
  TParams copy;
  copy.Assign(&params);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Items(0)->Precision(), 10);
  EXPECT_EQ(copy.Items(1)->Size(), 30);
  copy.Delete(0);
  EXPECT_EQ(copy.Items(0)->Name(), "Name");
}
