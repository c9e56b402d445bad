// Exchange tables of a read-only database: the host creates them in the
// connection's own schema, where they take inserts, changes and deletes
// through their providers, their views and ExecSQL, while the database's own
// tables still refuse every change and the file stays the same byte for byte.
#include <gtest/gtest.h>

#include "platform/com/error_info.h"
#include "tests/host/module_side.h"

using namespace hostdb_test;

namespace {

const WideString kNotes = u"Пояснения";
using Strings = std::vector<String>;

// Each row's ID, CODE and NAME.
Strings Rows(TClientDataSet& ds) {
  Strings rows;
  for (ds.First(); !ds.Eof(); ds.Next())
    rows.push_back(ds.FieldByName("ID")->AsString() + "|" + ds.FieldByName("CODE")->AsString() + "|" +
                   ds.FieldByName("NAME")->AsString());
  return rows;
}

void Append(TClientDataSet& ds, int id, const String& code, const String& name) {
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(id);
  ds.FieldByName("CODE")->SetAsString(code);
  ds.FieldByName("NAME")->SetAsString(name);
  ds.Post();
}

// The messages and codes of the changes the server refused in an apply.
struct Refused {
  Strings messages;
  std::vector<std::int32_t> codes;
};

int ApplyCollecting(TClientDataSet& ds, Refused& refused) {
  ds.OnReconcileError = [&refused](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    refused.messages.push_back(E.Message());
    refused.codes.push_back(E.ErrorCode());
  };
  return ds.ApplyUpdates(-1);
}

// The host serving a copy of the built notes database read-only, with its
// text table registered as the notes module registers it.
struct ReadOnlyNotes {
  ScratchDir dir;
  String file = dir / "vorn.db3";
  std::unique_ptr<HostFixture> host = std::make_unique<HostFixture>();
  ComPtr<TestAlias> alias;
  ComPtr<TestDataset> text = NotesTextDescription();
  DBManagerRef manager;
  ObjectPtr<HostConnection> connection;

