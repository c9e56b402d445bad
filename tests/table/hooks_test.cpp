// The table's life-cycle hooks: temporary numbers and GUIDs of new records,
// key defaults before a post, the return to the current key after a refresh,
// the saved index field list, and the state operations.
#include <regex>

#include "platform/rtl/datetime.h"
#include "writethrough_fixture.h"

using namespace writethrough_test;

namespace {

// A provider "parts" of (ID auto-increment, G GUID, N integer, D date-time,
// W wide string), and tables of it that keep their changes.
struct Parts {
  std::shared_ptr<MemoryRowSource> source = std::make_shared<MemoryRowSource>(
      std::vector<TFieldDef>{TFieldDef("ID", ftAutoInc, 0, false), TFieldDef("G", ftGuid, 38, false),
                             TFieldDef("N", ftInteger, 0, false), TFieldDef("D", ftDateTime, 0, false),
                             TFieldDef("W", ftWideString, 20, false)},
      "ID");
  ComPtr<IAppServer> appServer;

  Parts() {
    AppServerObject* server = NewObject<AppServerObject>();
    appServer = ComPtr<IAppServer>(server);
    server->AddProvider("parts", source);
  }
  ObjectPtr<TcdsTable> Table() const {
    ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
    table->SetAppServer(appServer);
    table->SetProviderName("parts");
    table->SetNoApply(true);
    return table;
  }
};

}  // namespace

TEST(TableHooks, NewRecordsGetTemporaryNumbersAndNewGuidsThatTheirHandlerSees) {
  Parts parts;
  ObjectPtr<TcdsTable> table = parts.Table();
  Strings seen;
  table->OnNewRecord = [&](TDataSet* ds) {
    seen.push_back(ds->FieldByName("ID")->AsString() + " " + (ds->FieldByName("G")->IsNull() ? "null" : "guid"));
  };
  table->Open();
  EXPECT_FALSE(table->FieldByName("ID")->ReadOnly());
  std::vector<String> guids;
  for (int i = 0; i < 3; ++i) {
    table->Append();
    guids.push_back(table->FieldByName("G")->AsString());
    table->Post();
  }
  EXPECT_EQ(seen, (Strings{"-1 guid", "-2 guid", "-3 guid"}));
  const std::regex guidText("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  for (const String& guid : guids) EXPECT_TRUE(std::regex_match(guid, guidText)) << guid;
  EXPECT_NE(guids[0], guids[1]);
  EXPECT_NE(guids[1], guids[2]);

  table->CancelUpdates();
  table->Close();
  table->Open();
  table->Append();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), -4);
  table->Cancel();
}

TEST(TableHooks, OpeningWalksTheFieldsTakingEachAutoIncrementAndGuidFieldUntilItHasBoth) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  const std::pair<const char*, TFieldClass> fields[] = {{"A", &CreateFieldOfClass<TQAVAutoincField>},
                                                        {"B", &CreateFieldOfClass<TQAVAutoincField>},
                                                        {"G", &CreateFieldOfClass<TQAVGUIDFIeld>},
                                                        {"C", &CreateFieldOfClass<TQAVAutoincField>},
                                                        {"H", &CreateFieldOfClass<TQAVGUIDFIeld>}};
  for (const auto& [name, make] : fields) {
    TField* field = make(table.get());
    field->SetFieldName(name);
    field->SetReadOnly(TcdsTable::IsAutoInc(field));
    field->SetDataSet(table.get());
  }
  table->CreateDataSet();
  // Each auto-increment field the walk reaches is made writable, and the
  // last of them before a GUID field ends the walk is the one numbered.
  EXPECT_FALSE(table->FieldByName("A")->ReadOnly());
  EXPECT_FALSE(table->FieldByName("B")->ReadOnly());
  EXPECT_TRUE(table->FieldByName("C")->ReadOnly());
  table->Append();
  EXPECT_TRUE(table->FieldByName("A")->IsNull());
  EXPECT_EQ(table->FieldByName("B")->AsInteger(), -1);
  EXPECT_TRUE(table->FieldByName("C")->IsNull());
  EXPECT_FALSE(table->FieldByName("G")->IsNull());
  EXPECT_TRUE(table->FieldByName("H")->IsNull());
  table->Cancel();
}

TEST(TableHooks, APostFillsNullKeyFieldsByPositionAndType) {
  Parts parts;
  ObjectPtr<TcdsTable> table = parts.Table();
  // Four key names: the first four field objects by position.
  table->Indexes()->Add("ID;G;N;D");
  table->Open();
  const TDateTime before = Now();
  table->Append();
  table->FieldByName("G")->Clear();
  table->Post();
  EXPECT_EQ(table->FieldByName("N")->AsInteger(), 0);
  EXPECT_FALSE(table->FieldByName("N")->IsNull());
  EXPECT_GE(table->FieldByName("D")->AsDateTime(), before);
  EXPECT_LE(table->FieldByName("D")->AsDateTime(), Now());
  // A GUID is none of the types that get a default.
  EXPECT_TRUE(table->FieldByName("G")->IsNull());

  // Without FillDefaultValues, or with fewer field objects than key names, nothing is filled.
  table->SetFillDefaultValues(false);
  table->Append();
  table->Post();
  EXPECT_TRUE(table->FieldByName("N")->IsNull());
  table->SetFillDefaultValues(true);
  table->Indexes()->Clear();
  table->Indexes()->Add("ID;G;N;D;W;X");
  table->Append();
  table->Post();
  EXPECT_TRUE(table->FieldByName("N")->IsNull());
}

