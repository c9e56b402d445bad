// Clones of tables on views the host makes for them, tables rebound to
// another table's provider, and exchange tables on the read-only notes
// database, all through the reference host over real SQLite files.
#include <gtest/gtest.h>

#include "table/writethrough_fixture.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

using namespace writethrough_test;

namespace {

// The IDs of the visible records in the current order.
Strings Ids(TDataSet& ds) { return Column(ds, "ID"); }

// The IDs of the notes rows a condition selects, in the order given, as
// SQLite reads them from the file.
Strings FileIds(const String& file, const String& where, const String& order) {
  return FileRows(file, "SELECT ID FROM vorn_text WHERE " + where + " ORDER BY " + order);
}

void Rename(TcdsTable& table, int id, const String& name) {
  ASSERT_TRUE(table.Locate("ID", OleVariant(std::int32_t(id)), {}));
  table.Edit();
  table.FieldByName("NAME")->SetAsString(name);
  table.Post();
}

}  // namespace

TEST(Clones, CloneVOpensAViewOfTheKeyValuesOrderedOnTheKeyFieldsWithOneParameterPerValue) {
  Notes notes(true);
  TcdsTable& text = notes.Text();
  text.FraseList()->Add("a phrase");
  text.SetPacketRecords(-1);
  struct Case {
    const char* keyFields;
    std::vector<OleVariant> values;
    const char* where;
    Strings params;
  };
  const Case cases[] = {
      {"CODE", {OleVariant("0101")}, "CODE = '0101'", {"CODE=0101"}},
      {"S; CODE", {OleVariant("03")}, "S = '03'", {"S=03"}},
      {"S;G;P", {OleVariant("01"), OleVariant("01")}, "S = '01' AND G = '01'", {"S=01", "G=01"}},
  };
  for (const Case& c : cases) {
    ObjectPtr<TcdsTable> clone = text.CloneV(c.keyFields, c.values, false, false, 7);
    ASSERT_TRUE(clone) << c.keyFields;
    EXPECT_TRUE(clone->Active());
    EXPECT_EQ(clone->IndexFieldNames(), c.keyFields);
    const String order = String(c.keyFields).find("CODE") != String::npos ? "CODE, ID" : "S, G, P, ID";
    const Strings expected = FileIds(notes.File(), c.where, order);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Ids(*clone), expected) << c.keyFields;
    Strings params;
    for (int i = 0; i < clone->Params().Count(); ++i) {
      EXPECT_EQ(clone->Params()[i]->ParamType(), ptInput);
      params.push_back(clone->Params()[i]->Name() + "=" + clone->Params()[i]->AsString());
    }
    EXPECT_EQ(params, c.params) << c.keyFields;
    ASSERT_TRUE(clone->CloneTableInfo());
    EXPECT_EQ(WideToUtf8(test_text::Text(clone->CloneTableInfo()->Get_ProviderName())), clone->ProviderName());
    EXPECT_TRUE(clone->ProviderName().starts_with("view")) << clone->ProviderName();
    EXPECT_EQ(clone->RemoteServer(), text.RemoteServer());
    EXPECT_EQ(clone->TableName(), "vorn_text");
    EXPECT_EQ(clone->Fullname(), text.Fullname());
    EXPECT_EQ(clone->Indexes()->Text(), text.Indexes()->Text());
    EXPECT_NE(clone->Indexes(), text.Indexes());
    EXPECT_EQ(clone->FraseList()->Text(), text.FraseList()->Text());
    EXPECT_NE(clone->FraseList(), text.FraseList());
    EXPECT_EQ(clone->PacketRecords(), 7);
    EXPECT_EQ(clone->Owner(), nullptr);
  }
  EXPECT_FALSE(text.Active());
}

