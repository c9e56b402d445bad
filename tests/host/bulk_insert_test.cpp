// Deltas whose inserts the host writes in multi-row statements: every change
// is still accepted or refused on its own, with the message and code it gets
// alone, in the order of the delta; the file holds exactly the accepted
// ones. Every case runs over SQLite and over PostgreSQL.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host/db/host_appserver.h"
#include "host/db/row_source.h"
#include "tests/host/module_side.h"

using namespace hostdb_test;

namespace {

const WideString kStore = u"Склад";
using Strings = std::vector<String>;

// A table of lots made by someone else, with constraints of the database's
// own that the description does not know: a quantity may not be negative,
// a name may not be null, a note left out is "none".
struct Lots {
  TestStore db;
  HostFixture host;
  ComPtr<TestAlias> alias;
  ObjectPtr<HostConnection> connection;

  explicit Lots(Engine engine, bool numbered = false) : db(engine) {
    const char* id = numbered ? (db.OnPostgres() ? "ID serial PRIMARY KEY" : "ID INTEGER PRIMARY KEY AUTOINCREMENT")
                              : "ID integer PRIMARY KEY";
    db.Exec(String("CREATE TABLE lots (") + id +
            ", NAME varchar(20) NOT NULL, QTY integer CHECK (QTY >= 0), NOTE varchar(20) DEFAULT 'none')");
    db.Exec(numbered ? "INSERT INTO lots (NAME, QTY) VALUES ('old 1', 1), ('old 2', 2), ('old 3', 3)"
                     : "INSERT INTO lots (ID, NAME, QTY) VALUES (1, 'old 1', 1), (2, 'old 2', 2), (3, 'old 3', 3)");
    alias = db.Declare(host, kStore, false);
    ComPtr<TestDataset> lots(NewObject<TestDataset>(u"lots", u"Партии"));
    lots->Field(u"ID", numbered ? ftAutoInc : ftInteger, 0, true)
        ->Field(u"NAME", ftString, 20)
        ->Field(u"QTY", ftInteger)
        ->Field(u"NOTE", ftString, 20)
        ->Index(u"ID", u"ID", kIndexPrimary | kIndexUnique);
    EXPECT_EQ(host.Register(kStore, lots.get()), 0);
    connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  }
  ~Lots() { connection.reset(); }

  // A client over the lots that leaves duplicate keys to the database to refuse.
  ObjectPtr<TClientDataSet> Client() {
    ObjectPtr<TClientDataSet> ds = connection->Client(u"prv_lots");
    ds->Open();
    if (ds->IndexDefs().IndexOf("ID") >= 0) ds->DeleteIndex("ID");
    return ds;
  }