  ReadOnlyNotes() {
    fs::copy_file(String(QAV_MODULE_DIR) + "/vorn.db3", file);
    alias = host->DeclareDatabase(kNotes, file, true);
    text->Index(u"CODE", u"CODE", kIndexCaseInsensitive);
    EXPECT_EQ(host->Register(kNotes, text.get()), 0);
    manager = host->Manager();
    connection = MakeObject<HostConnection>(host->Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  }
  // Ends the host; the file stays.
  void Close() {
    connection.reset();
    manager = DBManagerRef();
    host.reset();
  }
  std::int32_t Exec(const String& sql) {
    return ChangedOrRaise(manager.ExecSQL(kNotes, Utf8ToWide(sql), nullptr, true));
  }
};

}  // namespace

TEST(ExchangeTables, OnAReadOnlyDatabaseTakeChangesWhileItsOwnTablesRefuseThemAndTheFileStaysTheSame) {
  ReadOnlyNotes notes;
  const String before = ReadWholeFile(notes.file);
  {
    ComPtr<IQAVTableinfo> exchange = notes.manager.CreateExchangeTable(kNotes, notes.text.get(), false);
    ASSERT_TRUE(exchange) << TakeErrorMessage();
    EXPECT_FALSE(exchange->Get_ReadOnly());
    EXPECT_TRUE(notes.manager.GetTableInfo(u"vorn_text")->Get_ReadOnly());
    const String exchangeName = WideToUtf8(test_text::Text(exchange->Get_TableName()));

    // Inserts, changes and deletes through the exchange table's provider.
    ObjectPtr<TClientDataSet> ds = notes.connection->Client(test_text::Text(exchange->Get_ProviderName()));
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), 0);
    Append(*ds, 1, "0101", "Лошади");
    Append(*ds, 2, "0102", "Крупный рогатый скот");
    Append(*ds, 3, "0103", "Свиньи");
    Refused refused;
    EXPECT_EQ(ApplyCollecting(*ds, refused), 0) << (refused.messages.empty() ? "" : refused.messages[0]);
    Rename(*ds, 2, "Быки");
    ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(3)), {}));
    ds->Delete();
    EXPECT_EQ(ApplyCollecting(*ds, refused), 0) << (refused.messages.empty() ? "" : refused.messages[0]);
    EXPECT_EQ(ds->ChangeCount(), 0);
    ObjectPtr<TClientDataSet> fresh = notes.connection->Client(test_text::Text(exchange->Get_ProviderName()));
    fresh->Open();
    EXPECT_EQ(Rows(*fresh), (Strings{"1|0101|Лошади", "2|0102|Быки"}));

    // ExecSQL and a view of the exchange table change it too.
    EXPECT_EQ(notes.Exec("INSERT INTO \"" + exchangeName + "\" (ID, CODE, NAME) VALUES (4, '0101', 'Ослы')"), 1);
    ComPtr<IQAVTableinfo> view;
    ASSERT_EQ(notes.manager.OpenTableView(test_text::Text(exchange->Get_TableName()), u"CODE",
                                          VarArrayOf({OleVariant("0101")}), view),
              S_OK)
        << TakeErrorMessage();
    EXPECT_FALSE(view->Get_ReadOnly());
    ObjectPtr<TClientDataSet> part = notes.connection->Client(test_text::Text(view->Get_ProviderName()));
    part->Open();
    EXPECT_EQ(Rows(*part), (Strings{"1|0101|Лошади", "4|0101|Ослы"}));
    Rename(*part, 4, "Мулы");
    EXPECT_EQ(ApplyCollecting(*part, refused), 0) << (refused.messages.empty() ? "" : refused.messages[0]);
    fresh->Refresh();
    EXPECT_EQ(Rows(*fresh), (Strings{"1|0101|Лошади", "2|0102|Быки", "4|0101|Мулы"}));

    // The database's own table, and a view of it, refuse every change.
    ObjectPtr<TClientDataSet> own = notes.connection->Client(u"prv_vorn_text");
    own->Open();
    EXPECT_EQ(own->RecordCount(), 43);
    own->First();
    own->Edit();
    own->FieldByName("NAME")->SetAsString("changed");
    own->Post();
    Append(*own, 1000, "9999", "new");
    refused = {};
    EXPECT_EQ(ApplyCollecting(*own, refused), 2);
    ASSERT_EQ(refused.codes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(refused.codes[i], SQLITE_READONLY);
      EXPECT_NE(refused.messages[i].find("is open read-only"), String::npos) << refused.messages[i];
    }
    ASSERT_EQ(notes.manager.OpenTableView(u"vorn_text", u"CODE", VarArrayOf({OleVariant("0101")}), view), S_OK);
    EXPECT_TRUE(view->Get_ReadOnly());
    ObjectPtr<TClientDataSet> ownPart = notes.connection->Client(test_text::Text(view->Get_ProviderName()));
    ownPart->Open();
    ASSERT_EQ(ownPart->RecordCount(), 1);
    ownPart->Delete();
    refused = {};
    EXPECT_EQ(ApplyCollecting(*ownPart, refused), 1);
    ASSERT_EQ(refused.codes.size(), 1u);
    EXPECT_EQ(refused.codes[0], SQLITE_READONLY);
    EXPECT_THROW(notes.Exec("UPDATE vorn_text SET NAME = 'x'"), EDatabaseError);
    EXPECT_EQ(notes.manager.DropTable(kNotes, u"vorn_text"), E_ACCESSDENIED);
    EXPECT_FALSE(TakeErrorMessage().empty());

    // The exchange table goes, as it came, without the file.
    EXPECT_EQ(notes.manager.DropTable(kNotes, test_text::Text(exchange->Get_TableName())), S_OK) << TakeErrorMessage();
    EXPECT_FALSE(notes.manager.GetTableInfo(test_text::Text(exchange->Get_TableName())));
  }
  notes.Close();
  EXPECT_EQ(ReadWholeFile(notes.file), before);
  for (const char* beside : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(fs::exists(notes.file + beside)) << beside;
}

TEST(ExchangeTables, ABatchThatFailsOnAReadOnlyDatabaseIsUndoneWhole) {
  ReadOnlyNotes notes;
  ComPtr<IQAVTableinfo> exchange = notes.manager.CreateExchangeTable(kNotes, notes.text.get(), true);
  ASSERT_TRUE(exchange) << TakeErrorMessage();
  ObjectPtr<TClientDataSet> ds = notes.connection->Client(test_text::Text(exchange->Get_ProviderName()));
  ds->Open();
  // The client would refuse the duplicate itself; the server is to refuse it.
  ds->DeleteIndex("ID");
  Append(*ds, 1, "01", "first");
  Append(*ds, 1, "02", "duplicate");
  Refused refused;
  ds->OnReconcileError = [&refused](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    refused.codes.push_back(E.ErrorCode());
  };
  EXPECT_EQ(ds->ApplyUpdates(0), 1);
  ASSERT_EQ(refused.codes.size(), 1u);
  EXPECT_EQ(refused.codes[0], SQLITE_CONSTRAINT_PRIMARYKEY);
  ObjectPtr<TClientDataSet> fresh = notes.connection->Client(test_text::Text(exchange->Get_ProviderName()));
  fresh->Open();
  EXPECT_EQ(fresh->RecordCount(), 0);
}
