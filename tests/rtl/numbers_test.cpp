// Numbers as text and text as numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/numbers.h"
#include "settings_fixture.h"

namespace {

using Numbers = FixedFormatSettings;

TFormatSettings Continental() {
  TFormatSettings s;
  s.DecimalSeparator = ",";
  s.ThousandSeparator = "\u00A0";
  return s;
}

Currency Money(std::int64_t scaled) { return Currency::FromScaled(scaled); }

}  // namespace

TEST_F(Numbers, IntegersToText) {
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(IntToHex(0xABCDEF12u, 2), "ABCDEF12");
}

TEST_F(Numbers, TextToInt) {
  const struct {
    const char* text;
    int value;
  } good[] = {{"42", 42},   {"  42", 42},   {"-42", -42},      {"+7", 7},           {"$FF", 255},
              {"0x10", 16}, {"$FFFFFFFF", -1}, {"-$10", -16}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}};
  for (const auto& c : good) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
  for (const char* bad : {"", " ", "42 ", "4 2", "2147483648", "-2147483649", "abc", "$", "0x", "1.5", "--1", "+-1",
                          "$-1", "$100000000", "١"}) {
    try {
      StrToInt(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + String(bad) + "' is not a valid integer value");
    }
  }
  EXPECT_EQ(StrToIntDef("x", 5), 5);
}

TEST_F(Numbers, TextToInt64) {
  EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(StrToInt64("$FFFFFFFF"), 0xFFFFFFFF);
  EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
  EXPECT_EQ(StrToInt64Def("", -1), -1);
}

TEST_F(Numbers, FloatToStrShowsFifteenDigits) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0, "0"},
               {-0.0, "0"},
               {1.5, "1.5"},
               {-0.25, "-0.25"},
               {0.1, "0.1"},
               {1.0 / 3, "0.333333333333333"},
               {2.0 / 3, "0.666666666666667"},
               {1e14, "100000000000000"},
               {1e15, "1E15"},
               {123456789012345678.0, "1.23456789012346E17"},
               {1e-5, "0.00001"},
               {1.5e-7, "1.5E-7"},
               {-2.5e-300, "-2.5E-300"},
               {999999999999999.9, "1E15"},
               {std::numeric_limits<double>::quiet_NaN(), "NAN"},
               {-std::numeric_limits<double>::infinity(), "-INF"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value), c.text) << c.text;
  EXPECT_EQ(FloatToStr(1.5, Continental()), "1,5");
}

TEST_F(Numbers, TextToFloat) {
  const struct {
    const char* text;
    double value;
  } good[] = {{"1.5", 1.5}, {" -2.5e3 ", -2500}, {".5", 0.5}, {"5.", 5}, {"1E-2", 0.01}, {"+3", 3}, {"1e-999", 0}};
  for (const auto& c : good) EXPECT_EQ(StrToFloat(c.text), c.value) << c.text;
  for (const char* bad : {"", " ", "1,5", "1.2.3", "e5", "1e", "1e+", "abc", "1.5x", "inf", "1e999", "- 1", "."}) {
    double v = 7;
    EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
    EXPECT_EQ(v, 7);
  }
  try {
    StrToFloat("1,5");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'1,5' is not a valid floating point value");
  }
  EXPECT_EQ(StrToFloat("1,5", Continental()), 1.5);
  EXPECT_THROW(StrToFloat("1.5", Continental()), EConvertError);
}

TEST_F(Numbers, FloatTextRoundTripsToFifteenDigits) {
  for (double v : {0.1, 1.0 / 3, 1e300, -123.456, 6.02214076e23, 5e-324}) {
    const double back = StrToFloat(FloatToStr(v));
    EXPECT_LE(std::fabs(back - v), std::fabs(v) * 1e-14) << v;
  }
}

TEST_F(Numbers, FormatFloatPatterns) {
  const struct {
    const char* format;
    double value;
    const char* text;
  } cases[] = {{"#,##0.00", 1234.5, "1,234.50"},
               {"#,##0.00", 0, "0.00"},
               {"#,##0.00", -1234567.891, "-1,234,567.89"},
               {"#,##0", 999.5, "1,000"},
               {"0.00", 1.005, "1.01"},
               {"0.00", -0.001, "0.00"},
               {"#.##", 0.5, ".5"},
               {"#.##", 5, "5"},
               {"0.0#", 1.234, "1.23"},
               {"0.0#", 1.2, "1.2"},
               {"000", 7, "007"},
               {"#", 1234, "1234"},
               {"0", 2.5, "3"},
               {"00-00", 1234, "12-34"},
               {"0.00;(0.00)", -1.5, "(1.50)"},
               {"0.00;(0.00);zero", 0, "zero"},
               {"0.00;;\"nil\"", 0.001, "nil"},
               {"0.00E+00", 12345, "1.23E+04"},
               {"0.00E-00", 0.00012345, "1.23E-04"},
               {"0.0E-0", 12345, "1.2E4"},
               {"\"$\"#,##0", 1234, "$1,234"},
               {"0 'kg'", 5, "5 kg"},
               {"", 0.25, "0.25"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.format, c.value), c.text) << c.format << " " << c.value;
  EXPECT_EQ(FormatFloat("#,##0.00", 1234567.5, Continental()), "1\u00A0234\u00A0567,50");
}

TEST_F(Numbers, CurrencyToTextAndBack) {
  const struct {
    std::int64_t scaled;
    const char* text;
  } cases[] = {{15000, "1.5"},
               {1000000, "100"},
               {-1, "-0.0001"},
               {0, "0"},
               {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
               {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CurrToStr(Money(c.scaled)), c.text);
    EXPECT_EQ(StrToCurr(c.text), Money(c.scaled)) << c.text;
  }
  EXPECT_EQ(CurrToStr(Money(15000), Continental()), "1,5");
  EXPECT_EQ(FormatCurr("#,##0.00", Money(12345678901)), "1,234,567.89");
}

TEST_F(Numbers, TextToCurrencyRoundsHalfAwayFromZero) {
  const struct {
    const char* text;
    std::int64_t scaled;
  } cases[] = {{"1.23455", 12346}, {"-1.23455", -12346}, {"1.23454", 12345}, {"1e3", 10000000}, {"0.00004", 0}};
  for (const auto& c : cases) EXPECT_EQ(StrToCurr(c.text), Money(c.scaled)) << c.text;
  for (const char* bad : {"922337203685477.5808", "-922337203685477.58085", "1e20", "abc", ""}) {
    try {
      StrToCurr(bad);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + String(bad) + "' is not a valid floating point value");
    }
  }
}
