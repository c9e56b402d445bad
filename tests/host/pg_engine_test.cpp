// The host's databases on PostgreSQL where the engine shows: tables made
// under the lower-case names that the module's unquoted SQL reaches, with
// their indexes and full-text column, the module's spelling kept in what the
// host describes, passwords never shown, a server that goes away and comes
// back while the host runs, and two host processes over one database.
#include <gtest/gtest.h>

#include "host/db/host_appserver.h"
#include "host/db/tables_listing.h"
#include "platform/com/error_info.h"
#include "tests/host/module_side.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

using namespace hostdb_test;

namespace {

const WideString kNotes = u"Пояснения";
using Rows = std::vector<std::vector<String>>;

ComPtr<TestDataset> NotesText() {
  ComPtr<TestDataset> d(NewObject<TestDataset>(u"vorn_text", u"Пояснения. Текст"));
  d->Field(u"ID", ftInteger, 0, true)
      ->Field(u"S", ftString, 2)
      ->Field(u"CODE", ftString, 6)
      ->Field(u"NAME", ftString, 255)
      ->Field(u"TEXT", ftMemo)
      ->Field(u"UID", ftGuid, 38)
      ->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique)
      ->Index(u"CODE", u"CODE", kIndexCaseInsensitive)
      ->Index(u"sIndex_2", u"S; NAME", kIndexDescending | kIndexUnique | kIndexCaseInsensitive)
      ->Index(u"TEXT", u"NAME; TEXT", kIndexFullText);
  return d;
}

std::int32_t Exec(HostFixture& host, const String& sql, TestParams* params = nullptr) {
  ComPtr<TestParams> keep(params);
  return ChangedOrRaise(host.Manager().ExecSQL(kNotes, Utf8ToWide(sql), params, false));
}

// The parameters of notes row i (from 0): ID i + 1, a name, a text, a GUID.
TestParams* Params(int i, const char* text) {
  return NewObject<TestParams>()
      ->Add(u"ID", ftInteger, OleVariant(std::int32_t(i + 1)))
      ->Add(u"NAME", ftString, OleVariant("Name " + std::to_string(i + 1)))
      ->Add(u"TEXT", ftMemo, OleVariant(text))
      ->Add(u"UID", ftGuid, OleVariant("{0000000" + std::to_string(i) + "-0000-4000-8000-00000000000a}"));
}

}  // namespace

