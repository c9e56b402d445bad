// A database's application server, reached as the module's tables reach it:
// an alias's server GUID handed to IQAVServer2.CreateServerObject, and client
// data sets over its providers that fetch rows in packets, select them by
// parameters, and apply inserts, changes and deletes, rejected ones coming
// back with the engine's message and code; every case runs over SQLite and
// over PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "host/db/host_appserver.h"
#include "host/db/sqlite_database.h"
#include "platform/com/error_info.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/numbers.h"
#include "tests/host/module_side.h"

using namespace hostdb_test;

namespace {

const WideString kStore = u"Склад";
const WideString kGoods = u"prv_goods";
using Strings = std::vector<String>;

ComPtr<TestDataset> GoodsDescription() {
  ComPtr<TestDataset> d(NewObject<TestDataset>(u"goods", u"Товары"));
  d->Field(u"ID", ftInteger, 0, true)
      ->Field(u"CODE", ftString, 10)
      ->Field(u"NAME", ftWideString, 60)
      ->Field(u"PRICE", ftFloat)
      ->Field(u"D", ftDate)
      ->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique)
      ->Index(u"CODE", u"CODE", 0);
  return d;
}

// Row i of the goods: its code, name, price and date.
String CodeOf(int i) { return "C" + std::to_string(i % 3); }
String NameOf(int i) { return "Товар \"" + std::to_string(i) + "\""; }
double PriceOf(int i) { return i * 1.5; }
TDateTime DateOf(int i) { return EncodeDate(2024, 3, 1) + i; }

// A database with the goods 1..rows, made by someone else.
void MakeStore(TestStore& db, int rows) {
  const String n = std::to_string(rows);
  if (db.OnPostgres()) {
    db.Exec("CREATE TABLE goods (ID integer PRIMARY KEY, CODE varchar(10), NAME varchar(60), PRICE double precision, "
            "D date)");
    db.Exec("INSERT INTO goods SELECT i, 'C' || (i % 3), 'Товар \"' || i || '\"', i * 1.5, date '2024-03-01' + i "
            "FROM generate_series(1, " + n + ") AS i");
    return;
  }
  db.Exec("CREATE TABLE goods (ID INTEGER PRIMARY KEY, CODE VARCHAR(10), NAME NVARCHAR(60), PRICE DOUBLE, D DATE)");
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
          ") INSERT INTO goods SELECT i, 'C' || (i % 3), 'Товар \"' || i || '\"', i * 1.5, "
          "date('2024-03-01', '+' || i || ' days') FROM n");
}

// The host serving the store, and a connection to the store's application
// server made the way an alias makes it.
struct ServedStore {
  TestStore db;
  String file = db.File();
  std::unique_ptr<HostFixture> host;
  ComPtr<TestAlias> alias;
  ComPtr<IQAVServer2> factory;
  ObjectPtr<HostConnection> connection;

  explicit ServedStore(int rows, bool readOnly = false, Engine engine = Engine::kSqlite) : db(engine) {
    MakeStore(db, rows);
    host = std::make_unique<HostFixture>();
    alias = db.Declare(*host, kStore, readOnly);
    ComPtr<TestDataset> goods = GoodsDescription();
    EXPECT_EQ(host->Register(kStore, goods.get()), 0);
    EXPECT_EQ(BStr::Take(goods->Get_ProviderName()), kGoods);
    factory = host->Ask<IQAVServer2>();
    connection = MakeObject<HostConnection>(factory, BStr::Take(alias->Get_ServerGUID()));
  }
  ~ServedStore() { Close(); }
  // Ends the host; the file stays.
  void Close() {
    connection.reset();
    host.reset();
  }

  GUID ServerGUID() const { return StringToGUID(WideToUtf8(BStr::Take(alias->Get_ServerGUID()))); }
  DBManagerRef Manager() {
    if (!manager) manager = host->Manager();
    return manager;
  }
  DBManagerRef manager;
};

Strings Column(TClientDataSet& ds, const String& field) {
  Strings values;
  for (ds.First(); !ds.Eof(); ds.Next()) values.push_back(ds.FieldByName(field)->AsString());
  return values;
}

