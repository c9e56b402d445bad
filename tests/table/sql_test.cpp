// SQL through the host's database manager: keyed deletes and their text,
// names refused before anything reaches the database, queries as tables and
// statements with their refreshes.
#include "writethrough_fixture.h"

using namespace writethrough_test;

namespace {

// The notes text table open in ID order on a writable copy, its refreshes counted.
struct OpenText {
  Notes notes{false};
  TcdsTable& text = notes.Text();
  int refreshes = 0;
  OpenText() {
    text.SetIndexFieldNames("ID");
    text.Open();
    text.AfterRefresh = [this](TDataSet*) { ++refreshes; };
  }
};

}  // namespace

TEST(TableSql, DeleteXSendsTheKeyedDeleteWithItsValuesAsParametersAndRefreshes) {
  OpenText open;
  Notes& notes = open.notes;
  TcdsTable& text = open.text;
  const int& refreshes = open.refreshes;
  const int before = text.RecordCount();
  ASSERT_EQ(FileRows(notes.File(), "SELECT count(*) FROM vorn_text WHERE ID = 5"), Strings{"1"});

  EXPECT_EQ(text.DeleteX("ID", {5}, true), 1);
  EXPECT_EQ(notes.recorder->sql, Strings{"delete from vorn_text where \r\nID=:ID\r\n"});
  EXPECT_EQ(notes.recorder->params, std::vector<Strings>{{"ID:" + std::to_string(int(ftInteger)) + "=5"}});
  EXPECT_EQ(FileRows(notes.File(), "SELECT count(*) FROM vorn_text WHERE ID = 5"), Strings{"0"});
  // The full refresh asks the host about the alias's database, then reads anew.
  EXPECT_EQ(notes.recorder->refreshed, Strings{"Пояснения prv_vorn_text"});
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(text.RecordCount(), before - 1);

  notes.recorder->sql.clear();
  notes.recorder->params.clear();
  EXPECT_EQ(text.DeleteX("S;G", {"99", "98"}, true), 0);
  EXPECT_EQ(notes.recorder->sql, Strings{"delete from vorn_text where \r\nS=:S\r\nand G=:G\r\n"});
  EXPECT_EQ(notes.recorder->params,
            (std::vector<Strings>{{"S:" + std::to_string(int(ftWideString)) + "=99",
                                   "G:" + std::to_string(int(ftWideString)) + "=98"}}));
  // Nothing went, so nothing was refreshed.
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(notes.recorder->refreshed.size(), 1u);
}

TEST(TableSql, DeleteXTakesNamesOfAnyScriptSchemaTablesAndKeyListsWithBlanks) {
  Store store;
  ObjectPtr<TcdsTable> declared = MakeObject<TcdsTable>(nullptr);
  Store::Declare(*declared, "товары", {{"КОД", ftInteger, 0}, {"ИМЯ", ftString, 20}});
  declared->Indexes()->Clear();
  declared->Indexes()->Add("КОД");
  ASSERT_EQ(store.host.Ask<IQAVTableList>()->RegisterTable(test_text::Arg(kStore), declared.get()), 0);
  ASSERT_EQ(store.host.Exec(kStore, "INSERT INTO товары VALUES (1, 'болт'), (2, 'гайка')"), 2);
  ASSERT_EQ(store.host.Exec(kStore, "INSERT INTO goods VALUES (1, 'A1', 'болт'), (2, 'A2', 'гайка')"), 2);

  ObjectPtr<TcdsTable> goods = store.Table("prv_товары", "товары");
  EXPECT_EQ(goods->DeleteX("КОД", {2}, false), 1);
  EXPECT_EQ(store.Rows("SELECT * FROM товары"), Strings{"1|болт"});

  goods->SetTableName("goods");
  EXPECT_EQ(goods->DeleteX("ID; CODE", {1, "A1"}, false), 1);
  goods->SetTableName(store.pg ? "public.goods" : "main.goods");
  EXPECT_EQ(goods->DeleteX("\"ID\"", {2}, false), 1);
  EXPECT_EQ(store.Count("goods"), 0);
  EXPECT_EQ(store.recorder->sql, (Strings{"delete from товары where \r\nКОД=:КОД\r\n",
                                          "delete from goods where \r\nID=:ID\r\nand CODE=:CODE\r\n",
                                          String("delete from ") + (store.pg ? "public" : "main") +
                                              ".goods where \r\nID=:ID\r\n"}));
}

TEST(TableSql, DeleteXRefusesNamesThatAreNotPlainIdentifiersBeforeTheDatabaseSeesThem) {
  Notes notes(false);
  TcdsTable& text = notes.Text();
  const std::int64_t rows = RowsInFile(notes.File(), "vorn_text");
  struct Case {
    const char* tableName;
    const char* keyFields;
    TArrayOfConst values;
  };
  const Case cases[] = {
      {"vorn_text", "ID;drop table x", {5, 6}},
      {"vorn_text", "ID=ID or 1=1 --", {5}},
      {"vorn_text", "1ID", {5}},
      {"vorn_text; drop table vorn_images", "ID", {5}},
      {"vorn_text", "ID;S", {5}},
      {"vorn_text", "", {}},
      {"vorn_text", "ID;", {5, 6}},
      {"vorn_text", "\"ID=ID or 1\"", {5}},
      {"vorn_text", "КОД-1", {5}},
      {"vorn_text", "١ID", {5}},
      {"main..vorn_text", "ID", {5}},
      {"vorn_text.", "ID", {5}},
      {".vorn_text", "ID", {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.tableName) + " / " + c.keyFields);
    text.SetTableName(c.tableName);
    EXPECT_THROW(text.DeleteX(c.keyFields, c.values, false), Exception);
  }
  EXPECT_TRUE(notes.recorder->sql.empty());
  EXPECT_EQ(RowsInFile(notes.File(), "vorn_text"), rows);
  EXPECT_EQ(RowsInFile(notes.File(), "vorn_images"), 3);
}