TEST(PostgresEngine, TablesAreMadeUnderLowerCaseNamesWithTheirIndexesAndFullTextColumn) {
  TestStore store(Engine::kPostgres);
  HostFixture host;
  store.Declare(host, kNotes, false);
  ComPtr<TestDataset> text = NotesText();
  ASSERT_EQ(host.Register(kNotes, text.get()), 0) << host.Databases().Refusals().back().reason;

  EXPECT_EQ(store.Rows("SELECT column_name, data_type, is_nullable FROM information_schema.columns WHERE table_name "
                       "= 'vorn_text' ORDER BY ordinal_position"),
            (Rows{{"id", "integer", "NO"},
                  {"s", "character varying", "YES"},
                  {"code", "character varying", "YES"},
                  {"name", "character varying", "YES"},
                  {"text", "text", "YES"},
                  {"uid", "uuid", "YES"},
                  {"fts_text", "tsvector", "YES"}}));
  EXPECT_EQ(store.Rows("SELECT indexname, indexdef FROM pg_indexes WHERE tablename = 'vorn_text' ORDER BY indexname"),
            (Rows{{"vorn_text_code", "CREATE INDEX vorn_text_code ON public.vorn_text USING btree (lower((code)::text))"},
                  {"vorn_text_pkey", "CREATE UNIQUE INDEX vorn_text_pkey ON public.vorn_text USING btree (id)"},
                  {"vorn_text_sindex_2", "CREATE UNIQUE INDEX vorn_text_sindex_2 ON public.vorn_text USING btree "
                                         "(lower((s)::text) DESC, lower((name)::text) DESC)"},
                  {"vorn_text_text", "CREATE INDEX vorn_text_text ON public.vorn_text USING gin (fts_text)"}}));

  // The module's unquoted SQL reaches the table; the unique index ignores case.
  const char* texts[] = {"Живые лошади и ослы", "Мясо и пищевые субпродукты", "Рыба, живая"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Exec(host, "insert into vorn_text (ID, S, NAME, TEXT, UID) values (:ID, '01', :NAME, :TEXT, :UID)",
                   Params(i, texts[i])),
              1);
  EXPECT_THROW(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (9, '01', 'NAME 1')"), EDatabaseError);
  // The full-text column follows the rows, in Russian word forms.
  auto matching = [&](const String& words) {
    std::vector<String> ids;
    for (const auto& row : store.Rows("SELECT id FROM vorn_text WHERE fts_text @@ plainto_tsquery('russian', $1) "
                                      "ORDER BY id",
                                      &words))
      ids.push_back(row[0]);
    return ids;
  };
  EXPECT_EQ(matching("лошадь"), (std::vector<String>{"1"}));
  EXPECT_EQ(matching("живой"), (std::vector<String>{"1", "3"}));
  Exec(host, "UPDATE vorn_text SET TEXT = 'Мясо лошадей' WHERE ID = 2");
  EXPECT_EQ(matching("лошадь"), (std::vector<String>{"1", "2"}));

  // What the host describes keeps the module's spelling; GUIDs come back as GUID texts.
  ComPtr<IQAVDataset> description;
  ComPtr<IQAVTableinfo> query = host.Manager().OpenSQL(
      kNotes, u"select id, name, uid, count(*) over () as total from vorn_text order by id", 0, 0, false, description);
  ASSERT_TRUE(query) << TakeErrorMessage();
  std::vector<WideString> names;
  for (std::int32_t i = 0; i < description->Get_FieldCount(); ++i)
    names.push_back(BStr::Take(Adopt(description->Get_Field(i))->Get_FieldName()));
  EXPECT_EQ(names, (std::vector<WideString>{u"ID", u"NAME", u"UID", u"total"}));
  ComPtr<TestAlias> alias(NewObject<TestAlias>(kNotes, u"POSTGRESQL"));
  ASSERT_EQ(host.Ask<IQAVAliasList>()->RegisterAlias(alias.get()), 0);
  ObjectPtr<HostConnection> connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  ObjectPtr<TClientDataSet> rows = connection->Client(test_text::Text(query->Get_ProviderName()));
  rows->Open();
  EXPECT_EQ(rows->FieldByName("UID")->AsString(), "{00000000-0000-4000-8000-00000000000A}");
  EXPECT_EQ(rows->FieldByName("total")->AsInteger(), 3);
  rows.reset();
  connection.reset();
}

TEST(PostgresEngine, APasswordIsNeverShown) {
  const String secret = "s3cret-word";
  // Servers that are not there, so that opening fails and says why.
  for (const String& conninfo : {"host=/nonexistent/qav user=qav dbname=notes password=" + secret,
                                "postgresql://qav:" + secret + "@/notes?host=/nonexistent/qav"}) {
    SCOPED_TRACE(conninfo);
    HostFixture host;
    ComPtr<IQAVDBConfig> config = host.Ask<IQAVDBConfig>();
    config->WriteValue(Arg(kNotes), Arg(u"postgresql.conninfo"), Arg(Utf8ToWide(conninfo)));
    ComPtr<TestAlias> alias(NewObject<TestAlias>(kNotes, u"POSTGRESQL"));
    ASSERT_EQ(host.Ask<IQAVAliasList>()->RegisterAlias(alias.get()), 0);
    EXPECT_NE(host.Register(kNotes, NotesText().get()), 0);
    const String reason = host.Databases().Refusals().back().reason;
    EXPECT_NE(reason.find("Cannot open the database Пояснения ("), String::npos) << reason;
    EXPECT_NE(reason.find("user=qav"), String::npos) << reason;
    EXPECT_NE(reason.find("dbname=notes"), String::npos) << reason;
    const String listing = TablesListing(host.Databases());
    EXPECT_NE(listing.find("host=/nonexistent/qav"), String::npos) << listing;
    for (const String& shown : {reason, listing}) EXPECT_EQ(shown.find(secret), String::npos) << shown;
    // The driver of such a database is PostgreSQL's, whether it opens or not.
    EXPECT_EQ(BStr::Take(host.Manager().GetDriver(kNotes)->DriverTypeName()), u"POSTGRESQL");
  }
}

TEST(PostgresEngine, AServerThatGoesAwayFailsRequestsClearlyAndServesThemAgainWhenBack) {
  pg_test::OwnServer server;
  pg_test::ScratchDatabase database(server.Conninfo());
  HostFixture host;
  ComPtr<TestAlias> alias = host.DeclarePostgres(kNotes, database.Conninfo(), false);
  ComPtr<TestDataset> text = NotesText();
  ASSERT_EQ(host.Register(kNotes, text.get()), 0);
  ASSERT_EQ(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (1, '01', 'before')"), 1);
  ObjectPtr<HostConnection> connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  auto names = [&] {
    ObjectPtr<TClientDataSet> ds = connection->Client(BStr::Take(text->Get_ProviderName()));
    ds->Open();
    std::vector<String> found;
    for (ds->First(); !ds->Eof(); ds->Next()) found.push_back(ds->FieldByName("NAME")->AsString());
    return found;
  };
  EXPECT_EQ(names(), (std::vector<String>{"before"}));

  server.Control("stop");
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      names();
      ADD_FAILURE() << "read from a server that is gone";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("The database Пояснения (" ), String::npos) << e.Message();
      EXPECT_NE(e.Message().find("dbname=" + database.Name()), String::npos) << e.Message();
      EXPECT_NE(e.Message().find("cannot be reached"), String::npos) << e.Message();
    }
  }
  EXPECT_THROW(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (2, '01', 'meanwhile')"), EDatabaseError);

  server.Control("start");
  EXPECT_EQ(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (2, '01', 'after')"), 1);
  EXPECT_EQ(names(), (std::vector<String>{"before", "after"}));
  connection.reset();
}

namespace {

// A host with its own connection to one database, as a workstation has it.
struct Workstation {
  HostFixture host;
  ComPtr<TestAlias> alias;
  ComPtr<TestDataset> text = NotesText();
  ObjectPtr<HostConnection> connection;
  explicit Workstation(const String& conninfo) {
    alias = host.DeclarePostgres(kNotes, conninfo, false);
    if (host.Register(kNotes, text.get()) != 0) throw Exception(host.Databases().Refusals().back().reason);
    connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  }
  ~Workstation() { connection.reset(); }
  ObjectPtr<TClientDataSet> Open() {
    ObjectPtr<TClientDataSet> ds = connection->Client(BStr::Take(text->Get_ProviderName()));
    ds->Open();
    return ds;
  }
};

std::vector<String> Names(TClientDataSet& ds) {
  std::vector<String> found;
  for (ds.First(); !ds.Eof(); ds.Next())
    found.push_back(ds.FieldByName("ID")->AsString() + ":" + ds.FieldByName("NAME")->AsString());
  return found;
}

void AddNote(TClientDataSet& ds, int id, const String& name) {
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(id);
  ds.FieldByName("S")->SetAsString("01");
  ds.FieldByName("NAME")->SetAsString(name);
  ds.Post();
}

void RenameNote(TClientDataSet& ds, int id, const String& name) {
  if (!ds.Locate("ID", OleVariant(std::int32_t(id)), {})) throw Exception("no row " + std::to_string(id));
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString(name);
  ds.Post();
}

// The messages of the changes a delta had refused.
std::vector<String> Refusals(TClientDataSet& ds, int maxErrors) {
  std::vector<String> refused;
  ds.OnReconcileError = [&](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    refused.push_back(E.Message());
  };
  ds.ApplyUpdates(maxErrors);
  ds.OnReconcileError = nullptr;
  return refused;
}

}  // namespace

TEST(PostgresEngine, TwoHostProcessesOverOneDatabaseSeeEachOthersCommitsAndNeitherOverwritesTheOther) {
  pg_test::ScratchDatabase database;
  Workstation first(database.Conninfo());
  ObjectPtr<TClientDataSet> a = first.Open();
  AddNote(*a, 1, "first's 1");
  AddNote(*a, 2, "first's 2");
  ASSERT_EQ(a->ApplyUpdates(0), 0);

  // The other host runs in a process of its own; the two take turns through pipes.
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    String outcome = "ok";
    try {
      Workstation second(database.Conninfo());
      ObjectPtr<TClientDataSet> b = second.Open();
      if (Names(*b) != std::vector<String>{"1:first's 1", "2:first's 2"}) throw Exception("did not see row 1 and 2");
      char turn = 'r';
      if (::write(toParent[1], &turn, 1) != 1 || ::read(toChild[0], &turn, 1) != 1) throw Exception("lost its turn");
      RenameNote(*b, 2, "second changed 2");
      AddNote(*b, 3, "second's 3");
      const std::vector<String> refused = Refusals(*b, -1);
      if (refused.size() != 1 || refused[0].find("(ID = 2) was changed by someone else") == String::npos)
        throw Exception("the change of row 2 was not refused as changed meanwhile");
      if (b->ChangeCount() != 1) throw Exception("the refused change left the log");
    } catch (const Exception& e) {
      outcome = e.Message();
    }
    const ssize_t written = ::write(toParent[1], outcome.data(), outcome.size());
    ::_exit(written == ssize_t(outcome.size()) && outcome == "ok" ? 0 : 1);
  }
  ::close(toChild[0]);
  ::close(toParent[1]);
  char turn = 0;
  ASSERT_EQ(::read(toParent[0], &turn, 1), 1);
  RenameNote(*a, 2, "first changed 2");
  EXPECT_EQ(a->ApplyUpdates(0), 0);
  turn = 'g';
  ASSERT_EQ(::write(toChild[1], &turn, 1), 1);
  String outcome(256, '\0');
  outcome.resize(std::size_t(std::max<ssize_t>(0, ::read(toParent[0], outcome.data(), outcome.size()))));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(outcome, "ok");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(toChild[1]);
  ::close(toParent[0]);

  // The other's commit is seen here; nothing of either was lost.
  EXPECT_EQ(Names(*first.Open()), (std::vector<String>{"1:first's 1", "2:first changed 2", "3:second's 3"}));
  pg_test::RawPg raw(database.Conninfo());
  EXPECT_EQ(raw.Rows("SELECT id, name FROM vorn_text ORDER BY id"),
            (Rows{{"1", "first's 1"}, {"2", "first changed 2"}, {"3", "second's 3"}}));
}