// Each row's ID, code, name and price, as a client data set shows them and
// as SQLite has them.
Strings Rows(TClientDataSet& ds) {
  Strings rows;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    auto text = [&](const char* field) { return ds.FieldByName(field)->IsNull() ? String("NULL") : ds.FieldByName(field)->AsString(); };
    rows.push_back(text("ID") + "|" + text("CODE") + "|" + text("NAME") + "|" + text("PRICE"));
  }
  return rows;
}

Strings Rows(TestStore& raw) {
  Strings rows;
  for (const auto& r : raw.Rows("SELECT ID, CODE, NAME, PRICE FROM goods ORDER BY ID")) {
    const String price = r[3] == "NULL" ? r[3] : FloatToStr(std::stod(r[3]));
    rows.push_back(r[0] + "|" + r[1] + "|" + r[2] + "|" + price);
  }
  return rows;
}

void Append(TClientDataSet& ds, int id, const String& name) {
  ds.Append();
  ds.FieldByName("ID")->SetAsInteger(id);
  ds.FieldByName("CODE")->SetAsString("C9");
  ds.FieldByName("NAME")->SetAsString(name);
  ds.FieldByName("PRICE")->SetAsFloat(2.25);
  ds.Post();
}

// The number of records of a packet.
int RecordsOf(const OleVariant& packet) {
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetData(packet);
  return ds->RecordCount();
}

struct Rejection {
  String message;
  std::int32_t code;
  TUpdateKind kind;
};

std::vector<Rejection>& CollectRejections(TClientDataSet& ds, std::vector<Rejection>& seen) {
  ds.OnReconcileError = [&seen](TClientDataSet*, EReconcileError& E, TUpdateKind kind, TReconcileAction&) {
    seen.push_back({E.Message(), E.ErrorCode(), kind});
  };
  return seen;
}

class AppServerOn : public testing::TestWithParam<Engine> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, AppServerOn, testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

TEST_P(AppServerOn, IsANewObjectForTheServerGUIDOfADatabase) {
  ServedStore store(3, false, GetParam());
  EXPECT_TRUE(store.factory->HasServerObject(store.ServerGUID()));
  const GUID other = StringToGUID("{6A1C0D3E-1F2A-4B5C-9D8E-7F6A5B4C3D2E}");
  EXPECT_FALSE(store.factory->HasServerObject(other));
  EXPECT_FALSE(Adopt(store.factory->CreateServerObject(other)));
  EXPECT_NE(TakeErrorMessage().find(GUIDToString(other)), String::npos);

  const ComPtr<IUnknown> first = Adopt(store.factory->CreateServerObject(store.ServerGUID()));
  const ComPtr<IUnknown> second = Adopt(store.factory->CreateServerObject(store.ServerGUID()));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  ComPtr<IAppServer> appServer;
  ComPtr<IDispatch> dispatch;
  ComPtr<IDBDriver2> driver;
  ASSERT_TRUE(Supports(first, appServer));
  ASSERT_TRUE(Supports(first, dispatch));
  ASSERT_TRUE(Supports(first, driver));
  EXPECT_EQ(BStr::Take(driver->DriverTypeName()), store.db.OnPostgres() ? u"POSTGRESQL" : u"SQLITE");
  // An alias bound to the factory finds the database manager there.
  ComPtr<IDBManager2> found;
  EXPECT_TRUE(Supports(store.factory, found));
  const DBManagerRef manager = found;

  // Providers made after the server are served too, early- and late-bound.
  ComPtr<IQAVDataset> description;
  const ComPtr<IQAVTableinfo> query = manager.OpenSQL(kStore, u"SELECT CODE FROM goods", 0, 0, false, description);
  ASSERT_TRUE(query) << TakeErrorMessage();
  auto names = [](const OleVariant& array) {
    std::set<WideString> found;
    for (std::int32_t i = VarArrayLowBound(array, 1); i <= VarArrayHighBound(array, 1); ++i)
      found.insert(VarToWideStr(array.GetElement(i)));
    return found;
  };
  const std::set<WideString> expected{kGoods, test_text::Text(query->Get_ProviderName())};
  OleVariant early;
  ASSERT_EQ(AppServerCall::GetProviderNames(appServer.get(), early), S_OK);
  EXPECT_EQ(names(early), expected);
  EXPECT_EQ(names(IAppServerDisp(dispatch).AS_GetProviderNames()), expected);
}