TEST(Clones, WhatTheFieldsReceiveDependsOnTheOperationAndWhetherTheSourceIsOpen) {
  Notes notes(true);
  TcdsTable& text = notes.Text();
  TField* name = text.FieldByName("NAME");
  name->SetDisplayLabel("Наименование");
  name->SetProviderFlags(TProviderFlags{pfInWhere});
  name->OnGetText = [](TField*, String& shown, bool) { shown = "shown"; };
  const String defaultLabel = "NAME";
  auto label = [](TcdsTable& table) { return table.FieldByName("NAME")->DisplayLabel(); };

  // CloneV copies only from an open source.
  ObjectPtr<TcdsTable> fromClosed = text.CloneV("CODE", {OleVariant("0101")}, true, true, -1);
  ASSERT_TRUE(fromClosed);
  EXPECT_EQ(label(*fromClosed), defaultLabel);
  text.Open();
  ObjectPtr<TcdsTable> withEvents = text.CloneV("CODE", {OleVariant("0101")}, true, true, -1);
  ASSERT_TRUE(withEvents);
  EXPECT_EQ(label(*withEvents), "Наименование");
  EXPECT_EQ(withEvents->FieldByName("NAME")->ProviderFlags(), TProviderFlags{pfInWhere});
  EXPECT_EQ(withEvents->FieldByName("NAME")->Text(), "shown");
  ObjectPtr<TcdsTable> withoutEvents = text.CloneV("CODE", {OleVariant("0101")}, true, false, -1);
  EXPECT_EQ(label(*withoutEvents), "Наименование");
  EXPECT_FALSE(withoutEvents->FieldByName("NAME")->OnGetText);

  // CloneX copies whether or not the source is open, the flags alone
  // without CopyFieldProps, and nothing to a clone it leaves closed.
  text.Close();
  ObjectPtr<TcdsTable> opened = text.CloneX("ID", {3}, true, false, -1, false, true);
  ASSERT_TRUE(opened);
  EXPECT_EQ(Ids(*opened), (Strings{"3"}));
  EXPECT_EQ(label(*opened), "Наименование");
  EXPECT_EQ(opened->CloneSource(), nullptr);
  ObjectPtr<TcdsTable> flagsOnly = text.CloneX("ID", {3}, false, false, -1, false, true);
  EXPECT_EQ(label(*flagsOnly), defaultLabel);
  EXPECT_EQ(flagsOnly->FieldByName("NAME")->ProviderFlags(), TProviderFlags{pfInWhere});
  ObjectPtr<TcdsTable> closed = text.CloneX("CODE", {"0101"}, true, true, -1, true, false);
  ASSERT_TRUE(closed);
  EXPECT_FALSE(closed->Active());
  EXPECT_EQ(closed->FieldCount(), 0);
  EXPECT_EQ(closed->CloneSource(), &text);
  closed->Open();
  EXPECT_EQ(Ids(*closed), FileIds(notes.File(), "CODE = '0101'", "ID"));
  EXPECT_EQ(label(*closed), defaultLabel);
  EXPECT_EQ(closed->FieldByName("NAME")->ProviderFlags(), kDefaultProviderFlags);
  EXPECT_FALSE(closed->FieldByName("NAME")->OnGetText);
}

TEST(Clones, WithoutADatabaseManagerOrWhenTheHostRefusesThereIsNoClone) {
  Notes notes(true);
  TcdsTable& text = notes.Text();
  // The host refuses more values than key fields, and key fields of none.
  EXPECT_FALSE(text.CloneV("CODE", {OleVariant("01"), OleVariant("0101")}, false, false, -1));
  EXPECT_FALSE(text.CloneV("PRICE", {OleVariant(1)}, false, false, -1));
  EXPECT_FALSE(text.CloneX("ID", {1, 2}, false, false, -1, false, true));

  ObjectPtr<TcdsTable> loose = MakeObject<TcdsTable>(nullptr);
  loose->SetTableName("vorn_text");
  EXPECT_FALSE(loose->CloneV("CODE", {OleVariant("0101")}, false, false, -1));
  EXPECT_FALSE(loose->CloneX("CODE", {"0101"}, false, false, -1, true, true));
  EXPECT_FALSE(loose->create_exchange_dataset(notes.dm->vorn_conn, false));
  ObjectPtr<TcdsTable> dest = MakeObject<TcdsTable>(nullptr);
  loose->CloneX(dest.get(), true);
  EXPECT_FALSE(dest->Active());
  EXPECT_TRUE(dest->ProviderName().empty());
}