TEST(PostgresEngine, AReadOnlyDatabaseMakesExchangeTablesOfItsSessionAlone) {
  TestStore store(Engine::kPostgres);
  {
    HostFixture maker;
    store.Declare(maker, kNotes, false);
    ASSERT_EQ(maker.Register(kNotes, NotesText().get()), 0);
  }
  HostFixture host;
  store.Declare(host, kNotes, true);
  ComPtr<TestDataset> text = NotesText();
  ASSERT_EQ(host.Register(kNotes, text.get()), 0);
  const DBManagerRef manager = host.Manager();
  ComPtr<IQAVTableinfo> exchange = manager.CreateExchangeTable(kNotes, text.get(), true);
  ASSERT_TRUE(exchange) << TakeErrorMessage();
  EXPECT_FALSE(exchange->Get_ReadOnly());
  EXPECT_FALSE(store.Rows("SELECT 1 FROM pg_tables WHERE tablename = 'vorn_text' AND schemaname = 'public'").empty());
  // The table is the session's: the database itself has no such table.
  const String name = AnsiLowerCase(WideToUtf8(test_text::Text(exchange->Get_TableName())));
  EXPECT_TRUE(store.Rows("SELECT 1 FROM pg_tables WHERE tablename = $1 AND schemaname = 'public'", &name).empty());
  EXPECT_THROW(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (1, '01', 'x')"), EDatabaseError);
  {
    // The exchange table takes a delta through its provider, as on SQLite.
    ComPtr<TestAlias> alias(NewObject<TestAlias>(kNotes, u"POSTGRESQL"));
    ASSERT_EQ(host.Ask<IQAVAliasList>()->RegisterAlias(alias.get()), 0);
    ObjectPtr<HostConnection> connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
    ObjectPtr<TClientDataSet> rows = connection->Client(test_text::Text(exchange->Get_ProviderName()));
    rows->Open();
    rows->Append();
    rows->FieldByName("ID")->SetAsInteger(1);
    rows->FieldByName("S")->SetAsString("01");
    rows->FieldByName("NAME")->SetAsString("exchanged");
    rows->Post();
    EXPECT_EQ(rows->ApplyUpdates(0), 0) << TakeErrorMessage();
    ObjectPtr<TClientDataSet> reread = connection->Client(test_text::Text(exchange->Get_ProviderName()));
    reread->Open();
    EXPECT_EQ(reread->RecordCount(), 1);
    EXPECT_EQ(reread->FieldByName("NAME")->AsString(), "exchanged");
  }
  EXPECT_EQ(manager.DropTable(kNotes, test_text::Text(exchange->Get_TableName())), S_OK) << TakeErrorMessage();
  EXPECT_FALSE(manager.GetTableInfo(test_text::Text(exchange->Get_TableName())));
  EXPECT_EQ(manager.DropTable(kNotes, u"vorn_text"), E_ACCESSDENIED);
  EXPECT_FALSE(store.Rows("SELECT 1 FROM pg_tables WHERE tablename = 'vorn_text'").empty());
}

TEST(PostgresEngine, OpenSQLRefusesWhatIsNoQueryAndRunsNothingOfIt) {
  TestStore store(Engine::kPostgres);
  HostFixture host;
  store.Declare(host, kNotes, false);
  ASSERT_EQ(host.Register(kNotes, NotesText().get()), 0);
  ASSERT_EQ(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (1, '01', 'kept')"), 1);
  const struct {
    const char16_t* sql;
    const char* reason;
  } cases[] = {
      {u"DELETE FROM vorn_text", "no query that only reads"},
      {u"DELETE FROM vorn_text RETURNING ID", "no query that only reads"},
      {u"WITH gone AS (DELETE FROM vorn_text RETURNING ID) SELECT * FROM gone", "data-modifying"},
      {u"SELECT * FROM vorn_text WHERE ID = $1", "parameters"},
      {u"SELECT * FROM nowhere", "does not exist"},
      {u"SELECT 1; COMMIT; DELETE FROM vorn_text", "multiple commands"},
  };
  for (const auto& c : cases) {
    ComPtr<IQAVDataset> description;
    EXPECT_FALSE(host.Manager().OpenSQL(kNotes, c.sql, 0, 0, false, description)) << c.reason;
    const String why = TakeErrorMessage();
    EXPECT_NE(why.find(c.reason), String::npos) << why;
  }
  EXPECT_EQ(store.Value("SELECT count(*) FROM vorn_text"), "1");
  EXPECT_FALSE(host.Manager().InTransaction(kNotes));
}

TEST(PostgresEngine, TransactionsDropsAndClosing) {
  TestStore store(Engine::kPostgres);
  HostFixture host;
  store.Declare(host, kNotes, false);
  ComPtr<TestDataset> text = NotesText();
  ASSERT_EQ(host.Register(kNotes, text.get()), 0);
  const DBManagerRef manager = host.Manager();

  EXPECT_EQ(manager.StartTransaction(kNotes), S_OK);
  EXPECT_TRUE(manager.InTransaction(kNotes));
  Exec(host, "INSERT INTO vorn_text (ID, S) VALUES (1, '01')");
  EXPECT_EQ(manager.Rollback(kNotes), S_OK);
  EXPECT_FALSE(manager.InTransaction(kNotes));
  EXPECT_EQ(store.Value("SELECT count(*) FROM vorn_text"), "0");
  EXPECT_EQ(manager.Commit(kNotes), E_FAIL);
  EXPECT_NE(TakeErrorMessage().find("has no transaction to commit"), String::npos);
  EXPECT_EQ(manager.StartTransaction(kNotes), S_OK);
  Exec(host, "INSERT INTO vorn_text (ID, S) VALUES (2, '01')");
  EXPECT_EQ(store.Value("SELECT count(*) FROM vorn_text"), "0");  // not yet seen by others
  EXPECT_EQ(manager.Commit(kNotes), S_OK);
  EXPECT_EQ(store.Value("SELECT count(*) FROM vorn_text"), "1");

  ComPtr<IQAVTableinfo> exchange = manager.CreateExchangeTable(kNotes, text.get(), true);
  ASSERT_TRUE(exchange) << TakeErrorMessage();
  EXPECT_EQ(manager.CloseDatabase(kNotes), S_OK);
  EXPECT_EQ(manager.CloseDatabase(kNotes), S_FALSE);
  EXPECT_FALSE(manager.GetTableInfo(test_text::Text(exchange->Get_TableName())));
  EXPECT_EQ(manager.DropTable(kNotes, u"vorn_text"), S_OK);
  EXPECT_EQ(manager.DropTable(kNotes, u"vorn_text"), S_FALSE);
  EXPECT_TRUE(store.Rows("SELECT 1 FROM pg_tables WHERE schemaname = 'public'").empty());
}