TEST_P(AppServerOn, AClientDataSetFetchesEveryRowInPackets) {
  constexpr int kRows = 25;
  ServedStore store(kRows, false, GetParam());
  TestStore& raw = store.db;
  const Strings all = Rows(raw);
  for (const int packetRecords : {-1, 1, 7, 25, 40}) {
    ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods, packetRecords);
    ds->SetFetchOnDemand(false);
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), packetRecords < 0 ? kRows : std::min(packetRecords, kRows)) << packetRecords;
    int packets = 1;
    while (ds->GetNextPacket() > 0) ++packets;
    EXPECT_EQ(packets, packetRecords < 0 ? 1 : (kRows + packetRecords - 1) / packetRecords) << packetRecords;
    EXPECT_EQ(Rows(*ds), all) << packetRecords;
  }

  ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods, 10);
  ds->Open();
  ds->Last();  // fetches on demand
  EXPECT_EQ(ds->RecordCount(), kRows);
  EXPECT_TRUE(ds->ProviderEOF());
  for (ds->First(); !ds->Eof(); ds->Next()) {
    const int id = ds->FieldByName("ID")->AsInteger();
    EXPECT_EQ(ds->FieldByName("CODE")->AsString(), CodeOf(id));
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), NameOf(id));
    EXPECT_EQ(ds->FieldByName("PRICE")->AsFloat(), PriceOf(id));
    EXPECT_EQ(ds->FieldByName("D")->AsDateTime(), DateOf(id));
  }
}

TEST_P(AppServerOn, ParametersSelectTheRowsThatClientTablesAskFor) {
  ServedStore store(25, false, GetParam());
  ComPtr<IAppServer> appServer = store.connection->GetServer();
  TestStore& raw = store.db;
  auto count = [&](const String& where) { return std::stoi(raw.Value("SELECT count(*) FROM goods" + where)); };
  auto param = [](const char* name, OleVariant value, TFieldType type) {
    return VarArrayOf({OleVariant(name), std::move(value), OleVariant(std::uint8_t(type))});
  };
  struct Case {
    const char* what;
    OleVariant params;
    int rows;
  };
  const Case cases[] = {
      {"no parameters", OleVariant::Null(), count("")},
      {"a detail's null parameter", VarArrayOf({param("CODE", OleVariant::Null(), ftString)}), 0},
      {"a key search", VarArrayOf({param("ID", OleVariant(std::int32_t(7)), ftInteger)}), 1},
      {"a detail's fetch", VarArrayOf({param("CODE", OleVariant(u"C1"), ftString)}), count(" WHERE CODE = 'C1'")},
      {"two fields", VarArrayOf({param("CODE", OleVariant(u"C1"), ftString), param("id", OleVariant(4), ftInteger)}),
       1},
  };
  for (const Case& c : cases) {
    OleVariant params = c.params, ownerData, packet;
    std::int32_t recsOut = -1;
    ASSERT_EQ(AppServerCall::GetRecords(appServer.get(), kGoods, -1, recsOut, grReset, u"", params, ownerData, packet), S_OK)
        << c.what << ": " << TakeErrorMessage();
    EXPECT_EQ(recsOut, c.rows) << c.what;
    EXPECT_EQ(RecordsOf(packet), c.rows) << c.what;
  }

  struct Refused {
    OleVariant params;
    const char16_t* commandText;
    const char* reason;
  };
  const Refused refused[] = {
      {VarArrayOf({param("COLOUR", OleVariant(u"red"), ftString)}), u"", "has no field COLOUR"},
      {OleVariant::Null(), u"SELECT * FROM goods", "runs no command text"},
  };
  for (const Refused& r : refused) {
    OleVariant params = r.params, ownerData, packet;
    std::int32_t recsOut = 0;
    EXPECT_TRUE(
        FAILED(AppServerCall::GetRecords(appServer.get(), kGoods, -1, recsOut, grReset, r.commandText, params, ownerData, packet)));
    const String why = TakeErrorMessage();
    EXPECT_NE(why.find(r.reason), String::npos) << why;
  }

  // A row request reads the row of a record's key anew.
  ObjectPtr<TClientDataSet> one = store.connection->Client(kGoods);
  one->Params().CreateParam(ftInteger, "ID", ptInput)->SetValue(OleVariant(std::int32_t(5)));
  one->Open();
  raw.Exec("UPDATE goods SET NAME = 'changed meanwhile' WHERE ID = 5");
  OleVariant ownerData, row;
  ASSERT_EQ(AppServerCall::RowRequest(appServer.get(), kGoods, one->Data(), 0, ownerData, row), S_OK) << TakeErrorMessage();
  ObjectPtr<TClientDataSet> fetched = MakeObject<TClientDataSet>(nullptr);
  fetched->SetData(row);
  EXPECT_EQ(Column(*fetched, "NAME"), (Strings{"changed meanwhile"}));

  // A client's own parameters travel the same way.
  ObjectPtr<TClientDataSet> detail = store.connection->Client(kGoods);
  detail->Params().CreateParam(ftString, "CODE", ptInput)->SetValue(OleVariant::Null());
  detail->Open();
  EXPECT_TRUE(detail->IsEmpty());
}

