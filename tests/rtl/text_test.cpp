// Text conversions, case folding, collation and trimming.
#include <gtest/gtest.h>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/text.h"

TEST(Text, Utf8AndUtf16RoundTrip) {
  const String text = "Ворнель: живые лошади, ослы — 0101 😀";
  const WideString wide = Utf8ToWide(text);
  ASSERT_GE(wide.size(), 2u);  // the emoji ends the text as a surrogate pair
  EXPECT_EQ(wide[wide.size() - 2], 0xD83D);
  EXPECT_EQ(wide.back(), 0xDE00);
  EXPECT_EQ(wide[0], u'В');
  EXPECT_EQ(WideToUtf8(wide), text);
  EXPECT_EQ(Utf8ToWide(""), u"");
}

TEST(Text, AnsiIsWindows1251ByDefault) {
  const AnsiString ansi = Utf8ToAnsi("Ворнель");
  EXPECT_EQ(ansi.Bytes(), "\xC2\xEE\xF0\xED\xE5\xEB\xFC");
  EXPECT_EQ(AnsiToUtf8(ansi), "Ворнель");
  // A character the code page lacks becomes a question mark.
  EXPECT_EQ(Utf8ToAnsi("a😀b").Bytes(), "a?b");
}

TEST(Text, CodePageIsASetting) {
  SetAnsiCodePage("ISO-8859-1");
  EXPECT_EQ(Utf8ToAnsi("é").Bytes(), "\xE9");
  SetAnsiCodePage("windows-1251");
  EXPECT_THROW(SetAnsiCodePage("no-such-code-page"), EConvertError);
  EXPECT_EQ(AnsiCodePage(), "windows-1251");
}

TEST(Text, CaseInsensitiveComparisonAndUpperCase) {
  EXPECT_TRUE(SameText("Да", "дА"));
  EXPECT_FALSE(SameText("Да", "Нет"));
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_TRUE(SameWideText(u"ЖИВЫЕ", u"живые"));
  EXPECT_EQ(AnsiUpperCase("живые horses"), "ЖИВЫЕ HORSES");
  EXPECT_EQ(WideLowerCase(u"ЛОШАДИ"), u"лошади");
}

TEST(Text, CaseFoldingMapsEachCharacterOnItsOwn) {
  // Simple case folding: characters whose full folding expands stay apart.
  EXPECT_NE(CompareText("straße", "STRASSE"), 0);
  EXPECT_FALSE(SameText("ﬁ", "FI"));
  EXPECT_FALSE(SameWideText(u"straße", u"STRASSE"));
  EXPECT_TRUE(SameText("ΣΊΣΥΦΟΣ", "σίσυφος"));
  EXPECT_TRUE(StartsText("Москва", "мОС"));
  EXPECT_FALSE(StartsText("Мо", "мос"));
  // Texts order by their folded code points.
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_GT(CompareText("ab", "A"), 0);
}

TEST(Text, FoldedTextsAreEqualExactlyWhenTheTextsAreSame) {
  const std::u16string_view texts[] = {u"Пояснения", u"ПОЯСНЕНИЯ", u"пояснениЯ", u"ΣΊΣΥΦΟΣ", u"σίσυφος",
                                       u"straße", u"STRASSE", u"𐐀 Deseret", u"𐐨 deseret", u"Ёж", u"еж"};
  for (const auto a : texts)
    for (const auto b : texts)
      EXPECT_EQ(FoldWideText(a) == FoldWideText(b), SameWideText(a, b)) << WideToUtf8(a) << " / " << WideToUtf8(b);
  EXPECT_EQ(FoldWideText(u"𐐀"), u"𐐨");
}

TEST(Text, CollationOrdersLettersAndCase) {
  EXPECT_LT(CompareStrings("apple", "Banana", false), 0);
  EXPECT_EQ(CompareStrings("ABC", "abc", true), 0);
  EXPECT_NE(CompareStrings("ABC", "abc", false), 0);
}

TEST(Text, TrimRemovesBlanksAndControls) {
  EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(Trim("   "), "");
}