TEST(Clones, AKeyFieldTextNamingAnIndexSelectsByItsFieldsButNamesOneParameter) {
  Store store;
  // The goods declared anew with an index over two fields, "sIndex_1".
  store.declared->Indexes()->Add("CODE;NAME");
  ASSERT_EQ(store.host.Ask<IQAVTableList>()->RegisterTable(Arg(kStore), store.declared.get()), 0);
  ObjectPtr<TcdsTable> goods = store.Table();
  goods->Open();
  Store::Add(*goods, 1, "B", "y");
  Store::Add(*goods, 2, "C", "x");
  Store::Add(*goods, 3, "A", "x");
  ObjectPtr<TcdsTable> dest = MakeObject<TcdsTable>(nullptr);
  dest->SetPacketRecords(-1);
  ObjectPtr<TcdsTable> byIndex = MakeObject<TcdsTable>(nullptr);
  byIndex->InitFromTable(goods.get(), true);
  byIndex->SetIndexName("sIndex_1");
  byIndex->CloneX(dest.get(), true);
  ASSERT_TRUE(dest->Active());
  EXPECT_EQ(Column(*dest, "ID"), (Strings{"3", "1", "2"}));
  // Two values, and one name for them: the second has none.
  EXPECT_THROW(goods->CloneV("sIndex_1", {OleVariant("B"), OleVariant("y")}, false, false, -1), EStringListError);
}

TEST(Clones, CloneXBindsAnotherTableToAViewInTheSourcesOrderAndLeavesItAsItWasWhenTheHostRefuses) {
  Notes notes(true);
  TcdsTable& text = notes.Text();
  text.Open();
  ASSERT_EQ(text.IndexName(), "ID");
  ObjectPtr<TcdsTable> dest = MakeObject<TcdsTable>(nullptr);
  dest->SetPacketRecords(-1);
  dest->Params().CreateParam(ftString, "S", ptInput)->SetAsString("03");
  text.CloneX(dest.get(), true);
  ASSERT_TRUE(dest->Active());
  EXPECT_TRUE(dest->ProviderName().starts_with("view")) << dest->ProviderName();
  ASSERT_TRUE(dest->CloneTableInfo());
  EXPECT_EQ(dest->RemoteServer(), text.RemoteServer());
  EXPECT_EQ(dest->TableName(), "vorn_text");
  EXPECT_EQ(dest->Fullname(), text.Fullname());
  // Its own parameter still selects the rows it reads.
  ASSERT_EQ(dest->Params().Count(), 1);
  EXPECT_EQ(Ids(*dest), FileIds(notes.File(), "S = '03'", "ID"));

  // The host refuses a view of a table it does not serve: nothing changes.
  const String provider = dest->ProviderName();
  IQAVTableinfo* info = dest->CloneTableInfo();
  ObjectPtr<TcdsTable> unknown = TcdsTable::CreateWithTable(&text);
  unknown->SetTableName("nowhere");
  unknown->CloneX(dest.get(), true);
  EXPECT_TRUE(dest->Active());
  EXPECT_EQ(dest->ProviderName(), provider);
  EXPECT_EQ(dest->CloneTableInfo(), info);
  EXPECT_EQ(dest->TableName(), "vorn_text");
  EXPECT_EQ(dest->Params().Count(), 1);
  dest->Close();
  unknown->CloneX(dest.get(), false);
  EXPECT_FALSE(dest->Active());
  EXPECT_EQ(dest->ProviderName(), provider);

  // An open table refuses another provider before anything else changes.
  ObjectPtr<TcdsTable> other = TcdsTable::CreateWithTable(&text);
  EXPECT_THROW(text.CloneX(other.get(), false), EDatabaseError);
  EXPECT_EQ(other->ProviderName(), text.ProviderName());
  EXPECT_FALSE(other->CloneTableInfo());
}