TEST_P(AppServerOn, ADetailFetchesTheRowsOfEachMasterRecord) {
  ServedStore store(20, false, GetParam());
  TestStore& raw = store.db;
  ObjectPtr<TClientDataSet> codes = MakeObject<TClientDataSet>(nullptr);
  codes->FieldDefs().Add("CODE", ftString, 10);
  codes->CreateDataSet();
  for (const char* code : {"C0", "C1", "C2", "C7"}) {
    codes->Append();
    codes->FieldByName("CODE")->SetAsString(code);
    codes->Post();
  }
  ObjectPtr<TDataSource> source = MakeObject<TDataSource>(nullptr);
  source->SetDataSet(codes.get());
  ObjectPtr<TClientDataSet> goods = store.connection->Client(kGoods, 0);
  goods->SetIndexFieldNames("CODE;ID");
  goods->SetMasterSource(source.get());
  goods->SetMasterFields("CODE");
  goods->Open();
  for (const String code : {"C2", "C0", "C7", "C1"}) {
    ASSERT_TRUE(codes->Locate("CODE", OleVariant(code), {}));
    Strings expected;
    for (const auto& row : raw.Rows("SELECT ID FROM goods WHERE CODE = ?1 ORDER BY ID", &code)) expected.push_back(row[0]);
    EXPECT_EQ(Column(*goods, "ID"), expected) << code;
  }
}

TEST_P(AppServerOn, AppliesInsertsChangesAndDeletes) {
  ServedStore store(5, false, GetParam());
  ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods);
  ds->Open();
  const String quoted = "O'Brien said \"да\"; DROP TABLE goods; --";
  Append(*ds, 6, quoted);
  Rename(*ds, 2, "renamed");
  ds->Edit();
  ds->FieldByName("PRICE")->Clear();
  ds->Post();
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(3)), {}));
  ds->Delete();
  ASSERT_EQ(ds->ChangeCount(), 3);

  std::vector<Rejection> seen;
  CollectRejections(*ds, seen);
  EXPECT_EQ(ds->ApplyUpdates(-1), 0);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(ds->ChangeCount(), 0);

  TestStore& raw = store.db;
  EXPECT_EQ(Rows(raw), (Strings{"1|C1|" + NameOf(1) + "|1.5", "2|C2|renamed|NULL", "4|C1|" + NameOf(4) + "|6",
                                "5|C2|" + NameOf(5) + "|7.5", "6|C9|" + quoted + "|2.25"}));
  EXPECT_EQ(raw.Value("SELECT D FROM goods WHERE ID = 2"), "2024-03-03");  // a field not changed stays
  EXPECT_EQ(raw.Value("SELECT D FROM goods WHERE ID = 6"), "NULL");
  ObjectPtr<TClientDataSet> fresh = store.connection->Client(kGoods);
  fresh->Open();
  EXPECT_EQ(Rows(*fresh), Rows(*ds));
}

