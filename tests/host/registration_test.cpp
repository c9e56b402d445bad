// Declaring databases, aliases and tables to the host as a data module
// does: the database configuration decides the file and whether it is
// read-only, missing tables are created with their indexes, and tables the
// host cannot serve are refused with a reason.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "host/db/sqlite_schema.h"
#include "platform/com/error_info.h"
#include "tests/host/module_side.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

using namespace hostdb_test;

namespace {

const WideString kNotes = u"Пояснения";

// The notes table as the notes module describes it, with two more indexes
// and a calculated field, which is no column.
ComPtr<TestDataset> NotesText(const WideString& table = u"vorn_text", std::int32_t codeSize = 6) {
  ComPtr<TestDataset> d(NewObject<TestDataset>(table, u"Пояснения. Текст"));
  d->Field(u"ID", ftInteger)
      ->Field(u"S", ftString, 2)
      ->Field(u"CODE", ftString, codeSize)
      ->Field(u"NAME", ftString, 255)
      ->Field(u"TEXT", ftMemo, 1)
      ->Field(u"SHOWN", ftString, 20, false, fkCalculated)
      ->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique)
      ->Index(u"CODE", u"CODE", kIndexCaseInsensitive)
      ->Index(u"sIndex_2", u"S; NAME", kIndexDescending | kIndexUnique | kIndexCaseInsensitive)
      ->Index(u"TEXT", u"TEXT", kIndexCaseInsensitive | kIndexFullText);
  return d;
}

// The rows a full-text query finds, as their IDs.
std::vector<String> Matching(RawDatabase& db, const String& query) {
  std::vector<String> ids;
  for (const auto& row : db.Rows("SELECT ID FROM vorn_text WHERE rowid IN (SELECT rowid FROM vorn_text_fts_TEXT "
                                 "WHERE vorn_text_fts_TEXT MATCH ?1) ORDER BY ID",
                                 &query))
    ids.push_back(row[0]);
  return ids;
}

std::int32_t Exec(HostFixture& host, const String& sql, TestParams* params = nullptr) {
  ComPtr<TestParams> keep(params);
  return ChangedOrRaise(host.Manager().ExecSQL(kNotes, Utf8ToWide(sql), params, true));
}

TestParams* Params() { return NewObject<TestParams>(); }

// A notes file made by someone else: the table with two rows, no indexes.
void MakeNotesFile(const String& file) {
  RawDatabase raw(file);
  raw.Exec("CREATE TABLE vorn_text (ID INTEGER PRIMARY KEY, S VARCHAR(2), CODE VARCHAR(6), NAME VARCHAR(255), "
           "TEXT TEXT); INSERT INTO vorn_text VALUES (1, '01', '01', 'Животные', 'Живые животные');"
           "INSERT INTO vorn_text VALUES (2, '01', '0101', 'Лошади', 'Лошади, ослы, мулы')");
}

}  // namespace

TEST(TableRegistration, SqliteFileDecidesWhichFileADatabaseOpens) {
  ScratchDir dir;
  HostFixture host;
  ComPtr<TestAlias> notes = host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  ComPtr<TestAlias> other = host.DeclareDatabase(u"Other", dir / "other.db3", false);
  ComPtr<TestDataset> text = NotesText();
  EXPECT_EQ(host.Register(kNotes, text.get()), 0);
  EXPECT_EQ(host.Register(u"Other", NewObject<TestDataset>(u"other_table")->Field(u"X", ftInteger)), 0);

  RawDatabase notesFile(dir / "notes.db3");
  EXPECT_EQ(notesFile.Value("SELECT count(*) FROM sqlite_master WHERE name = 'vorn_text'"), "1");
  EXPECT_EQ(notesFile.Value("SELECT count(*) FROM sqlite_master WHERE name = 'other_table'"), "0");
  RawDatabase otherFile(dir / "other.db3");
  EXPECT_EQ(otherFile.Value("SELECT count(*) FROM sqlite_master WHERE name = 'other_table'"), "1");

  // Each alias was given its database's own server; the table info names it.
  GUID guid;
  ASSERT_TRUE(GUID::TryParse(WideToUtf8(BStr::Take(notes->Get_ServerGUID())), guid));
  EXPECT_NE(BStr::Take(notes->Get_ServerGUID()), BStr::Take(other->Get_ServerGUID()));
  ASSERT_TRUE(host.Databases().FindByServerGUID(guid));
  EXPECT_EQ(host.Databases().FindByServerGUID(guid)->Name(), kNotes);
  ComPtr<IQAVTableinfo> info = host.Manager().GetTableInfo(u"VORN_TEXT");
  ASSERT_TRUE(info);
  EXPECT_EQ(test_text::Text(info->Get_ServerGUID()), BStr::Take(notes->Get_ServerGUID()));
  EXPECT_FALSE(BStr::Take(text->Get_ProviderName()).empty());
  EXPECT_EQ(test_text::Text(info->Get_ProviderName()), BStr::Take(text->Get_ProviderName()));
  EXPECT_EQ(test_text::Text(info->Get_TableName()), u"vorn_text");
  EXPECT_EQ(test_text::Text(info->Get_Databasename()), kNotes);
  EXPECT_EQ(test_text::Text(info->Get_FullName()), u"Пояснения. Текст");
  EXPECT_FALSE(info->Get_ReadOnly());
  EXPECT_FALSE(host.Manager().GetTableInfo(u"vorn_images"));
}

