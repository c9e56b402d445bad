// The framework's version and string tools.
#include <gtest/gtest.h>

#include "framework/strtools.h"
#include "framework/update_func.h"
#include "moduleinfo/qav_ModuleInfoImpl.h"
#include "platform/rtl/string_list.h"

TEST(Versions, ParseAndShortFormat) {
  struct Case {
    const char* text;
    std::uint64_t value;
    const char* shortText;
  };
  const Case cases[] = {
      {"1.2.3.4", 0x0001000200030004ull, "03.04"},
      {"1.0.12.345", 0x00010000000C0159ull, "12.345"},
      {"3.0.1.39", 0x0003000000010027ull, "01.39"},
      {"1.2", 0x0001000200000000ull, "00.00"},
      {"", 0, "00.00"},
      {"1.2.3.4.5", 0x0001000200030004ull, "03.04"},
      {"1.x.3.4", 0x0001000000030004ull, "03.04"},
      {"1.2.65537.4", 0x0001000200010004ull, "01.04"},
      {"1..3.4", 0x0001000000030004ull, "03.04"},
      {" 1.2.3.4", 0x0000000200030004ull, "03.04"},
      {"99999999999.1.1.1", 0x0000000100010001ull, "01.01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseVersion(c.text), c.value) << c.text;
    EXPECT_EQ(FormatShortVersion(ParseVersion(c.text)), c.shortText) << c.text;
  }
}

TEST(Versions, ShortVersionTextNeedsFourParts) {
  EXPECT_EQ(ShortVersionText(u"3.0.1.39"), u"1.39");
  EXPECT_EQ(ShortVersionText(u"3.0.1"), u"3.0.1");
  EXPECT_EQ(ShortVersionText(u"1.2.3.4.5"), u"1.2.3.4.5");
}

TEST(StringTools, NormalizeFolder) {
  EXPECT_EQ(NormalizeFolder("/a/b/", false), "/a/b");
  EXPECT_EQ(NormalizeFolder("/a/b", true), "/a/b/");
  EXPECT_EQ(NormalizeFolder("/a/b/", true), "/a/b/");
  EXPECT_EQ(NormalizeFolder("/a/b", false), "/a/b");
  EXPECT_EQ(NormalizeFolder("", true), "");
  EXPECT_EQ(NormalizeFolder("", false), "");
}

TEST(StringTools, ListMembershipAndJoining) {
  const std::vector<String> items = {"Да", "Нет", ""};
  EXPECT_TRUE(TextInList("Да", items));
  EXPECT_FALSE(TextInList("да", items));
  EXPECT_TRUE(TextInListCI("да", items));
  EXPECT_FALSE(TextInListCI("Может", items));
  EXPECT_EQ(JoinNonEmpty(";", {"a", "", "b"}), "a;b");
  EXPECT_EQ(JoinNonEmpty(";", {"", "", ""}), "");
  EXPECT_EQ(JoinNonEmpty(", ", {"", "a", ""}), "a");
}

TEST(StringTools, SplitTextPieces) {
  struct Case {
    const char* text;
    std::vector<String> pieces;
  };
  const Case cases[] = {
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a"}},
      {",a", {"", "a"}},
      {"", {}},
      {" a \t, b\r\n", {"a", "b"}},
      {",", {""}},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.Add("old");
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    SplitText(c.text, ',', list);
    ASSERT_EQ(list.Count(), static_cast<int>(c.pieces.size())) << c.text;
    for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list.Strings(i), c.pieces[i]) << c.text;
    EXPECT_EQ(changes, 1) << "one update bracket for " << c.text;
  }
}