TEST_P(AppServerOn, ADuplicateKeyComesBackAsARejectedChangeWithTheEnginesMessageAndCode) {
  ServedStore store(3, false, GetParam());
  ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods);
  ds->Open();
  // The client keeps the table's primary index and would refuse the
  // duplicate itself; without it, the server is the one to refuse it.
  ds->DeleteIndex("ID");
  Rename(*ds, 1, "kept");
  Append(*ds, 2, "duplicate");
  Rename(*ds, 3, "gone meanwhile");
  TestStore& raw = store.db;
  raw.Exec("DELETE FROM goods WHERE ID = 3");

  std::vector<Rejection> seen;
  CollectRejections(*ds, seen);
  EXPECT_EQ(ds->ApplyUpdates(-1), 2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, ukInsert);
  const char* duplicate = store.db.OnPostgres() ? "duplicate key value violates unique constraint \"goods_pkey\""
                                                : "UNIQUE constraint failed: goods.ID";
  EXPECT_NE(seen[0].message.find(duplicate), String::npos) << seen[0].message;
  EXPECT_EQ(seen[0].code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(seen[1].kind, ukModify);
  EXPECT_NE(seen[1].message.find("was not found"), String::npos) << seen[1].message;
  EXPECT_EQ(seen[1].code, SQLITE_NOTFOUND);

  // The accepted change is in the file and out of the log; the rejected
  // ones stay in the log.
  EXPECT_EQ(raw.Value("SELECT NAME FROM goods WHERE ID = 1"), "kept");
  EXPECT_EQ(raw.Value("SELECT NAME FROM goods WHERE ID = 2"), NameOf(2));
  EXPECT_EQ(ds->ChangeCount(), 2);
  ASSERT_TRUE(ds->Locate("NAME", OleVariant("duplicate"), {}));
  EXPECT_EQ(ds->UpdateStatus(), usInserted);

  // Allowed no rejection, a delta is undone whole.
  ObjectPtr<TClientDataSet> strict = store.connection->Client(kGoods);
  strict->Open();
  strict->DeleteIndex("ID");
  Rename(*strict, 1, "undone");
  Append(*strict, 2, "duplicate");
  seen.clear();
  CollectRejections(*strict, seen);
  EXPECT_EQ(strict->ApplyUpdates(0), 1);
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(raw.Value("SELECT NAME FROM goods WHERE ID = 1"), "kept");
  EXPECT_EQ(strict->ChangeCount(), 2);
}

TEST_P(AppServerOn, AReadOnlyDatabaseRejectsEveryChangeAndItsContentStaysTheSame) {
  ServedStore store(3, true, GetParam());
  auto content = [&] {
    if (!store.db.OnPostgres()) return ReadWholeFile(store.file);
    String rows;
    for (const auto& row : store.db.Rows("SELECT * FROM goods ORDER BY ID"))
      for (const String& value : row) rows += value + "|";
    return rows;
  };
  const String before = content();
  ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods);
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 3);
  Append(*ds, 4, "new");
  Rename(*ds, 1, "renamed");
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(2)), {}));
  ds->Delete();

  std::vector<Rejection> seen;
  CollectRejections(*ds, seen);
  EXPECT_EQ(ds->ApplyUpdates(-1), 3);
  ASSERT_EQ(seen.size(), 3u);
  for (const Rejection& r : seen) {
    EXPECT_NE(r.message.find("The database " + (store.db.OnPostgres() ? WideToUtf8(kStore) + " (" : store.file)),
              String::npos)
        << r.message;
    EXPECT_NE(r.message.find(store.db.Where()), String::npos) << r.message;
    EXPECT_NE(r.message.find("is open read-only"), String::npos) << r.message;
    EXPECT_EQ(r.code, SQLITE_READONLY);
  }
  // SQL that would change the database is refused by the engine itself.
  try {
    ChangedOrRaise(store.Manager().ExecSQL(kStore, u"UPDATE goods SET NAME = 'x'", nullptr, false));
    ADD_FAILURE() << "a read-only database ran an UPDATE";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("is open read-only"), String::npos) << e.Message();
  }
  EXPECT_EQ(ds->ChangeCount(), 3);
  ObjectPtr<TClientDataSet> fresh = store.connection->Client(kGoods);
  fresh->Open();
  EXPECT_EQ(Column(*fresh, "NAME"), (Strings{NameOf(1), NameOf(2), NameOf(3)}));

  ds.reset();
  fresh.reset();
  store.Close();
  EXPECT_EQ(content(), before);
}

