// Format: its patterns, arguments and errors.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "settings_fixture.h"

namespace {

using FormatPatterns = FixedFormatSettings;

struct Case {
  const char* pattern;
  std::vector<FormatArg> args;
  const char* text;
};

}  // namespace

TEST_F(FormatPatterns, Table) {
  const std::int64_t minusOne64 = -1;
  const Case cases[] = {
      {"%s", {"abc"}, "abc"},
      {"[%s]", {String()}, "[]"},
      {"%d", {42}, "42"},
      {"%d", {-42}, "-42"},
      {"%.2d.%.2d", {3, 4}, "03.04"},
      {"%.2d", {12345}, "12345"},
      {"%.3d", {-5}, "-005"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%x", {255}, "FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {minusOne64}, "FFFFFFFFFFFFFFFF"},
      {"%.4x", {255}, "00FF"},
      {"%u", {-1}, "4294967295"},
      {"%d", {std::size_t{7}}, "7"},
      {"%5.2f", {3.14159}, " 3.14"},
      {"%f", {2.5}, "2.50"},
      {"%.0f", {2.5}, "3"},
      {"%.2f", {1.005}, "1.01"},
      {"%.2f", {-0.001}, "0.00"},
      {"%.2f", {Currency::FromScaled(12345)}, "1.23"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%g", {0.1}, "0.1"},
      {"%g", {100.0}, "100"},
      {"%g", {1e20}, "1E20"},
      {"%g", {0.000001}, "1E-6"},
      {"%.3g", {1234.5}, "1.23E3"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.0012345}, "-1.23E-003"},
      {"100%%", {}, "100%"},
      {"%1:s %0:s %s", {"a", "b"}, "b a b"},
      {"%*d|%-*.*d", {5, 42, 6, 3, 7}, "   42|007   "},
      {"%.2s|%4s|", {"абв", "аб"}, "аб|  аб|"},
      {"%S=%D", {"k", 1}, "k=1"},
      {"%s", {WideString(u"юникод")}, "юникод"},
      {"%s", {'c'}, "c"},
      {"Ворнель. Версия %s от %s", {"3.0.1.39", "05.03.2019"}, "Ворнель. Версия 3.0.1.39 от 05.03.2019"}};
  for (const Case& c : cases) EXPECT_EQ(FormatList(c.pattern, c.args), c.text) << c.pattern;
}

TEST_F(FormatPatterns, VariadicFormUsesTheSameRules) {
  EXPECT_EQ(Format("%s: %d, %.1f", String("n"), 3, 0.25), "n: 3, 0.3");
  EXPECT_EQ(Format("plain"), "plain");
}

TEST_F(FormatPatterns, MismatchesAndBadPatternsRaise) {
  const Case cases[] = {{"%d", {"x"}, ""},      {"%f", {1}, ""},    {"%s", {1.5}, ""}, {"%x", {2.5}, ""},
                        {"%q", {1}, ""},        {"abc%", {1}, ""},  {"%5", {1}, ""},   {"%-:d", {1}, ""},
                        {"%*d", {"w", 1}, ""},  {"%.", {1}, ""}};
  for (const Case& c : cases) {
    try {
      FormatList(c.pattern, c.args);
      ADD_FAILURE() << c.pattern;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Format '" + String(c.pattern) + "' invalid or incompatible with argument");
    }
  }
}

TEST_F(FormatPatterns, MissingArgumentsRaise) {
  for (const char* pattern : {"%s%d", "%s %s", "%2:s"}) {
    try {
      FormatList(pattern, std::vector<FormatArg>{"only"});
      ADD_FAILURE() << pattern;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "No argument for format '" + String(pattern) + "'");
    }
  }
}

TEST_F(FormatPatterns, SeparatorsComeFromTheSettings) {
  TFormatSettings s;
  s.DecimalSeparator = ",";
  s.ThousandSeparator = ".";
  const std::vector<FormatArg> args{1234.5, 1234.5};
  EXPECT_EQ(FormatList("%.1f %n", args, s), "1234,5 1.234,50");
  FormatSettings() = s;
  EXPECT_EQ(Format("%g", 0.5), "0,5");
}