  // Each row of the file as "ID|NAME|QTY|NOTE".
  Strings File() {
    Strings rows;
    for (const auto& r : db.Rows("SELECT ID, NAME, QTY, NOTE FROM lots ORDER BY ID"))
      rows.push_back(r[0] + "|" + r[1] + "|" + r[2] + "|" + r[3]);
    return rows;
  }
};

// An insert of a lot; a negative `qty` or an empty `note` leaves the field null.
void AddLot(TClientDataSet& ds, int id, const String& name, int qty, const String& note = "n") {
  ds.Append();
  if (id) ds.FieldByName("ID")->SetAsInteger(id);
  ds.FieldByName("NAME")->SetAsString(name);
  ds.FieldByName("QTY")->SetAsInteger(qty);
  if (!note.empty()) ds.FieldByName("NOTE")->SetAsString(note);
  ds.Post();
}

struct Rejection {
  String message;
  std::int32_t code;
  bool operator==(const Rejection&) const = default;
};

// Applies the client's changes, the rejections noted in order.
std::int32_t Apply(TClientDataSet& ds, std::int32_t maxErrors, std::vector<Rejection>& seen) {
  ds.OnReconcileError = [&seen](TClientDataSet*, EReconcileError& E, TUpdateKind, TReconcileAction&) {
    seen.push_back({E.Message(), E.ErrorCode()});
  };
  return ds.ApplyUpdates(maxErrors);
}

// The IDs of the records whose changes the client still holds.
std::vector<int> Pending(TClientDataSet& ds) {
  std::vector<int> ids;
  for (ds.First(); !ds.Eof(); ds.Next())
    if (ds.UpdateStatus() != usUnmodified) ids.push_back(ds.FieldByName("ID")->AsInteger());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The rejection of one bad insert applied in a delta of its own, the way
// every insert went before inserts shared statements.
Rejection Alone(Lots& lots, int id, const String& name, int qty) {
  ObjectPtr<TClientDataSet> ds = lots.Client();
  AddLot(*ds, id, name, qty);
  std::vector<Rejection> seen;
  EXPECT_EQ(Apply(*ds, -1, seen), 1);
  return seen.empty() ? Rejection{} : seen[0];
}

// 45 inserts (statements of 32, 8, 4 and 1 rows), lots 100..144 but for a
// duplicate key at the 6th and a refused quantity at the 36th.
void AddRunWithTwoBadLots(TClientDataSet& ds) {
  for (int i = 0; i < 45; ++i) {
    if (i == 5) AddLot(ds, 2, "dup", 5);
    else if (i == 35) AddLot(ds, 135, "negative", -7);
    else AddLot(ds, 100 + i, "lot " + std::to_string(i), i);
  }
}

class BulkInsertsOn : public testing::TestWithParam<Engine> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Engines, BulkInsertsOn, testing::Values(Engine::kSqlite, Engine::kPostgres), EngineName);

TEST_P(BulkInsertsOn, ARefusedInsertInARunIsRefusedAloneAsItWouldBeOnItsOwn) {
  Lots lots(GetParam());
  const Rejection duplicate = Alone(lots, 2, "dup", 5), negative = Alone(lots, 135, "negative", -7);
  const Strings before = lots.File();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(duplicate.code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(negative.code, SQLITE_CONSTRAINT_CHECK);
  EXPECT_NE(negative.message.find(lots.db.OnPostgres() ? "lots_qty_check" : "CHECK constraint failed"), String::npos)
      << negative.message;

  ObjectPtr<TClientDataSet> ds = lots.Client();
  AddRunWithTwoBadLots(*ds);
  std::vector<Rejection> seen;
  EXPECT_EQ(Apply(*ds, -1, seen), 2);
  EXPECT_EQ(seen, (std::vector<Rejection>{duplicate, negative}));
  Strings expected = before;
  for (int i = 0; i < 45; ++i)
    if (i != 5 && i != 35) expected.push_back(std::to_string(100 + i) + "|lot " + std::to_string(i) + "|" +
                                              std::to_string(i) + "|n");
  EXPECT_EQ(lots.File(), expected);
  EXPECT_EQ(Pending(*ds), (std::vector<int>{2, 135}));
}

TEST_P(BulkInsertsOn, TooManyRefusalsInsideARunKeepNothingAndCountAsBefore) {
  struct Case {
    std::int32_t maxErrors;
    std::int32_t errors;
  };
  for (const Case c : {Case{0, 1}, Case{1, 2}}) {
    Lots lots(GetParam());
    const Strings before = lots.File();
    ObjectPtr<TClientDataSet> ds = lots.Client();
    AddRunWithTwoBadLots(*ds);
    std::vector<Rejection> seen;
    EXPECT_EQ(Apply(*ds, c.maxErrors, seen), c.errors) << c.maxErrors;
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].code, SQLITE_CONSTRAINT_PRIMARYKEY);
    EXPECT_EQ(lots.File(), before) << c.maxErrors;
    EXPECT_EQ(ds->ChangeCount(), 45);
  }
}

TEST_P(BulkInsertsOn, ChangesBetweenInsertsAndOtherFieldSetsKeepTheirOrderAndTheirOwnFields) {
  Lots lots(GetParam());
  ObjectPtr<TClientDataSet> ds = lots.Client();
  for (int i = 10; i < 16; ++i) AddLot(*ds, i, "with a note", i);
  // The key of a row deleted before it is inserted again.
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(2)), {}));
  ds->Delete();
  AddLot(*ds, 2, "again", 20);
  for (int i = 16; i < 19; ++i) AddLot(*ds, i, "no note", i, "");
  for (int i = 19; i < 24; ++i) AddLot(*ds, i, "with a note", i);
  AddLot(*ds, 24, "no note", 24, "");
  std::vector<Rejection> seen;
  EXPECT_EQ(Apply(*ds, 0, seen), 0);
  EXPECT_TRUE(seen.empty());
  Strings expected{"1|old 1|1|none", "2|again|20|n", "3|old 3|3|none"};
  for (int i = 10; i < 25; ++i) {
    const bool note = i < 16 || (i >= 19 && i < 24);
    expected.push_back(std::to_string(i) + (note ? "|with a note|" : "|no note|") + std::to_string(i) +
                       (note ? "|n" : "|none"));
  }
  EXPECT_EQ(lots.File(), expected);
}

TEST_P(BulkInsertsOn, EveryInsertedRowOfANumberedTableGetsItsOwnNumberBack) {
  Lots lots(GetParam(), true);
  ObjectPtr<TClientDataSet> ds = lots.Client();
  for (int i = 0; i < 40; ++i) AddLot(*ds, 0, "lot " + std::to_string(i), i);
  std::vector<Rejection> seen;
  EXPECT_EQ(Apply(*ds, 0, seen), 0);
  std::map<String, String> shown, stored;
  for (ds->First(); !ds->Eof(); ds->Next())
    shown[ds->FieldByName("NAME")->AsString()] = ds->FieldByName("ID")->AsString();
  for (const auto& row : lots.db.Rows("SELECT NAME, ID FROM lots")) stored[row[0]] = row[1];
  EXPECT_EQ(stored.size(), 43u);
  EXPECT_EQ(shown, stored);
  EXPECT_EQ(stored["lot 39"], "43");
}