TEST_P(AppServerOn, AChangeOfARowChangedMeanwhileIsRefusedAndOverwritesNothing) {
  ServedStore store(3, false, GetParam());
  ObjectPtr<TClientDataSet> first = store.connection->Client(kGoods);
  ObjectPtr<TClientDataSet> second = store.connection->Client(kGoods);
  first->Open();
  second->Open();
  Rename(*first, 1, "first's");
  EXPECT_EQ(first->ApplyUpdates(0), 0);

  // The second client read the row before the first changed it.
  Rename(*second, 1, "second's");
  ASSERT_TRUE(second->Locate("ID", OleVariant(std::int32_t(2)), {}));
  second->Edit();
  second->FieldByName("PRICE")->SetAsFloat(9.75);
  second->Post();
  std::vector<Rejection> seen;
  CollectRejections(*second, seen);
  EXPECT_EQ(second->ApplyUpdates(-1), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, ukModify);
  EXPECT_NE(seen[0].message.find("in table goods (ID = 1) was changed by someone else"), String::npos)
      << seen[0].message;
  EXPECT_EQ(seen[0].code, SQLITE_NOTFOUND);
  EXPECT_EQ(second->ChangeCount(), 1);

  // A change of a field nobody else changed goes through; nothing is overwritten.
  EXPECT_EQ(store.db.Value("SELECT NAME FROM goods WHERE ID = 1"), "first's");
  EXPECT_EQ(FloatToStr(std::stod(store.db.Value("SELECT PRICE FROM goods WHERE ID = 2"))), "9.75");
  // Read anew, the row takes the change.
  ObjectPtr<TClientDataSet> fresh = store.connection->Client(kGoods);
  fresh->Open();
  Rename(*fresh, 1, "second's");
  EXPECT_EQ(fresh->ApplyUpdates(0), 0);
  EXPECT_EQ(store.db.Value("SELECT NAME FROM goods WHERE ID = 1"), "second's");
}

TEST_P(AppServerOn, TheKeyTheDatabaseNumbersReachesTheClient) {
  TestStore db(GetParam());
  HostFixture host;
  ComPtr<TestAlias> alias = db.Declare(host, kStore, false);
  ComPtr<TestDataset> numbered(NewObject<TestDataset>(u"numbered", u"Нумерованные"));
  numbered->Field(u"ID", ftAutoInc, 0, true)->Field(u"NAME", ftString, 20)->Index(u"ID", u"ID", kIndexPrimary);
  ASSERT_EQ(host.Register(kStore, numbered.get()), 0) << WideToUtf8(kStore);
  ObjectPtr<HostConnection> connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  ObjectPtr<TClientDataSet> ds = connection->Client(u"prv_numbered");
  ds->Open();
  for (const char* name : {"a", "b"}) {
    ds->Append();
    ds->FieldByName("NAME")->SetAsString(name);
    ds->Post();
  }
  EXPECT_EQ(ds->ApplyUpdates(0), 0);
  Strings shown;
  for (ds->First(); !ds->Eof(); ds->Next())
    shown.push_back(ds->FieldByName("ID")->AsString() + ":" + ds->FieldByName("NAME")->AsString());
  std::sort(shown.begin(), shown.end());
  Strings stored;
  for (const auto& row : db.Rows("SELECT ID, NAME FROM numbered ORDER BY ID")) stored.push_back(row[0] + ":" + row[1]);
  EXPECT_EQ(stored, (Strings{"1:a", "2:b"}));
  EXPECT_EQ(shown, stored);
  ds.reset();
  connection.reset();
}