TEST(Clones, InitFromTableTakesTheProviderAndUnlessResetTheOrderAndFilter) {
  Notes notes(true);
  TcdsTable& text = notes.Text();
  text.SetIndexFieldNames("CODE");
  text.SetFilter("S = '02'");
  text.SetFiltered(true);
  int filtered = 0;
  text.OnFilterRecord = [&filtered](TDataSet*, bool& Accept) {
    ++filtered;
    Accept = true;
  };
  text.Open();

  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->SetIndexFieldNames("NAME");
  table->InitFromTable(&text, false);
  ASSERT_TRUE(table->Active());
  EXPECT_EQ(table->ProviderName(), text.ProviderName());
  EXPECT_EQ(table->RemoteServer(), text.RemoteServer());
  EXPECT_EQ(table->TableName(), "vorn_text");
  EXPECT_EQ(table->Fullname(), text.Fullname());
  EXPECT_EQ(table->IndexFieldNames(), "CODE");
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(table->Filter(), "S = '02'");
  EXPECT_GT(filtered, 0);
  EXPECT_EQ(table->RecNo(), 1);
  EXPECT_EQ(Ids(*table), FileIds(notes.File(), "S = '02'", "CODE, ID"));

  // A source without an order leaves the table's own.
  ObjectPtr<TcdsTable> plain = TcdsTable::CreateWithTable(&text);
  plain->Close();
  ObjectPtr<TcdsTable> keeps = MakeObject<TcdsTable>(nullptr);
  keeps->SetIndexFieldNames("NAME");
  keeps->InitFromTable(plain.get(), false);
  EXPECT_EQ(keeps->IndexFieldNames(), "NAME");
  EXPECT_FALSE(keeps->Filtered());
  EXPECT_EQ(keeps->RecordCount(), 43);

  table->Close();
  table->InitFromTable(&text, true);
  EXPECT_FALSE(table->Filtered());
  EXPECT_TRUE(table->IndexFieldNames().empty());
  EXPECT_TRUE(table->IndexName().empty());
  EXPECT_EQ(table->RecordCount(), 43);
}

TEST(Clones, AnAppliedCloneRefreshesItsOpenSourceWhenDestroyedAndOutlivesItsSourceHarmlessly) {
  Store store;
  ObjectPtr<TcdsTable> source = store.Table();
  source->Open();
  Store::Add(*source, 1, "A1", "first");
  Store::Add(*source, 2, "A2", "second");
  auto nameInSource = [&](int id) {
    EXPECT_TRUE(source->Locate("ID", OleVariant(std::int32_t(id)), {}));
    return source->FieldByName("NAME")->AsString();
  };

  ObjectPtr<TcdsTable> clone = source->CloneX("ID", {1}, false, false, -1, true, true);
  ASSERT_TRUE(clone);
  EXPECT_EQ(Ids(*clone), (Strings{"1"}));
  Rename(*clone, 1, "renamed by the clone");
  EXPECT_EQ(clone->AppliedRecords(), 1);
  EXPECT_EQ(store.Goods(), (Strings{"1|A1|renamed by the clone", "2|A2|second"}));
  EXPECT_EQ(nameInSource(1), "first");
  clone.reset();
  EXPECT_EQ(nameInSource(1), "renamed by the clone");

  // Without the source recorded, the source is not refreshed.
  ObjectPtr<TcdsTable> unrecorded = source->CloneX("ID", {2}, false, false, -1, false, true);
  Rename(*unrecorded, 2, "renamed unseen");
  unrecorded.reset();
  EXPECT_EQ(nameInSource(2), "second");

  ObjectPtr<TcdsTable> orphan = source->CloneX("ID", {2}, false, false, -1, true, true);
  ASSERT_EQ(orphan->CloneSource(), source.get());
  source.reset();
  EXPECT_EQ(orphan->CloneSource(), nullptr);
  Rename(*orphan, 2, "renamed by the orphan");
  EXPECT_EQ(orphan->AppliedRecords(), 1);
  orphan.reset();
  EXPECT_EQ(store.Goods(), (Strings{"1|A1|renamed by the clone", "2|A2|renamed by the orphan"}));
}

