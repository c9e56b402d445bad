// The UTF-8 decoder: code points, malformed bytes one at a time, lengths and cuts.
#include <gtest/gtest.h>

#include "platform/rtl/utf8.h"

TEST(Utf8, DecodesEachLengthAndTakesMalformedBytesOneAtATime) {
  struct Case {
    std::string_view text;
    bool valid;
    char32_t first;
    std::size_t advance;
  };
  const Case cases[] = {
      {"A", true, U'A', 1},
      {"Ж", true, U'Ж', 2},
      {"€", true, U'€', 3},
      {"😀", true, U'😀', 4},
      {"\xC0\x80", false, 0xC0, 1},          // an overlong form of NUL
      {"\xED\xA0\x80", false, 0xED, 1},      // a surrogate
      {"\xF4\x90\x80\x80", false, 0xF4, 1},  // past U+10FFFF
      {"\xE2\x82", false, 0xE2, 1},          // cut short
      {"\x80", false, 0x80, 1},              // a continuation byte alone
  };
  for (const Case& c : cases) {
    std::size_t i = 0;
    char32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(c.text, i, cp), c.valid) << c.text;
    EXPECT_EQ(cp, c.first) << c.text;
    EXPECT_EQ(i, c.advance) << c.text;
    EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
  }
}

TEST(Utf8, LengthsAndPrefixesCountCodePoints) {
  EXPECT_EQ(Utf8Length("Ворнель 😀"), 9u);
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8PrefixBytes("Ворнель", 3), 6u);
  EXPECT_EQ(Utf8PrefixBytes("ab", 5), 2u);
}