TEST(TableRegistration, AMissingTableIsCreatedWithItsIndexes) {
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  ASSERT_EQ(host.Register(kNotes, NotesText().get()), 0);

  RawDatabase raw(dir / "notes.db3");
  EXPECT_EQ(raw.Rows("SELECT name, type, pk FROM pragma_table_info('vorn_text')"),
            (std::vector<std::vector<String>>{{"ID", "INTEGER", "1"},
                                              {"S", "VARCHAR(2)", "0"},
                                              {"CODE", "VARCHAR(6)", "0"},
                                              {"NAME", "VARCHAR(255)", "0"},
                                              {"TEXT", "TEXT", "0"}}));
  EXPECT_EQ(raw.Value("SELECT \"unique\" FROM pragma_index_list('vorn_text') WHERE name = 'vorn_text_CODE'"), "0");
  EXPECT_EQ(raw.Rows("SELECT name, desc, coll FROM pragma_index_xinfo('vorn_text_CODE') WHERE key"),
            (std::vector<std::vector<String>>{{"CODE", "0", "NOCASE"}}));
  EXPECT_EQ(raw.Value("SELECT \"unique\" FROM pragma_index_list('vorn_text') WHERE name = 'vorn_text_sIndex_2'"),
            "1");
  EXPECT_EQ(raw.Rows("SELECT name, desc, coll FROM pragma_index_xinfo('vorn_text_sIndex_2') WHERE key"),
            (std::vector<std::vector<String>>{{"S", "1", "NOCASE"}, {"NAME", "1", "NOCASE"}}));

  // The unique index holds without regard to case.
  EXPECT_EQ(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (1, '01', 'abc')"), 1);
  EXPECT_THROW(Exec(host, "INSERT INTO vorn_text (ID, S, NAME) VALUES (2, '01', 'ABC')"), EDatabaseError);
}

TEST(TableRegistration, AFullTextIndexAnswersMatchQueriesAndFollowsTheTable) {
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  ASSERT_EQ(host.Register(kNotes, NotesText().get()), 0);
  const char* texts[] = {"Живые животные и птицы", "Мясо и пищевые субпродукты", "Рыба и ракообразные, живые"};
  for (int i = 0; i < 3; ++i)
    Exec(host, "INSERT INTO vorn_text (ID, NAME, TEXT) VALUES (:ID, :ID, :TEXT)",
         Params()->Add(u"ID", ftInteger, i + 1)->Add(u"TEXT", ftMemo, OleVariant(texts[i])));
  RawDatabase raw(dir / "notes.db3");
  EXPECT_EQ(Matching(raw, "живые"), (std::vector<String>{"1", "3"}));
  EXPECT_EQ(Matching(raw, "мясо"), (std::vector<String>{"2"}));
  Exec(host, "UPDATE vorn_text SET TEXT = 'Мясо птицы' WHERE ID = 1");
  EXPECT_EQ(Matching(raw, "мясо"), (std::vector<String>{"1", "2"}));
  EXPECT_EQ(Matching(raw, "животные"), (std::vector<String>{}));
  Exec(host, "DELETE FROM vorn_text WHERE ID = 2");
  EXPECT_EQ(Matching(raw, "мясо"), (std::vector<String>{"1"}));
}

TEST(TableRegistration, AReadOnlyDatabaseRefusesEveryChangeAndKeepsItsFile) {
  ScratchDir dir;
  const String file = dir / "vorn.db3";
  MakeNotesFile(file);
  const String before = ReadWholeFile(file);
  {
    HostFixture host;
    host.DeclareDatabase(kNotes, file, true);
    ComPtr<TestDataset> text = NotesText();
    ASSERT_EQ(host.Register(kNotes, text.get()), 0);
    const DBManagerRef manager = host.Manager();
    EXPECT_TRUE(manager.GetTableInfo(u"vorn_text")->Get_ReadOnly());

    HostDatabase& database = *host.Databases().FindDatabase(kNotes);
    TableRows& rows = database.Rows(*database.FindProvider(BStr::Take(text->Get_ProviderName())));
    EXPECT_EQ(rows.Read()->NextRows(-1).size(), 2u);
    const RowChange changes[] = {
        {ChangeKind::kInsert, {OleVariant(3), OleVariant("02")}, {}},
        {ChangeKind::kModify, {OleVariant(), OleVariant("99")}, {OleVariant(1)}},
        {ChangeKind::kDelete, {}, {OleVariant(2)}},
    };
    const ApplyResult result = rows.ApplyAll(changes, -1);
    EXPECT_EQ(result.applied, 0u);
    ASSERT_EQ(result.rejected.size(), 3u);
    for (const RowRejection& r : result.rejected) {
      EXPECT_EQ(r.code, SQLITE_READONLY);
      EXPECT_NE(r.message.find("read-only"), String::npos) << r.message;
    }

    for (const char* sql : {"UPDATE vorn_text SET NAME = 'x'", "DELETE FROM vorn_text", "CREATE TABLE t (x)",
                            "PRAGMA user_version = 7", "CREATE INDEX i ON vorn_text (NAME)"}) {
      try {
        Exec(host, sql);
        ADD_FAILURE() << "ran: " << sql;
      } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("is open read-only"), String::npos) << e.Message();
      }
    }
    EXPECT_NE(host.Register(kNotes, NotesText(u"vorn_new").get()), 0);
    ASSERT_FALSE(host.Databases().Refusals().empty());
    EXPECT_NE(host.Databases().Refusals().back().reason.find("read-only"), String::npos);
    EXPECT_EQ(manager.DropTable(kNotes, u"vorn_text"), E_ACCESSDENIED);
    EXPECT_FALSE(manager.CreateTable(kNotes, NotesText(u"vorn_other").get()));
    EXPECT_NE(TakeErrorMessage().find("read-only"), String::npos);

    // An exchange table lives beside the file, not in it.
    ComPtr<IQAVTableinfo> exchange = manager.CreateExchangeTable(kNotes, text.get(), false);
    ASSERT_TRUE(exchange);
    EXPECT_EQ(Exec(host, "INSERT INTO \"" + WideToUtf8(test_text::Text(exchange->Get_TableName())) + "\" (ID) VALUES (1)"), 1);
  }
  EXPECT_EQ(ReadWholeFile(file), before);
  EXPECT_FALSE(fs::exists(file + "-journal"));
}

