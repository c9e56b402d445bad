// Decimal text to double: exact, and read as the standard library reads it.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/decimal.h"

namespace {

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// ReadDouble must answer what std::from_chars answers: the same end, the same
// error and the same value, bit for bit.
void ExpectReadsAsFromChars(const std::string& text) {
  const char* first = text.data();
  const char* last = first + text.size();
  double ours = 42, theirs = 42;
  const std::from_chars_result a = ReadDouble(first, last, ours);
  const std::from_chars_result b = std::from_chars(first, last, theirs);
  EXPECT_EQ(a.ptr - first, b.ptr - first) << text;
  EXPECT_EQ(a.ec, b.ec) << text;
  EXPECT_EQ(Bits(ours), Bits(theirs)) << text << ": " << ours << " against " << theirs;
}

TEST(ReadDouble, ReadsTheTextsTheStandardLibraryReads) {
  const char* texts[] = {
      "0", "-0", "1", "1.", ".5", "-.5", "00012", "1.5e3", "1.5E-3", "1e", "1e+", "1e-", "1ex", "2.5x",
      "-", ".", "", "+1", "e5", "-e5", " 1",
      // Rounding: halfway cases go to even, one unit beyond a halfway case goes up.
      "9007199254740993", "9007199254740995", "9007199254740993.0000000000000000001",
      "0.1", "0.3", "2.2250738585072011e-308", "2.2250738585072014e-308",
      "1.7976931348623157e308", "1.7976931348623158e308", "4.9406564584124654e-324",
      "2.4703282292062328e-324", "2.4703282292062327e-324",
      // Out of range: too large, and not zero yet below the smallest double.
      "1e400", "-1e400", "1.8e308", "1e-400", "-1e-400", "0e999999", "0.000e-999999",
      "1e-99999999999999999999", "1e99999999999999999999",
      // Long texts, beyond the stack buffer.
      "3.14159265358979323846264338327950288419716939937510582097494459230781640628620899862803482534211706798",
      "0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001e100",
  };
  for (const char* text : texts) ExpectReadsAsFromChars(text);
}

TEST(ReadDouble, ReadsNeitherInfinitiesNorNotANumberNorHexadecimal) {
  for (const std::string text : {"inf", "-infinity", "nan", "NAN"}) {
    double v = 42;
    const auto read = ReadDouble(text.data(), text.data() + text.size(), v);
    EXPECT_EQ(read.ec, std::errc::invalid_argument) << text;
    EXPECT_EQ(v, 42) << text;
  }
  const std::string hex = "0x1p3";
  double v = 42;
  const auto read = ReadDouble(hex.data(), hex.data() + hex.size(), v);
  EXPECT_EQ(read.ptr, hex.data() + 1);
  EXPECT_EQ(v, 0);
}

TEST(ReadDouble, ReadsRandomDecimalTextsAsTheStandardLibraryDoes) {
  std::mt19937_64 random(20270104);
  const auto digits = [&](int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char('0' + random() % 10);
    return s;
  };
  for (int i = 0; i < 20000; ++i) {
    std::string text = random() % 2 ? "-" : "";
    text += digits(int(random() % 20));
    if (random() % 2) text += "." + digits(int(random() % 25));
    if (random() % 2) {
      text += random() % 2 ? "e" : "E";
      const int sign = int(random() % 3);
      if (sign) text += sign == 1 ? "-" : "+";
      text += std::to_string(random() % 420);
    }
    ExpectReadsAsFromChars(text);
  }
}

// Every finite double written as its shortest text and as 17 significant
// digits reads back as itself.
TEST(ReadDouble, DoublesRoundTripThroughTheirText) {
  std::vector<double> values = {0.0, -0.0, 1.0, 0.1, 1.0 / 3, std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(), 123456789012345678.0, 5e-324, 1e23};
  std::mt19937_64 random(7);
  while (values.size() < 50000) {
    const double v = std::bit_cast<double>(random());
    if (std::isfinite(v)) values.push_back(v);
  }
  for (const double v : values) {
    char shortest[64];
    const auto written = std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::general);
    char full[64];
    const int length = std::snprintf(full, sizeof full, "%.17g", v);
    for (const std::string& text : {std::string(shortest, written.ptr), std::string(full, std::size_t(length))}) {
      double back = 42;
      const auto read = ReadDouble(text.data(), text.data() + text.size(), back);
      ASSERT_EQ(read.ec, std::errc()) << text;
      ASSERT_EQ(read.ptr, text.data() + text.size()) << text;
      ASSERT_EQ(Bits(back), Bits(v)) << text;
    }
  }
}

}  // namespace
