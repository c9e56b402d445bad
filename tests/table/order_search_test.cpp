// Orders and key search of the table component: SetIndexString and its exact
// variant, the current order, MyFindKey with its shortcut and its fetch from
// the provider, ranges, IndexValEx, and saving and finding the key values.
#include <gtest/gtest.h>

#include "platform/rtl/text.h"
#include "table_fixture.h"

using namespace table_test;

namespace {

String Current(TcdsTable& table, const char* field = "ID") { return table.FieldByName(field)->AsString(); }

}  // namespace

TEST(TableOrder, SetIndexStringSelectsAnIndexOverTheFieldsIgnoringCaseOrCreatesOne) {
  Goods goods(5);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->AddIndex("byCode", "CODE", TIndexOptions{});
  table->Open();

  table->SetIndexString("code");
  EXPECT_EQ(table->IndexName(), "byCode");
  EXPECT_EQ(table->get_indexfieldnames(), "CODE");
  const TIndexData byName = table->getIndexstring();
  EXPECT_TRUE(byName.IsIndexName);
  EXPECT_EQ(byName.IndexName, "byCode");

  // The exact variant does not take "code" for CODE: it makes an index of
  // its own, named after the number of index definitions.
  const int definitions = [&] {
    table->IndexDefs().Update();
    return table->IndexDefs().Count();
  }();
  table->SetIndexStringX(MakeIndexData(false, "code"));
  EXPECT_EQ(table->IndexName(), "code");
  table->SetIndexString("NAME;ID");
  EXPECT_EQ(table->IndexName(), "sIndex_" + std::to_string(definitions + 1));
  EXPECT_EQ(table->get_indexfieldnames(), "NAME;ID");
  const int index = table->IndexDefs().IndexOf(table->IndexName());
  ASSERT_GE(index, 0);
  EXPECT_TRUE(table->IndexDefs()[index].Options.Contains(ixCaseInsensitive));
  EXPECT_FALSE(table->IndexDefs()[index].Options.Contains(ixUnique));

  table->SetIndexString(MakeIndexData(true, "byCode"));
  EXPECT_EQ(table->IndexName(), "byCode");
  EXPECT_THROW(table->SetIndexString("NOSUCH"), EDatabaseError);
}

TEST(TableOrder, TheCurrentFieldListKeepsItsRangeAnyOtherCancelsIt) {
  Goods goods(5);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->SetIndexFieldNames("ID");
  table->Open();
  const TIndexData fields = table->getIndexstring();
  EXPECT_FALSE(fields.IsIndexName);
  EXPECT_EQ(fields.IndexName, "ID");

  table->SetRangeD({2}, {4});
  EXPECT_EQ(Column(*table, "ID"), (Strings{"2", "3", "4"}));
  table->SetIndexString("ID");
  EXPECT_TRUE(table->HasRange());
  EXPECT_EQ(table->RecordCount(), 3);
  table->SetIndexString("CODE");
  EXPECT_FALSE(table->HasRange());
  EXPECT_EQ(table->RecordCount(), 5);

  table->SetIndexString(MakeIndexData(false, "ID"));
  table->SetRangeX({3});
  EXPECT_EQ(Column(*table, "NAME"), (Strings{"Товар 3"}));
}

TEST(TableSearch, MyFindKeyStaysOnTheCurrentRecordWithoutSearching) {
  Goods goods(5);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->SetIndexFieldNames("ID");
  table->Open();
  int scrolls = 0;
  table->AfterScroll = [&](TDataSet*) { ++scrolls; };

  table->First();
  scrolls = 0;
  EXPECT_TRUE(table->MyFindKey({1}));
  EXPECT_TRUE(table->MyFindKey({}));
  EXPECT_EQ(scrolls, 0);

  // Found: once from the search, once from MyFindKey.
  EXPECT_TRUE(table->MyFindKey({4}));
  EXPECT_EQ(Current(*table), "4");
  EXPECT_EQ(scrolls, 2);
  // Not found: MyFindKey's own call only, and the table stays.
  EXPECT_FALSE(table->MyFindKey({40}));
  EXPECT_EQ(Current(*table), "4");
  EXPECT_EQ(scrolls, 3);
  // A value of another kind is compared by its text; a 64-bit integer as
  // any integer.
  EXPECT_TRUE(table->MyFindKey({"4"}));
  EXPECT_TRUE(table->MyFindKey({4.0}));
  EXPECT_TRUE(table->MyFindKey({std::int64_t(4)}));
  EXPECT_EQ(scrolls, 3);
  // "04" is not the text of 4: the search runs, and finds 4.
  EXPECT_TRUE(table->MyFindKey({"04"}));
  EXPECT_EQ(scrolls, 5);
  EXPECT_TRUE(table->MyFindKey({std::int64_t(2)}));
  EXPECT_EQ(Current(*table), "2");
  EXPECT_EQ(scrolls, 7);
  EXPECT_TRUE(table->MyFindKey({4}));
  // More values than index fields, all earlier ones matching: the index
  // field access fails.
  EXPECT_THROW(table->MyFindKey({4, 5}), EDatabaseError);
}

TEST(TableSearch, MyFindKeyOfATableThatFetchesNothingUpFrontFetchesTheRecord) {
  Goods goods(50);
  ObjectPtr<TcdsTable> table = goods.Table(0);
  table->SetIndexFieldNames("CODE");
  table->Open();
  EXPECT_EQ(table->RecordCount(), 0);

  EXPECT_TRUE(table->MyFindKey({"C17"}));
  EXPECT_EQ(Current(*table), "17");
  EXPECT_EQ(table->RecordCount(), 1);
  // A record already in the client is found without another fetch.
  EXPECT_TRUE(table->MyFindKey({"C17"}));
  EXPECT_TRUE(table->FindKey2({"C3"}));
  EXPECT_EQ(Column(*table, "CODE"), (Strings{"C17", "C3"}));
  EXPECT_FALSE(table->MyFindKey({"C99"}));
  EXPECT_EQ(table->RecordCount(), 2);
}