TEST(ExchangeDatasets, OnTheReadOnlyNotesDatabaseTakePostsThroughTheHostAndTheFileStaysTheSame) {
  {
    Notes notes(true);
    const String before = ReadWholeFile(notes.File());
    TcdsTable& text = notes.Text();
    text.Open();
    ShownErrors shown;
    ObjectPtr<TcdsTable> exchange = text.create_exchange_dataset(notes.dm->vorn_conn, false);
    ASSERT_TRUE(exchange);
    EXPECT_FALSE(exchange->Active());
    EXPECT_EQ(exchange->Owner(), nullptr);
    EXPECT_EQ(exchange->RemoteServer(), notes.dm->vorn_conn);
    ASSERT_TRUE(exchange->CloneTableInfo());
    EXPECT_FALSE(exchange->CloneTableInfo()->Get_ReadOnly());
    EXPECT_TRUE(exchange->TableName().starts_with("vorn_text_exchange")) << exchange->TableName();
    EXPECT_EQ(exchange->ProviderName(), "prv_" + exchange->TableName());
    ASSERT_EQ(exchange->FieldDefs().Count(), text.FieldDefs().Count());
    ASSERT_GT(text.FieldDefs().Count(), 0);
    for (int i = 0; i < text.FieldDefs().Count(); ++i) {
      EXPECT_EQ(exchange->FieldDefs()[i].Name, text.FieldDefs()[i].Name);
      EXPECT_EQ(exchange->FieldDefs()[i].DataType, text.FieldDefs()[i].DataType);
    }

    exchange->SetIndexFieldNames("ID");
    exchange->Open();
    EXPECT_EQ(exchange->RecordCount(), 0);
    for (int id = 1; id <= 3; ++id) {
      exchange->Append();
      exchange->FieldByName("ID")->SetAsInteger(id);
      exchange->FieldByName("CODE")->SetAsString("010" + std::to_string(id));
      exchange->FieldByName("NAME")->SetAsString("Запись " + std::to_string(id));
      exchange->Post();
    }
    Rename(*exchange, 2, "Изменена");
    ASSERT_TRUE(exchange->Locate("ID", OleVariant(std::int32_t(3)), {}));
    exchange->Delete();
    EXPECT_TRUE(shown.messages.empty()) << shown.messages[0];
    EXPECT_EQ(exchange->AppliedRecords(), 5);
    EXPECT_EQ(exchange->ChangeCount(), 0);

    ObjectPtr<TcdsTable> reread = TcdsTable::CreateWithTable(exchange.get());
    reread->SetIndexFieldNames("ID");
    EXPECT_EQ(Column(*reread, "NAME"), (Strings{"Запись 1", "Изменена"}));
    // The database's own table still refuses a post.
    Rename(text, 2, "changed");
    EXPECT_EQ(shown.applyErrors, 1);
    text.CancelUpdates();

    auto wrongServer = MakeObject<TQAVAlias>(nullptr);
    wrongServer->SetDatabasename(notes.dm->vorn_conn->Databasename());
    wrongServer->SetServerGUID("{00000000-0000-0000-0000-000000000001}");
    EXPECT_THROW(text.create_exchange_dataset(wrongServer.get(), false), EWrongServerGUID);
    EXPECT_THROW(text.create_exchange_dataset(nullptr, false), Exception);

    reread.reset();
    exchange.reset();
    text.Close();
    EXPECT_EQ(DBManagerRef(notes.recorder.get()).CloseDatabase(Utf8ToWide(notes.dm->vorn_conn->Databasename())), S_OK);
    EXPECT_EQ(ReadWholeFile(notes.File()), before);
    EXPECT_FALSE(std::filesystem::exists(notes.File() + "-journal"));
  }
}

TEST(ExchangeDatasets, TakeTheNotesRowsByCopyFromOnTheReadOnlyDatabaseWhoseFileStaysTheSame) {
  Notes notes(true);
  const String before = ReadWholeFile(notes.File());
  TcdsTable& text = notes.Text();
  text.Open();
  text.SetIndexFieldNames("ID");
  const Strings ids = Ids(text);
  ASSERT_EQ(ids.size(), 43u);
  ShownErrors shown;
  {
    ObjectPtr<TcdsTable> exchange = text.create_exchange_dataset(notes.dm->vorn_conn, false);
    ASSERT_TRUE(exchange);
    exchange->CopyFrom(&text, {}, {}, false, nullptr);
    EXPECT_TRUE(shown.messages.empty()) << shown.messages[0];
    EXPECT_EQ(exchange->ChangeCount(), 0);
    EXPECT_EQ(exchange->RecordCount(), 43);

    // What the host holds, read anew through the exchange table's provider.
    ObjectPtr<TcdsTable> reread = TcdsTable::CreateWithTable(exchange.get());
    reread->SetIndexFieldNames("ID");
    EXPECT_EQ(Ids(*reread), ids);
    EXPECT_EQ(Column(*reread, "TEXT"), Column(text, "TEXT"));
  }
  text.Close();
  EXPECT_EQ(DBManagerRef(notes.recorder.get()).CloseDatabase(Utf8ToWide(notes.dm->vorn_conn->Databasename())), S_OK);
  EXPECT_EQ(ReadWholeFile(notes.File()), before);
}