TEST_P(AppServerOn, OpenSQLsResultAndOpenTableViewsRowsOpenAsTables) {
  ServedStore store(12, false, GetParam());
  ObjectPtr<TClientDataSet> goods = store.connection->Client(kGoods);
  goods->Open();  // the server exists before the query does

  const String sql = "SELECT CODE, count(*) AS N, sum(PRICE) AS TOTAL FROM goods GROUP BY CODE ORDER BY CODE";
  ComPtr<IQAVDataset> description;
  const ComPtr<IQAVTableinfo> info = store.Manager().OpenSQL(kStore, Utf8ToWide(sql), 0, 0, false, description);
  ASSERT_TRUE(info) << TakeErrorMessage();
  ObjectPtr<TClientDataSet> query = store.connection->Client(test_text::Text(info->Get_ProviderName()));
  query->Open();
  ASSERT_EQ(query->FieldCount(), description->Get_FieldCount());
  TestStore& raw = store.db;
  Strings expected, shown;
  for (const auto& row : raw.Rows(sql)) expected.push_back(row[0] + "|" + row[1] + "|" + FloatToStr(std::stod(row[2])));
  for (query->First(); !query->Eof(); query->Next())
    shown.push_back(query->FieldByName("CODE")->AsString() + "|" + query->FieldByName("N")->AsString() + "|" +
                    query->FieldByName("TOTAL")->AsString());
  EXPECT_EQ(shown, expected);

  query->First();
  query->Edit();
  query->FieldByName("N")->SetAsInteger(0);
  query->Post();
  std::vector<Rejection> seen;
  CollectRejections(*query, seen);
  EXPECT_EQ(query->ApplyUpdates(-1), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].message.find("cannot be changed"), String::npos) << seen[0].message;

  ComPtr<IQAVTableinfo> view;
  ASSERT_EQ(store.Manager().OpenTableView(u"goods", u"CODE", VarArrayOf({OleVariant(u"C2")}), view), S_OK)
      << TakeErrorMessage();
  ObjectPtr<TClientDataSet> c2 = store.connection->Client(test_text::Text(view->Get_ProviderName()));
  c2->Open();
  const String code = "C2";
  Strings ids;
  for (const auto& row : raw.Rows("SELECT ID FROM goods WHERE CODE = ?1 ORDER BY ID", &code)) ids.push_back(row[0]);
  Strings viewIds = Column(*c2, "ID");
  std::sort(viewIds.begin(), viewIds.end(), [](const String& a, const String& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(viewIds, ids);
}

TEST(AppServer, AValueOfTheWrongTypeNamesItsTableColumnAndRow) {
  const struct {
    const char* sql;
    const char* place;
  } cases[] = {
      {"UPDATE goods SET PRICE = 'abc' WHERE ID = 2", "(table goods, column PRICE, row ID = 2)"},
      {"UPDATE goods SET D = 'not a day' WHERE ID = 3", "(table goods, column D, row ID = 3)"},
  };
  for (const auto& c : cases) {
    ServedStore store(4);
    RawDatabase(store.file).Exec(c.sql);
    ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods);
    try {
      ds->Open();
      ADD_FAILURE() << "fetched: " << c.sql;
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(c.place), String::npos) << e.Message();
    }
  }
}

TEST(AppServer, ALockOfAnotherConnectionNamesTheFileAndTheTable) {
  ServedStore store(4);
  // Another program writes to the file, and the host waits for it briefly.
  sqlite3_busy_timeout(store.host->Databases().FindDatabase(kStore)->SqliteConnection()->Handle(), 20);
  ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods);
  ds->Open();
  Rename(*ds, 2, "renamed");
  RawDatabase other(store.file);
  other.Exec("BEGIN EXCLUSIVE");
  const String locked = "The database " + std::filesystem::canonical(store.file).string() +
                        " is locked by another connection: database is locked";

  std::vector<Rejection> seen;
  CollectRejections(*ds, seen);
  EXPECT_EQ(ds->ApplyUpdates(-1), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, locked + " (table goods)");
  EXPECT_EQ(seen[0].code, SQLITE_BUSY);
  try {
    store.connection->Client(kGoods)->Open();
    ADD_FAILURE() << "read the rows under another's lock";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), locked + " (table goods)");
  }
  try {
    ChangedOrRaise(store.Manager().ExecSQL(kStore, u"DELETE FROM goods", nullptr, false));
    ADD_FAILURE() << "changed the rows under another's lock";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), locked);
  }
  other.Exec("ROLLBACK");
  EXPECT_EQ(ds->ApplyUpdates(-1), 0);
  EXPECT_EQ(store.db.Value("SELECT NAME FROM goods WHERE ID = 2"), "renamed");
}

TEST_P(AppServerOn, ProvidersFollowTheDatabaseThroughItsClosing) {
  ServedStore store(4, false, GetParam());
  ComPtr<IQAVDataset> description;
  const ComPtr<IQAVTableinfo> info = store.Manager().OpenSQL(kStore, u"SELECT ID FROM goods", 0, 0, false, description);
  ASSERT_TRUE(info);
  ObjectPtr<TClientDataSet> goods = store.connection->Client(kGoods);
  goods->Open();
  ASSERT_EQ(store.Manager().CloseDatabase(kStore), S_OK);

  // The table's provider opens the file again; the query went with the connection.
  Rename(*goods, 1, "after closing");
  EXPECT_EQ(goods->ApplyUpdates(-1), 0);
  TestStore& raw = store.db;
  EXPECT_EQ(raw.Value("SELECT NAME FROM goods WHERE ID = 1"), "after closing");
  ObjectPtr<TClientDataSet> query = store.connection->Client(test_text::Text(info->Get_ProviderName()));
  try {
    query->Open();
    ADD_FAILURE() << "the query opened after its database closed";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("is no longer served"), String::npos) << e.Message();
  }
}