TEST(TableSql, RunSqlLiveGivesAnOpenTableOfTheQueryWithTheManagersTableInfo) {
  Notes notes(false);
  TcdsTable& text = notes.Text();
  ObjectPtr<TcdsTable> rows =
      text.runSQL(u"SELECT ID, CODE FROM vorn_text WHERE CODE LIKE '01%' ORDER BY ID", true, false, 3);
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->Active());
  EXPECT_EQ(rows->Owner(), nullptr);
  EXPECT_EQ(rows->PacketRecords(), 3);
  ASSERT_TRUE(notes.recorder->opened);
  EXPECT_EQ(rows->CloneTableInfo(), notes.recorder->opened.get());
  EXPECT_EQ(rows->RemoteServer(), notes.dm->vorn_conn);
  EXPECT_EQ(rows->RecordCount(), 3);
  rows->Last();
  EXPECT_EQ(std::size_t(rows->RecordCount()),
            FileRows(notes.File(), "SELECT ID FROM vorn_text WHERE CODE LIKE '01%'").size());

}

// The host's manager as the recorder sees it, except that a query of the one
// text given answers no table and no reason, as a manager may for a query
// without a result.
class NoResultFor : public RecordingServer {
 public:
  NoResultFor(HostForTables& host, WideString query) : RecordingServer(host), query_(std::move(query)) {}
  IQAVTableinfo* OpenSQL(BSTR DatabaseName, BSTR SQL, std::int32_t SkipRecords, std::int32_t MaxRecords,
                         VARIANT_BOOL ModifySQL, IQAVDataset** Dataset) override {
    if (BStr::Wide(SQL) == query_) {
      if (Dataset) *Dataset = nullptr;
      return nullptr;
    }
    return RecordingServer::OpenSQL(DatabaseName, SQL, SkipRecords, MaxRecords, ModifySQL, Dataset);
  }

 private:
  WideString query_;
};

TEST(TableSql, RunSqlLiveRaisesTheHostsReasonForAFailedQueryAndAnswersNoneForNoResult) {
  Notes notes(false);
  TcdsTable& text = notes.Text();
  const ComPtr<NoResultFor> manager(NewObject<NoResultFor>(notes.host, u"PRAGMA optimize"));
  notes.dm->vorn_conn->SetServer(manager.get());
  // The same malformed query, as a statement and as a query.
  String statementReason;
  try {
    text.runSQL(u"SELECT ID FROM vorn_text WHERE", false, false, -1);
    ADD_FAILURE() << "the statement ran";
  } catch (const Exception& e) {
    statementReason = e.Message();
  }
  try {
    text.runSQL(u"SELECT ID FROM vorn_text WHERE", true, false, -1);
    ADD_FAILURE() << "the query gave a table";
  } catch (const Exception& e) {
    // The host's reason, as the statement gives it.
    EXPECT_FALSE(statementReason.empty());
    EXPECT_EQ(e.Message(), statementReason);
  }
  EXPECT_EQ(TakeErrorMessage(), "");
  // An older reason left on the thread is not taken for this query's.
  SetErrorMessage("давняя ошибка");
  EXPECT_FALSE(text.runSQL(u"PRAGMA optimize", true, false, -1));
  EXPECT_EQ(TakeErrorMessage(), "");
}

TEST(TableSql, RunSqlStatementsRefreshTheProviderWhenTheyChangeSomethingAndTheTableWhenAsked) {
  OpenText open;
  Notes& notes = open.notes;
  TcdsTable& text = open.text;
  const int& refreshes = open.refreshes;

  EXPECT_FALSE(text.runSQL(u"UPDATE vorn_text SET NAME = NAME WHERE ID = -1", false, true, 0));
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(notes.recorder->refreshed.empty());

  EXPECT_FALSE(text.runSQL(u"UPDATE vorn_text SET NAME = 'новое' WHERE ID = 5", false, false, 0));
  EXPECT_EQ(refreshes, 1);
  // The table's own database name, as the form gives it.
  EXPECT_EQ(notes.recorder->refreshed, Strings{"Пояснения prv_vorn_text"});
  EXPECT_EQ(FileRows(notes.File(), "SELECT NAME FROM vorn_text WHERE ID = 5"), Strings{"новое"});

  ObjectPtr<TcdsTable> unbound = MakeObject<TcdsTable>(nullptr);
  EXPECT_THROW(unbound->runSQL(u"DELETE FROM vorn_text", false, false, 0), Exception);
  EXPECT_THROW(unbound->FullRefresh(), Exception);
}

TEST(TableSql, AStatementRefreshesUnderTheTablesOwnDatabaseNameAndAFullRefreshUnderTheAliasName) {
  OpenText open;
  Notes& notes = open.notes;
  TcdsTable& text = open.text;
  text.SetDatabasename("Другая база");
  EXPECT_FALSE(text.runSQL(u"UPDATE vorn_text SET NAME = 'новое' WHERE ID = 5", false, false, 0));
  text.FullRefresh();
  EXPECT_EQ(notes.recorder->refreshed, (Strings{"Другая база prv_vorn_text", "Пояснения prv_vorn_text"}));
}