TEST(TableHooks, ARefreshComesBackToTheKeyOrStaysWhereTheRefreshLeftIt) {
  Goods goods(5);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->Open();
  table->Locate("ID", OleVariant(std::int32_t(3)), {});
  table->Refresh();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 3);

  // Another table deletes the record in the provider.
  ObjectPtr<TcdsTable> other = goods.Table();
  other->Open();
  other->Locate("ID", OleVariant(std::int32_t(3)), {});
  other->Delete();
  ASSERT_EQ(goods.source->RowCount(), 4u);
  table->Refresh();
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);

  table->Locate("ID", OleVariant(std::int32_t(4)), {});
  const OleVariant key = table->DisableControlsEx();
  EXPECT_TRUE(table->ControlsDisabled());
  table->First();
  table->EnableControlsEx(key);
  EXPECT_FALSE(table->ControlsDisabled());
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 4);
}

TEST(TableHooks, TheSavedIndexFieldListComesBackOnOpenAndTheIndexGoesOnClose) {
  Goods goods(3);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->SetIndexFieldNames("CODE");
  table->Loaded();
  table->SetIndexFieldNames("");
  table->Open();
  EXPECT_EQ(table->get_indexfieldnames(), "CODE");
  EXPECT_FALSE(table->IndexName().empty());
  table->Close();
  EXPECT_EQ(table->IndexName(), "");
  table->Open();
  EXPECT_EQ(table->get_indexfieldnames(), "CODE");
}

TEST(TableHooks, TheStateOperationsActOnlyInTheStatesTheyName) {
  Goods goods(2);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->SetNoApply(true);
  table->Open();
  table->CheckPostState();
  table->CheckCancelState();
  EXPECT_EQ(table->State(), dsBrowse);
  table->CheckEditState();
  EXPECT_EQ(table->State(), dsEdit);
  table->CheckEditState();
  table->FieldByName("NAME")->SetAsString("правка");
  table->CheckPostState();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->ChangeCount(), 1);

  table->Append();
  table->CheckPostStateModified();
  EXPECT_EQ(table->State(), dsBrowse);
  EXPECT_EQ(table->RecordCount(), 2);
  table->Append();
  table->FieldByName("ID")->SetAsInteger(9);
  table->CheckPostStateModified();
  EXPECT_EQ(table->RecordCount(), 3);
  table->Append();
  table->CheckCancelState();
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(table->ChangeCount(), 2);
}

TEST(TableHooks, DetailsOpenBeforeTheMastersAfterOpenAndCloseAfterItsBeforeClose) {
  Goods goods(2);
  ObjectPtr<TcdsTable> master = goods.Table();
  ObjectPtr<TcdsTable> detail = goods.Table();
  Strings events;
  for (auto [table, name] : {std::pair{master.get(), "master"}, std::pair{detail.get(), "detail"}}) {
    const String who = name;
    table->AfterOpen = [&events, who](TDataSet*) { events.push_back(who + " AfterOpen"); };
    table->BeforeClose = [&events, who](TDataSet*) { events.push_back(who + " BeforeClose"); };
  }
  const std::vector<TcdsTable*> details{detail.get()};
  master->SetTableList(&details);
  master->Open();
  EXPECT_EQ(events, (Strings{"detail AfterOpen", "master AfterOpen"}));
  events.clear();
  master->Close();
  EXPECT_EQ(events, (Strings{"master BeforeClose", "detail BeforeClose"}));
}

TEST(TableHooks, GoingBackToAKeyFindsItsExactWholeValue) {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  table->FieldDefs().Add("CODE", ftString, 10);
  table->CreateDataSet();
  table->Indexes()->Add("CODE");
  // A partial search would stop at "abc", one ignoring case at "AB".
  for (const char* code : {"abc", "AB", "ab", "x"}) {
    table->Append();
    table->FieldByName("CODE")->SetAsString(code);
    table->Post();
  }
  table->SetRecNo(3);
  const OleVariant key = table->getkeyvalues();
  table->Last();
  EXPECT_TRUE(table->gotokeyvalues(key));
  EXPECT_EQ(table->RecNo(), 3);
  table->Last();
  table->pushb();
  table->First();
  table->popb();
  EXPECT_EQ(table->RecNo(), 4);
}

TEST(TableHooks, OpeningForgetsTheDriverTypeAndClosingTheTableInfo) {
  Store store;
  ComPtr<IQAVTableinfo> info = store.host.Manager().GetTableInfo(u"goods");
  ASSERT_TRUE(info);
  ObjectPtr<TcdsTable> table = TcdsTable::CreateWithInfo(info.get(), store.alias.get(), nullptr, nullptr);
  table->Open();
  EXPECT_EQ(table->DriverType(), store.DriverType());
  EXPECT_EQ(table->CloneTableInfo(), info.get());
  table->Close();
  EXPECT_EQ(table->CloneTableInfo(), nullptr);
  // Opened again through the alias's application server itself, which is no
  // alias: no driver type.
  const ComPtr<IAppServer> server = store.alias->GetServer();
  table->SetRemoteServer(nullptr);
  table->SetAppServer(server);
  table->Open();
  EXPECT_EQ(table->DriverType(), "");
}

TEST(TableHooks, EnableControlsExEnablesTheControlsAlsoWhenTheMoveFails) {
  Goods goods(2);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->Indexes()->Clear();
  table->Open();
  const OleVariant none = table->DisableControlsEx();
  EXPECT_TRUE(none.IsNull());
  // A key for a table without index strings has nothing to name its fields.
  EXPECT_THROW(table->EnableControlsEx(VarArrayOf({OleVariant(std::int32_t(1))})), EStringListError);
  EXPECT_FALSE(table->ControlsDisabled());
}