TEST_P(AppServerOn, ThreadsFetchAndApplyThroughServersOfOneDatabaseAndEveryChangeReachesTheFile) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 15;
  constexpr int kRows = 10;
  ServedStore store(kRows, false, GetParam());
  const DBManagerRef manager = store.Manager();
  std::vector<Strings> applied(kThreads);
  std::vector<String> failures(kThreads);
  auto work = [&](int t) {
    try {
      // Each thread reaches the database through application servers of its own.
      ObjectPtr<HostConnection> connection =
          MakeObject<HostConnection>(store.factory, BStr::Take(store.alias->Get_ServerGUID()));
      for (int round = 0; round < kRounds; ++round) {
        ObjectPtr<TClientDataSet> ds = connection->Client(kGoods, 7);
        ds->SetFetchOnDemand(false);
        ds->Open();
        while (ds->GetNextPacket() > 0) {
        }
        if (ds->RecordCount() < kRows) throw Exception("a fetch missed rows: " + std::to_string(ds->RecordCount()));
        const int id = 1000 * (t + 1) + round;
        const String name = "thread " + std::to_string(t) + " round " + std::to_string(round);
        Append(*ds, id, name);
        if (round > 0) Rename(*ds, id - 1, name + " renamed");
        if (const int errors = ds->ApplyUpdates(0); errors != 0)
          throw Exception("an apply failed: " + std::to_string(errors));
        applied[std::size_t(t)].push_back(std::to_string(id));
        if (round % 5 == 0) {
          ComPtr<TestParams> params(NewObject<TestParams>());
          params->Add(u"ID", ftInteger, OleVariant(std::int32_t(100000 + id)));
          const WideString sql = u"INSERT INTO goods (ID, NAME) VALUES (:ID, 'by SQL')";
          if (ChangedOrRaise(manager.ExecSQL(kStore, sql, params.get(), false)) != 1)
            throw Exception("ExecSQL changed no row");
        }
      }
    } catch (const Exception& e) {
      failures[std::size_t(t)] = e.Message();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[std::size_t(t)], "") << "thread " << t;

  store.Close();
  TestStore& raw = store.db;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(applied[std::size_t(t)].size(), std::size_t(kRounds)) << "thread " << t;
    for (int round = 0; round < kRounds; ++round) {
      // The row of a round is renamed by the next round.
      const int id = 1000 * (t + 1) + round;
      const String prefix = "thread " + std::to_string(t) + " round ";
      EXPECT_EQ(raw.Value("SELECT NAME FROM goods WHERE ID = " + std::to_string(id)),
                round + 1 < kRounds ? prefix + std::to_string(round + 1) + " renamed" : prefix + std::to_string(round));
      if (round % 5 == 0) {
        EXPECT_EQ(raw.Value("SELECT NAME FROM goods WHERE ID = " + std::to_string(100000 + id)), "by SQL");
      }
    }
  }
  EXPECT_EQ(raw.Value("SELECT count(*) FROM goods"), std::to_string(kRows + kThreads * (kRounds + kRounds / 5)));
}

TEST_P(AppServerOn, ARefusedChangeUndoesOnlyItselfAmongTheOthersOfItsDelta) {
  ServedStore store(5, false, GetParam());
  ObjectPtr<TClientDataSet> ds = store.connection->Client(kGoods);
  ds->Open();
  ds->DeleteIndex("ID");
  Rename(*ds, 1, "before the refusal");
  Append(*ds, 10, "before the refusal");
  Append(*ds, 2, "duplicate");
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(4)), {}));
  ds->Delete();
  Append(*ds, 11, "after the refusal");
  Append(*ds, 3, "duplicate");
  Rename(*ds, 5, "after the refusals");

  std::vector<Rejection> seen;
  CollectRejections(*ds, seen);
  EXPECT_EQ(ds->ApplyUpdates(-1), 2);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(Rows(store.db), (Strings{"1|C1|before the refusal|1.5", "2|C2|" + NameOf(2) + "|3",
                                     "3|C0|" + NameOf(3) + "|4.5", "5|C2|after the refusals|7.5",
                                     "10|C9|before the refusal|2.25", "11|C9|after the refusal|2.25"}));
  EXPECT_EQ(ds->ChangeCount(), 2);
}