TEST(TableRegistration, NamesWithQuotationMarksStandAsTheyAre) {
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  ComPtr<TestDataset> odd(NewObject<TestDataset>(u"t\"; DROP TABLE x; --"));
  odd->Field(u"ключ \"1\"", ftInteger)
      ->Field(u"it's", ftString, 10)
      ->Index(u"ключ \"1\"", u"ключ \"1\"", kIndexPrimary | kIndexUnique)
      ->Index(u"sIndex_1", u"it's", kIndexUnique)
      ->Index(u"it's", u"it's", kIndexFullText);
  ASSERT_EQ(host.Register(kNotes, odd.get()), 0) << host.Databases().Refusals().back().reason;
  Exec(host, "INSERT INTO \"t\"\"; DROP TABLE x; --\" VALUES (1, 'a''b')");
  RawDatabase raw(dir / "notes.db3");
  EXPECT_EQ(raw.Rows("SELECT name FROM pragma_table_info('t\"; DROP TABLE x; --')"),
            (std::vector<std::vector<String>>{{"ключ \"1\""}, {"it's"}}));
  EXPECT_EQ(raw.Value("SELECT \"it's\" FROM \"t\"\"; DROP TABLE x; --_fts_it's\" WHERE \"t\"\"; DROP TABLE x; "
                      "--_fts_it's\" MATCH 'a'"),
            "a'b");
}

TEST(TableRegistration, TablesTheHostCannotServeAreRefusedWithAReason) {
  struct Case {
    const char* what;
    ComPtr<TestDataset> dataset;
    const char* reason;
  };
  auto table = [](const WideString& name) { return ComPtr<TestDataset>(NewObject<TestDataset>(name)); };
  const Case cases[] = {
      {"no name", table(u"")->Field(u"X", ftInteger), "no name"},
      {"no data field", table(u"t1")->Field(u"C", ftInteger, 0, false, fkCalculated), "no data fields"},
      {"a type no column holds", table(u"t2")->Field(u"X", ftADT), "ADT"},
      {"two fields of one name", table(u"t3")->Field(u"X", ftInteger)->Field(u"x", ftString, 5), "two fields"},
      {"an index over a missing field", table(u"t4")->Field(u"X", ftInteger)->Index(u"Y", u"Y", 8), "field Y"},
      {"an auto-increment that is not the key",
       table(u"t5")->Field(u"X", ftString, 5)->Autoinc(u"N")->Index(u"X", u"X", 3), "auto-increment field N"},
      {"a control character in a name", table(u"t6\n")->Field(u"X", ftInteger), "control characters"},
      {"a full-text index over a blob", table(u"t7")->Field(u"B", ftBlob)->Index(u"B", u"B", 64), "binary field B"},
  };
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  for (const Case& c : cases) {
    EXPECT_NE(host.Register(kNotes, c.dataset.get()), 0) << c.what;
    ASSERT_FALSE(host.Databases().Refusals().empty()) << c.what;
    const HostDatabases::Refusal& refusal = host.Databases().Refusals().back();
    EXPECT_EQ(refusal.table, BStr::Take(c.dataset->Get_tablename())) << c.what;
    EXPECT_NE(refusal.reason.find(c.reason), String::npos) << c.what << ": " << refusal.reason;
    EXPECT_TRUE(BStr::Take(c.dataset->Get_ProviderName()).empty()) << c.what;
  }
  EXPECT_EQ(host.Databases().Refusals().size(), std::size(cases));
  RawDatabase raw(dir / "notes.db3");
  EXPECT_EQ(raw.Value("SELECT count(*) FROM sqlite_master"), "0");
  EXPECT_EQ(host.Manager().Get_TableCount(kNotes), 0);
}