TEST(TableSearch, AKeyOfFewerValuesThanIndexFieldsFetchesByTheFieldsGiven) {
  Goods goods(20);
  ObjectPtr<TcdsTable> table = goods.Table(0);
  table->SetIndexFieldNames("CODE;NAME");
  table->Open();
  EXPECT_TRUE(table->FindKey2({"C12"}));
  EXPECT_EQ(Current(*table), "12");
  EXPECT_EQ(table->RecordCount(), 1);
}

TEST(TableSearch, IndexValExFindsAFieldByKeyAndLeavesTheOrder) {
  Goods goods(5);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->SetIndexFieldNames("ID");
  // Opens the table itself.
  EXPECT_EQ(table->IndexValEx("NAME", "CODE", {"C3"}, "нет"), "Товар 3");
  EXPECT_TRUE(table->Active());
  // The order is over ID again, now as the local index of that field list.
  EXPECT_EQ(table->get_indexfieldnames(), "ID");
  EXPECT_EQ(Current(*table), "3");
  EXPECT_EQ(Column(*table, "ID"), (Strings{"1", "2", "3", "4", "5"}));

  table->Last();
  EXPECT_EQ(table->IndexValEx("NAME", "CODE", {"C9"}, "нет"), "нет");
  EXPECT_EQ(table->get_indexfieldnames(), "ID");
  EXPECT_EQ(Current(*table), "5");

  table->SetIndexString(MakeIndexData(true, ""));
  table->AddIndex("byName", "NAME", TIndexOptions{});
  table->SetIndexName("byName");
  EXPECT_THROW(table->IndexValEx("NOSUCH", "CODE", {"C1"}, ""), EDatabaseError);
  EXPECT_EQ(table->IndexName(), "byName");
}

TEST(TableKeys, KeyValuesAreAnArrayOfTheKeyFieldsAndFindTheirRecordAgain) {
  Goods goods(5);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->Open();
  table->Next();
  table->Next();
  const OleVariant key = table->getkeyvalues();
  ASSERT_TRUE(key.IsArray());
  EXPECT_EQ(VarArrayLowBound(key, 1), 0);
  EXPECT_EQ(VarArrayHighBound(key, 1), 0);
  EXPECT_EQ(VarToStr(key.GetElement(0)), "3");

  table->pushb();
  table->Last();
  goods.source->SetValue({OleVariant(std::int32_t(3))}, "NAME", OleVariant(String("новое")));
  table->Refresh();
  table->First();
  table->popb();
  EXPECT_EQ(Current(*table), "3");
  EXPECT_EQ(Current(*table, "NAME"), "новое");

  EXPECT_FALSE(table->gotokeyvalues(OleVariant()));
  EXPECT_FALSE(table->gotokeyvalues(OleVariant::Null()));
  EXPECT_FALSE(table->gotokeyvalues(VarArrayOf({OleVariant(std::int32_t(42))})));
  EXPECT_EQ(Current(*table), "3");
  EXPECT_TRUE(table->gotokeyvalues(VarArrayOf({OleVariant(std::int32_t(5))})));
  EXPECT_EQ(Current(*table), "5");

  // A second pushb overwrites the first.
  table->pushb();
  table->First();
  table->pushb();
  table->Last();
  table->popb();
  EXPECT_EQ(Current(*table), "1");

  // Without index strings the key values are Null, and going to values fails
  // at the missing first index string.
  table->Indexes()->Clear();
  EXPECT_TRUE(table->getkeyvalues().IsNull());
  EXPECT_THROW(table->gotokeyvalues(VarArrayOf({OleVariant(std::int32_t(5))})), EStringListError);
}

TEST(TableSearch, KeyValueTextOfEveryItemKind) {
  ObjectPtr<TStringList> object = MakeObject<TStringList>();
  const ComPtr<IUnknown> unknown(static_cast<IUnknown*>(NewObject<TInterfacedObject>()));
  const std::pair<TVarRec, const char*> cases[] = {
      {TVarRec(42), "42"},
      {TVarRec(std::int64_t(-5000000000)), "-5000000000"},
      {TVarRec(true), "True"},
      {TVarRec(false), "False"},
      {TVarRec('A'), "A"},
      {TVarRec(u'Ж'), "Ж"},
      {TVarRec::FromShortString(Utf8ToAnsi("Код")), "Код"},
      {TVarRec(Utf8ToAnsi("Лошади")), "Лошади"},
      {TVarRec::FromPChar("0101"), "0101"},
      {TVarRec::FromPWideChar(u"ослы"), "ослы"},
      {TVarRec(WideString(u"мулы")), "мулы"},
      {TVarRec("0101"), "0101"},
      {TVarRec(2.5), "2.5"},
      {TVarRec(Currency::FromScaled(12500)), "1.25"},
      {TVarRec(OleVariant(std::int32_t(7))), "7"},
      {TVarRec(object.get()), "TStringList"},
      {TVarRec(typeid(TcdsTable)), "TcdsTable"},
      {TVarRec(nullptr), ""},
      {TVarRec::FromPointer(object.get()), ""},
      {TVarRec(unknown), ""},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(KeyValueText(value), text) << int(value.Kind());
}
