// Open-array items made from ordinary values, and the view that passes them.
#include <gtest/gtest.h>

#include "platform/com/stream.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/string_list.h"
#include "platform/rtl/text.h"
#include "platform/com/var_rec.h"

namespace {

std::vector<TVarRecKind> Kinds(TArrayOfConst items) {
  std::vector<TVarRecKind> kinds;
  for (const TVarRec& item : items) kinds.push_back(item.Kind());
  return kinds;
}

TEST(VarRec, OrdinaryValuesTakeTheirKinds) {
  TStringList list;
  ComPtr<IStream> stream = CreateMemoryStream();
  const String native = "n";
  const std::vector<TVarRecKind> expected = {
      vtInteger, vtInteger, vtInteger, vtInt64, vtInt64, vtBoolean, vtChar, vtWideChar, vtExtended,
      vtExtended, vtCurrency, vtUnicodeString, vtUnicodeString, vtUnicodeString, vtWideString, vtWideString,
      vtAnsiString, vtVariant, vtObject, vtInterface, vtInterface, vtClass, vtPointer};
  EXPECT_EQ(Kinds({std::int16_t(1), 2, std::uint16_t(3), std::uint32_t(4), std::int64_t(5), false, 'c', u'w',
                   1.5f, 2.5, Currency::FromScaled(1), "text", native, std::string_view("view"),
                   WideString(u"wide"), u"literal", Utf8ToAnsi("ansi"), OleVariant(1), &list, stream,
                   static_cast<IStream*>(stream.get()), typeid(TStringList), nullptr}),
            expected);
}

TEST(VarRec, ItemsHoldTheirValues) {
  TStringList list;
  const TVarRec items[] = {std::uint32_t(4000000000u), 'c', u'ж', 2.5, "Код", u"Код", &list, typeid(TStringList)};
  EXPECT_EQ(items[0].AsInt64(), 4000000000);
  EXPECT_EQ(items[1].AsChar(), 'c');
  EXPECT_EQ(items[2].AsWideChar(), u'ж');
  EXPECT_EQ(items[3].AsExtended(), 2.5L);
  EXPECT_EQ(items[4].AsString(), "Код");
  EXPECT_EQ(items[5].AsWideString(), u"Код");
  EXPECT_EQ(items[6].AsObject(), &list);
  EXPECT_EQ(ClassNameOf(items[7].AsClass()), "TStringList");
  EXPECT_THROW(items[0].AsInteger(), std::bad_variant_access);
}

TEST(VarRec, KindsMadeOnPurpose) {
  const char text[] = "abc";
  const TVarRec items[] = {TVarRec::FromShortString(Utf8ToAnsi("Код")), TVarRec::FromPointer(text),
                           TVarRec::FromPChar(text), TVarRec::FromPWideChar(u"abc")};
  EXPECT_EQ(items[0].Kind(), vtString);
  EXPECT_EQ(items[0].AsAnsiString(), Utf8ToAnsi("Код"));
  EXPECT_EQ(items[1].Kind(), vtPointer);
  EXPECT_EQ(items[1].AsPointer(), text);
  EXPECT_EQ(items[2].Kind(), vtPChar);
  EXPECT_EQ(items[2].AsPChar(), text);
  EXPECT_EQ(items[3].Kind(), vtPWideChar);
  EXPECT_EQ(std::u16string_view(items[3].AsPWideChar()), u"abc");
  EXPECT_NO_THROW(TVarRec::FromShortString(AnsiString::FromBytes(String(255, 'x'))));
  EXPECT_THROW(TVarRec::FromShortString(AnsiString::FromBytes(String(256, 'x'))), EConvertError);
}

TEST(OpenArray, ViewsBracedListsVectorsAndNothing) {
  EXPECT_TRUE(Kinds({}).empty());
  const std::vector<TVarRec> items = {1, "a"};
  EXPECT_EQ(Kinds(items), (std::vector<TVarRecKind>{vtInteger, vtUnicodeString}));
  EXPECT_EQ(Kinds(std::span<const TVarRec>(items).subspan(1)), (std::vector<TVarRecKind>{vtUnicodeString}));
}

}  // namespace