TEST(TableRegistration, DatabasesTheHostCannotOpenRefuseTheirTables) {
  ScratchDir dir;
  MakeNotesFile(dir / "vorn.db3");
  HostFixture host;
  ComPtr<IQAVDBConfig> config = host.Ask<IQAVDBConfig>();
  config->WriteValue(Arg(u"Encrypted"), Arg(u"sqlite.file"), Arg(Utf8ToWide(dir / "vorn.db3")));
  config->WriteValue(Arg(u"Encrypted"), Arg(u"SQLITE_ENCRYPT"), Arg(u"key"));
  config->WriteValue(Arg(u"Narrow"), Arg(u"sqlite.file"), Arg(Utf8ToWide(dir / "vorn.db3")));
  config->WriteValue(Arg(u"Narrow"), Arg(u"readonly"), Arg(u"Да"));
  config->WriteValue(Arg(u"Missing"), Arg(u"sqlite.file"), Arg(Utf8ToWide(dir / "absent/nothing.db3")));
  ASSERT_EQ(mkfifo((dir / "fifo.db3").c_str(), 0600), 0);
  config->WriteValue(Arg(u"Fifo"), Arg(u"sqlite.file"), Arg(Utf8ToWide(dir / "fifo.db3")));
  config->WriteValue(Arg(u"Device"), Arg(u"sqlite.file"), Arg(u"/dev/zero"));
  // A file name cut short by a control character would name another file.
  MakeNotesFile(dir / "cut");
  config->WriteValue(Arg(u"Control"), Arg(u"sqlite.file"), Arg(Utf8ToWide(dir / "cut\x01.db3")));
  ComPtr<TestAlias> paradox(NewObject<TestAlias>(u"Paradox", u"BDE"));
  EXPECT_NE(host.Ask<IQAVAliasList>()->RegisterAlias(paradox.get()), 0);
  EXPECT_EQ(BStr::Take(paradox->Get_ServerGUID()), u"");
  ComPtr<TestDataset> wide = NotesText();
  wide->Field(u"EXTRA", ftInteger);
  struct Case {
    WideString database;
    ComPtr<TestDataset> dataset;
    const char* reason;
  };
  const Case cases[] = {
      {u"Unconfigured", NotesText(), "sqlite.file"},
      {u"Encrypted", NotesText(), "encrypted"},
      {u"Paradox", NotesText(), "driver BDE"},
      {u"Narrow", wide, "no column EXTRA"},
      {u"Missing", NotesText(), "Cannot open the database"},
      {u"Fifo", NotesText(), "is not a regular file"},
      {u"Device", NotesText(), "is not a regular file"},
      {u"Control", NotesText(), "control character"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(host.Register(c.database, c.dataset.get()), 0) << WideToUtf8(c.database);
    ASSERT_FALSE(host.Databases().Refusals().empty());
    EXPECT_EQ(host.Databases().Refusals().back().database, c.database);
    EXPECT_NE(host.Databases().Refusals().back().reason.find(c.reason), String::npos)
        << host.Databases().Refusals().back().reason;
  }
}

TEST(TableRegistration, RegisteringATableAgainReplacesItsDescription) {
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  EXPECT_NE(host.Register(kNotes, NotesText(u"vorn_text\x01").get()), 0);
  ASSERT_EQ(host.Register(kNotes, NotesText().get()), 0);
  ComPtr<TestDataset> again = NotesText(u"VORN_TEXT");
  ASSERT_EQ(host.Register(kNotes, again.get()), 0);
  EXPECT_EQ(host.Manager().Get_TableCount(kNotes), 1);
  EXPECT_EQ(test_text::Text(host.Manager().Get_Table(kNotes, 0)->Get_TableName()), u"VORN_TEXT");
  EXPECT_FALSE(host.Manager().Get_Table(kNotes, 1));
  // The refusal of the first, broken attempt is still there; a success clears only its own.
  EXPECT_EQ(host.Databases().Refusals().size(), 1u);
}

class ExecSQLOn : public testing::TestWithParam<Engine> {};
INSTANTIATE_TEST_SUITE_P(Engines, ExecSQLOn, testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

TEST_P(ExecSQLOn, AQuoteLadenParameterChangesExactlyTheRowItNames) {
  TestStore store(GetParam());
  HostFixture host;
  store.Declare(host, kNotes, false);
  // PostgreSQL holds a column to its length; the hostile code needs room.
  ASSERT_EQ(host.Register(kNotes, NotesText(u"vorn_text", 60).get()), 0);
  const WideString hostile = u"x' OR '1'='1\"; DELETE FROM vorn_text; --";
  const WideString codes[] = {u"0101", hostile, u"0102", u"x"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(Exec(host, "INSERT INTO vorn_text (ID, CODE, NAME) VALUES (?, ?, 'old')",
                   Params()->Add(u"", ftInteger, i + 1)->Add(u"", ftString, OleVariant(codes[i]))),
              1);

  const WideString name = u"it's \"new\"; DROP TABLE vorn_text";
  struct Case {
    const char* sql;
    const char16_t* codeName;
    const char16_t* nameName;
  };
  const Case cases[] = {
      {"UPDATE vorn_text SET NAME = :NAME WHERE CODE = :CODE", u"CODE", u"NAME"},
      {"UPDATE vorn_text SET NAME = @name WHERE CODE = @code", u"Code", u"Name"},
      {"UPDATE vorn_text SET NAME = ?2 WHERE CODE = ?1", u"first", u"second"},
      // Markers in literals, quoted names and comments are text, not markers.
      {"UPDATE vorn_text SET NAME = $name /* :CODE ? */ WHERE CODE = $code AND 'a:b?' <> '' AND \"code\" = $CODE "
       "-- ?9\n",
       u"code", u"name"},
  };
  for (const Case& c : cases) {
    store.Exec("UPDATE vorn_text SET NAME = 'old'");
    EXPECT_EQ(Exec(host, c.sql, Params()->Add(c.codeName, ftString, OleVariant(hostile))
                                    ->Add(c.nameName, ftString, OleVariant(name))),
              1)
        << c.sql;
    EXPECT_EQ(store.Rows("SELECT ID, NAME FROM vorn_text ORDER BY ID"),
              (std::vector<std::vector<String>>{{"1", "old"}, {"2", WideToUtf8(name)}, {"3", "old"}, {"4", "old"}}))
        << c.sql;
  }
  EXPECT_EQ(Exec(host, "DELETE FROM vorn_text WHERE CODE = :CODE",
                 Params()->Add(u"CODE", ftString, OleVariant(u"x' OR 1=1 --"))),
            0);
  EXPECT_EQ(store.Value("SELECT count(*) FROM vorn_text"), "4");
  try {
    Exec(host, "DELETE FROM vorn_text WHERE CODE = :CODE AND S = :S", Params()->Add(u"CODE", ftString, OleVariant("x")));
    ADD_FAILURE() << "ran without a value for :S";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find(":S"), String::npos) << e.Message();
  }
  EXPECT_EQ(Exec(host, "DELETE FROM vorn_text WHERE ID > 2; DELETE FROM vorn_text WHERE ID = 1"), 3);
}

TEST_P(ExecSQLOn, AMarkerBeyondEveryParameterIsTheDatabasesErrorNamingIt) {
  TestStore store(GetParam());
  HostFixture host;
  store.Declare(host, kNotes, false);
  ASSERT_EQ(host.Register(kNotes, NotesText().get()), 0);
  try {
    Exec(host, "select ?99999999999999999999", Params()->Add(u"", ftInteger, 1));
    ADD_FAILURE() << "ran with a marker that no parameter answers";
  } catch (const EDatabaseError& e) {
    // SQLite names the markers it takes; the host names the one it found.
    EXPECT_NE(e.Message().find(GetParam() == Engine::kSqlite ? "?250000" : "?99999999999999999999"), String::npos)
        << e.Message();
  }
}

TEST(ExecSQL, BlobParametersTravelAsTheirBytes) {
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  ASSERT_EQ(host.Register(kNotes, NewObject<TestDataset>(u"vorn_images")
                                      ->Field(u"ID", ftInteger)
                                      ->Field(u"PICTURE", ftBlob)
                                      ->Field(u"NOTE", ftMemo)
                                      ->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique)),
            0);
  const String memo = "строка 'в' кавычках";
  EXPECT_EQ(Exec(host, "INSERT INTO vorn_images VALUES (1, :PICTURE, :NOTE)",
                 Params()
                     ->AddBlob(u"PICTURE", ftBlob, {0x89, 'P', 'N', 'G', 0x00, 0xFF})
                     ->AddBlob(u"NOTE", ftMemo, std::vector<std::uint8_t>(memo.begin(), memo.end()))),
            1);
  RawDatabase raw(dir / "notes.db3");
  EXPECT_EQ(raw.Rows("SELECT hex(PICTURE), typeof(PICTURE), NOTE, typeof(NOTE) FROM vorn_images"),
            (std::vector<std::vector<String>>{{"89504E4700FF", "blob", memo, "text"}}));
}

TEST(DatabaseManager, TransactionsDropsAndClosing) {
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  ComPtr<TestDataset> text = NotesText();
  ASSERT_EQ(host.Register(kNotes, text.get()), 0);
  const DBManagerRef manager = host.Manager();
  EXPECT_EQ(manager.Get_DatabaseCount(), 1);
  EXPECT_EQ(manager.Get_DatabaseName(0), kNotes);
  EXPECT_EQ(BStr::Take(manager.GetDriver(kNotes)->DriverTypeName()), u"SQLITE");
  EXPECT_FALSE(manager.GetDriver(u"nowhere"));

  EXPECT_EQ(manager.StartTransaction(kNotes), S_OK);
  EXPECT_TRUE(manager.InTransaction(kNotes));
  Exec(host, "INSERT INTO vorn_text (ID) VALUES (1)");
  EXPECT_EQ(manager.Rollback(kNotes), S_OK);
  EXPECT_FALSE(manager.InTransaction(kNotes));
  EXPECT_EQ(RawDatabase(dir / "notes.db3").Value("SELECT count(*) FROM vorn_text"), "0");
  EXPECT_EQ(manager.Commit(kNotes), E_FAIL);
  EXPECT_FALSE(TakeErrorMessage().empty());

  EXPECT_EQ(manager.RefreshProvider(kNotes, BStr::Take(text->Get_ProviderName())), S_OK);
  EXPECT_EQ(manager.RefreshProvider(kNotes, u"prv_nothing"), E_INVALIDARG);
  ComPtr<IQAVTableinfo> exchange = manager.CreateExchangeTable(kNotes, text.get(), true);
  ASSERT_TRUE(exchange);
  EXPECT_EQ(test_text::Text(exchange->Get_ServerGUID()),
            test_text::Text(manager.GetTableInfo(u"vorn_text")->Get_ServerGUID()));
  EXPECT_TRUE(manager.GetTableInfo(test_text::Text(exchange->Get_TableName())));
  EXPECT_EQ(manager.CloseDatabase(kNotes), S_OK);
  EXPECT_EQ(manager.CloseDatabase(kNotes), S_FALSE);
  EXPECT_FALSE(manager.GetTableInfo(test_text::Text(exchange->Get_TableName())));
  EXPECT_EQ(manager.CloseDatabase(u"nowhere"), E_FAIL);

  EXPECT_EQ(manager.DropTable(kNotes, u"vorn_text"), S_OK);
  EXPECT_EQ(manager.DropTable(kNotes, u"vorn_text"), S_FALSE);
  EXPECT_FALSE(manager.GetTableInfo(u"vorn_text"));
  EXPECT_EQ(RawDatabase(dir / "notes.db3").Value("SELECT count(*) FROM sqlite_master"), "0");
}

namespace {

// A database with a filled notes table, for queries and views.
struct ServedNotes {
  ScratchDir dir;
  HostFixture host;
  DBManagerRef manager;
  HostDatabase* database = nullptr;

  ServedNotes() {
    host.DeclareDatabase(kNotes, dir / "notes.db3", false);
    EXPECT_EQ(host.Register(kNotes, NotesText().get()), 0);
    manager = host.Manager();
    database = host.Databases().FindDatabase(kNotes);
    Exec(host, "INSERT INTO vorn_text (ID, S, CODE, NAME) VALUES (1, '02', 'C1', 'b'), (2, '01', 'C2', 'a'), "
               "(3, '01', 'C1', 'c'), (4, '02', 'C1', 'a')");
  }
  // The rows a provider serves, each its values as texts.
  std::vector<std::vector<String>> Served(const WideString& provider) {
    HostTable* served = database->FindProvider(provider);
    std::vector<std::vector<String>> rows;
    if (!served) return rows;
    for (const auto& row : database->Rows(*served).Read()->NextRows(-1)) {
      std::vector<String>& texts = rows.emplace_back();
      for (const OleVariant& v : row) texts.push_back(VarToStr(v));
    }
    return rows;
  }
};

}  // namespace

TEST(DatabaseManager, OpenSQLServesAQueryAndDescribesItsColumns) {
  ServedNotes notes;
  ComPtr<IQAVDataset> description;
  ComPtr<IQAVTableinfo> info = notes.manager.OpenSQL(
      kNotes, u"SELECT CODE, count(*) AS N, max(NAME) FROM vorn_text GROUP BY CODE ORDER BY CODE; -- per code", 0, 0,
      true, description);
  ASSERT_TRUE(info) << TakeErrorMessage();
  EXPECT_EQ(test_text::Text(info->Get_ServerGUID()),
            test_text::Text(notes.manager.GetTableInfo(u"vorn_text")->Get_ServerGUID()));
  EXPECT_TRUE(info->Get_ReadOnly());
  ASSERT_TRUE(description);
  EXPECT_EQ(BStr::Take(description->Get_ProviderName()), test_text::Text(info->Get_ProviderName()));
  ASSERT_EQ(description->Get_FieldCount(), 3);
  struct Column {
    const char16_t* name;
    TFieldType type;
    std::int32_t size;
  };
  const Column columns[] = {{u"CODE", ftString, 6}, {u"N", ftLargeint, 0}, {u"max(NAME)", ftWideMemo, 0}};
  for (std::int32_t i = 0; i < 3; ++i) {
    ComPtr<IQAVField> field = Adopt(description->Get_Field(i));
    EXPECT_EQ(BStr::Take(field->Get_FieldName()), columns[i].name);
    EXPECT_EQ(field->Get_DataType(), columns[i].type) << WideToUtf8(columns[i].name);
    EXPECT_EQ(field->Get_Size(), columns[i].size) << WideToUtf8(columns[i].name);
  }
  // Out of range the description answers nil, with the list error as the reason.
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(Adopt(description->Get_Field(3)), nullptr);
  EXPECT_NE(TakeErrorMessage().find("List index out of bounds"), String::npos);
  EXPECT_EQ(notes.Served(test_text::Text(info->Get_ProviderName())),
            (std::vector<std::vector<String>>{{"C1", "3", "c"}, {"C2", "1", "a"}}));
  HostTable& query = *notes.database->FindProvider(test_text::Text(info->Get_ProviderName()));
  const RowChange change{ChangeKind::kDelete, {}, {OleVariant("C1")}};
  EXPECT_EQ(notes.database->Rows(query).ApplyAll(std::span(&change, 1), -1).rejected.size(), 1u);

  ComPtr<IQAVTableinfo> page =
      notes.manager.OpenSQL(kNotes, u"SELECT ID FROM vorn_text ORDER BY ID", 1, 2, true, description);
  ASSERT_TRUE(page);
  EXPECT_EQ(notes.Served(test_text::Text(page->Get_ProviderName())), (std::vector<std::vector<String>>{{"2"}, {"3"}}));
  EXPECT_NE(test_text::Text(page->Get_ProviderName()), test_text::Text(info->Get_ProviderName()));
  EXPECT_EQ(notes.manager.RefreshProvider(kNotes, test_text::Text(page->Get_ProviderName())), S_OK);
}

TEST(DatabaseManager, OpenSQLRefusesWhatIsNoQuery) {
  ServedNotes notes;
  struct Case {
    const WideString database;
    const char16_t* sql;
    const char* reason;
  };
  const Case cases[] = {
      {kNotes, u"DELETE FROM vorn_text", "no query"},
      {kNotes, u"DELETE FROM vorn_text RETURNING ID", "changes the database"},
      {kNotes, u"SELECT * FROM vorn_text WHERE ID = ?", "parameters"},
      {kNotes, u"SELECT * FROM nowhere", "no such table"},
      {kNotes, u"SELECT 1; SELECT 2", "one SQL statement"},
      {u"Unknown", u"SELECT 1", "no database"},
  };
  for (const Case& c : cases) {
    ComPtr<IQAVDataset> description;
    EXPECT_FALSE(notes.manager.OpenSQL(c.database, c.sql, 0, 0, false, description)) << c.reason;
    EXPECT_FALSE(description);
    const String why = TakeErrorMessage();
    EXPECT_NE(why.find(c.reason), String::npos) << why;
  }
  EXPECT_EQ(RawDatabase(notes.dir / "notes.db3").Value("SELECT count(*) FROM vorn_text"), "4");
}

TEST(DatabaseManager, OpenTableViewServesTheRowsOfKeyValuesInTheirOrder) {
  ServedNotes notes;
  struct Case {
    const char16_t* keyFields;
    OleVariant keyValues;
    std::vector<String> ids;
  };
  const Case cases[] = {
      {u"CODE", VarArrayOf({OleVariant("C1")}), {"1", "3", "4"}},
      {u"CODE;S", VarArrayOf({OleVariant("C1"), OleVariant("02")}), {"1", "4"}},
      {u"sIndex_2", VarArrayOf({}), {"2", "3", "4", "1"}},
      {u"S; NAME", OleVariant("01"), {"2", "3"}},
      {u"", OleVariant(), {"1", "2", "3", "4"}},
  };
  for (const Case& c : cases) {
    ComPtr<IQAVTableinfo> view;
    ASSERT_EQ(notes.manager.OpenTableView(u"vorn_text", c.keyFields, c.keyValues, view), S_OK) << TakeErrorMessage();
    EXPECT_EQ(test_text::Text(view->Get_TableName()), u"vorn_text");
    EXPECT_NE(test_text::Text(view->Get_ProviderName()),
              test_text::Text(notes.manager.GetTableInfo(u"vorn_text")->Get_ProviderName()));
    std::vector<String> ids;
    for (const auto& row : notes.Served(test_text::Text(view->Get_ProviderName()))) ids.push_back(row[0]);
    EXPECT_EQ(ids, c.ids) << WideToUtf8(c.keyFields);
  }
  ComPtr<IQAVTableinfo> view;
  for (const auto& [table, fields, values] :
       {std::tuple{u"vorn_text", u"PRICE", VarArrayOf({})}, std::tuple{u"nowhere", u"ID", VarArrayOf({})},
        std::tuple{u"vorn_text", u"ID", VarArrayOf({OleVariant(1), OleVariant(2)})}}) {
    EXPECT_EQ(notes.manager.OpenTableView(table, fields, values, view), E_INVALIDARG);
    EXPECT_FALSE(view);
    EXPECT_FALSE(TakeErrorMessage().empty());
  }
  // A view's changes are the table's; closing the database ends the view.
  ASSERT_EQ(notes.manager.OpenTableView(u"vorn_text", u"ID", VarArrayOf({OleVariant(2)}), view), S_OK);
  HostTable& served = *notes.database->FindProvider(test_text::Text(view->Get_ProviderName()));
  notes.database->Rows(served).Apply({ChangeKind::kModify, {OleVariant(), OleVariant(), OleVariant(), OleVariant("z")},
                                      {OleVariant(2)}});
  EXPECT_EQ(RawDatabase(notes.dir / "notes.db3").Value("SELECT NAME FROM vorn_text WHERE ID = 2"), "z");
  EXPECT_EQ(notes.manager.CloseDatabase(kNotes), S_OK);
  EXPECT_FALSE(notes.database->FindProvider(test_text::Text(view->Get_ProviderName())));
}

// The slots as a C host calls them: nil where the declaration allows it,
// and every text and interface given back the caller's.
TEST(DatabaseManager, TheSlotsTakeNilWhereTheirDeclarationAllowsIt) {
  ServedNotes notes;
  IDBManager2* manager = notes.manager.get();
  const BStr database(kNotes);
  BSTR name = manager->Get_DatabaseName(0);
  EXPECT_EQ(BStr::Take(name), kNotes);
  EXPECT_EQ(manager->Get_DatabaseName(1), nullptr);
  EXPECT_EQ(manager->Get_DatabaseName(-1), nullptr);
  EXPECT_EQ(manager->InTransaction(database.get()), VARIANT_FALSE);

  // A query without a place for its description is served all the same.
  const ComPtr<IQAVTableinfo> query =
      Adopt(manager->OpenSQL(database.get(), BStr(u"SELECT ID FROM vorn_text").get(), 0, 0, VARIANT_TRUE, nullptr));
  ASSERT_TRUE(query) << TakeErrorMessage();
  EXPECT_EQ(notes.Served(test_text::Text(query->Get_ProviderName())).size(), 4u);

  // Nil key values select every row; the out-argument is set to nil first.
  IQAVTableinfo* view = query.get();
  ASSERT_EQ(manager->OpenTableView(BStr(u"nowhere").get(), BStr(u"ID").get(), nullptr, &view), E_INVALIDARG);
  EXPECT_EQ(view, nullptr);
  ASSERT_EQ(manager->OpenTableView(BStr(u"vorn_text").get(), nullptr, nullptr, &view), S_OK) << TakeErrorMessage();
  const ComPtr<IQAVTableinfo> all = Adopt(view);
  EXPECT_EQ(notes.Served(test_text::Text(all->Get_ProviderName())).size(), 4u);
}

TEST(DatabaseManager, EveryFailureIsAnsweredInTheResultWithTheReason) {
  ScratchDir dir;
  HostFixture host;
  host.DeclareDatabase(kNotes, dir / "notes.db3", false);
  ASSERT_EQ(host.Register(kNotes, NotesText().get()), 0);
  const DBManagerRef manager = host.Manager();
  struct Case {
    const char* what;
    std::function<bool()> failed;  // the operation's failure answer
  };
  const Case cases[] = {
      {"ExecSQL of a statement the engine refuses",
       [&] { return manager.ExecSQL(kNotes, u"INSERT INTO nowhere VALUES (1)", nullptr, false) == -1; }},
      {"ExecSQL on an unknown database",
       [&] { return manager.ExecSQL(u"unknown", u"DELETE FROM vorn_text", nullptr, false) == -1; }},
      {"OpenSQL of a query the engine refuses",
       [&] {
         ComPtr<IQAVDataset> description;
         return !manager.OpenSQL(kNotes, u"SELECT * FROM nowhere", 0, 0, false, description) && !description;
       }},
      {"CreateTable without a description", [&] { return !manager.CreateTable(kNotes, nullptr); }},
      {"Commit without a transaction", [&] { return manager.Commit(kNotes) == E_FAIL; }},
      {"StartTransaction on an unknown database", [&] { return manager.StartTransaction(u"unknown") == E_FAIL; }},
      {"RefreshProvider of a provider the database lacks",
       [&] { return manager.RefreshProvider(kNotes, u"prv_nothing") == E_INVALIDARG; }},
      {"OpenTableView without a place for the table info",
       [&] {
         return manager.get()->OpenTableView(BStr(u"vorn_text").get(), BStr(u"ID").get(), nullptr, nullptr) ==
                E_POINTER;
       }},
  };
  for (const Case& c : cases) {
    SetErrorInfo(0, nullptr);
    bool failed = false;
    EXPECT_NO_THROW(failed = c.failed()) << c.what;
    EXPECT_TRUE(failed) << c.what;
    EXPECT_NE(TakeErrorMessage(), "") << c.what;
  }
}
