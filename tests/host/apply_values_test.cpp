// What the values of a client's changes become in SQLite when a delta goes
// through a database's application server: each field type as its column
// keeps it, nulls as NULL, fields an insert leaves null as the column's
// default, and rows found by their key's original values.
#include <gtest/gtest.h>

#include "platform/rtl/datetime.h"
#include "tests/host/module_side.h"

using namespace hostdb_test;

namespace {

const WideString kStore = u"Виды";
const WideString kKinds = u"prv_kinds";
using Strings = std::vector<String>;

// The table exists before the host takes it, with a default for QTY.
void MakeKindsFile(const String& file) {
  RawDatabase raw(file);
  raw.Exec(
      "CREATE TABLE kinds (ID INTEGER PRIMARY KEY, BIG BIGINT, SMALL SMALLINT, FLAG BOOLEAN, REAL DOUBLE, "
      "MONEY CURRENCY, DAY DATE, CLOCK TIME, STAMP DATETIME, CODE VARCHAR(10), TEXT NVARCHAR(20), NOTE NTEXT, "
      "DATA BLOB, QTY INTEGER DEFAULT 7)");
}

ComPtr<TestDataset> KindsDescription() {
  ComPtr<TestDataset> d(NewObject<TestDataset>(u"kinds"));
  d->Field(u"ID", ftInteger, 0, true)
      ->Field(u"BIG", ftLargeint)
      ->Field(u"SMALL", ftSmallint)
      ->Field(u"FLAG", ftBoolean)
      ->Field(u"REAL", ftFloat)
      ->Field(u"MONEY", ftCurrency)
      ->Field(u"DAY", ftDate)
      ->Field(u"CLOCK", ftTime)
      ->Field(u"STAMP", ftDateTime)
      ->Field(u"CODE", ftString, 10)
      ->Field(u"TEXT", ftWideString, 20)
      ->Field(u"NOTE", ftWideMemo)
      ->Field(u"DATA", ftBlob)
      ->Field(u"QTY", ftInteger)
      ->Index(u"ID", u"ID", 3);
  return d;
}

// Each column of each row as SQLite keeps it: its storage class and value.
Strings Stored(const String& file) {
  RawDatabase raw(file);
  Strings rows;
  String columns;
  for (const char* c : {"ID", "BIG", "SMALL", "FLAG", "REAL", "MONEY", "DAY", "CLOCK", "STAMP", "CODE", "TEXT",
                        "NOTE", "DATA", "QTY"})
    columns += String(columns.empty() ? "" : " || ' ' || ") + "typeof(" + c + ") || ':' || quote(" + c + ")";
  for (const auto& r : raw.Rows("SELECT " + columns + " FROM kinds ORDER BY ID")) rows.push_back(r[0]);
  return rows;
}

}  // namespace

TEST(ApplyValues, EveryFieldTypeReachesItsColumnAsSQLiteKeepsIt) {
  ScratchDir dir;
  const String file = dir / "kinds.db3";
  MakeKindsFile(file);
  HostFixture host;
  ComPtr<TestAlias> alias = host.DeclareDatabase(kStore, file, false);
  ASSERT_EQ(host.Register(kStore, KindsDescription().get()), 0);
  ObjectPtr<HostConnection> connection =
      MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  ObjectPtr<TClientDataSet> ds = connection->Client(kKinds);
  ds->Open();

  const std::uint8_t bytes[] = {0, 1, 255};
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->FieldByName("BIG")->SetAsLargeInt(std::int64_t(1) << 40);
  ds->FieldByName("SMALL")->SetAsInteger(-300);
  ds->FieldByName("FLAG")->SetAsBoolean(true);
  ds->FieldByName("REAL")->SetAsFloat(2.5);
  ds->FieldByName("MONEY")->SetAsVariant(OleVariant(Currency::FromScaled(123456)));
  ds->FieldByName("DAY")->SetAsDateTime(EncodeDate(2024, 3, 1));
  ds->FieldByName("CLOCK")->SetAsDateTime(EncodeTime(12, 30, 5, 250));
  ds->FieldByName("STAMP")->SetAsDateTime(EncodeDate(2024, 3, 1) + EncodeTime(12, 30, 5, 0));
  ds->FieldByName("CODE")->SetAsString("ab'c");
  ds->FieldByName("TEXT")->SetAsString("Пояснения");
  ds->FieldByName("NOTE")->SetAsString(String(300, 'm'));
  ds->FieldByName("DATA")->SetAsVariant(VarArrayFromBytes(bytes));
  ds->Post();
  // A record with its key alone: its columns NULL, but QTY its default.
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(2);
  ds->Post();
  // A record inserted and changed before it is applied, and one that goes.
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->FieldByName("CODE")->SetAsString("first");
  ds->FieldByName("QTY")->SetAsInteger(0);
  ds->Post();
  ds->Edit();
  ds->FieldByName("CODE")->SetAsString("second");
  ds->Post();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->Post();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);

  const String note = "'" + String(300, 'm') + "'";
  const String first =
      "integer:1 integer:1099511627776 integer:-300 integer:1 real:2.5 real:12.3456 text:'2024-03-01' "
      "text:'12:30:05.250' text:'2024-03-01 12:30:05' text:'ab''c' text:'Пояснения' text:" + note +
      " blob:X'0001FF' integer:7";
  const String bare = "integer:2 null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL "
                      "null:NULL null:NULL null:NULL null:NULL integer:7";
  const String third = "integer:3 null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL "
                       "text:'second' null:NULL null:NULL null:NULL integer:0";
  const String fourth = "integer:4 null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL "
                        "null:NULL null:NULL null:NULL null:NULL null:NULL integer:7";
  EXPECT_EQ(Stored(file), (Strings{first, bare, third, fourth}));

  // Changes find their rows by the key as it was read, and set what changed.
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(1)), {}));
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(10);
  ds->FieldByName("REAL")->Clear();
  ds->FieldByName("DAY")->SetAsDateTime(EncodeDate(1999, 12, 31));
  ds->FieldByName("TEXT")->SetAsString("ТН ВЭД");
  ds->FieldByName("DATA")->SetAsVariant(VarArrayFromBytes(std::span(bytes, 1)));
  ds->Post();
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(2)), {}));
  ds->Edit();
  ds->FieldByName("STAMP")->SetAsDateTime(EncodeDate(2000, 1, 2) + EncodeTime(3, 4, 5, 6));
  ds->FieldByName("NOTE")->SetAsString("short");
  ds->Post();
  ASSERT_TRUE(ds->Locate("ID", OleVariant(std::int32_t(4)), {}));
  ds->Delete();
  ASSERT_EQ(ds->ApplyUpdates(-1), 0);

  EXPECT_EQ(Stored(file),
            (Strings{"integer:2 null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL null:NULL "
                     "text:'2000-01-02 03:04:05.006' null:NULL null:NULL text:'short' null:NULL integer:7",
                     third,
                     "integer:10 integer:1099511627776 integer:-300 integer:1 null:NULL real:12.3456 "
                     "text:'1999-12-31' text:'12:30:05.250' text:'2024-03-01 12:30:05' text:'ab''c' "
                     "text:'ТН ВЭД' text:" + note + " blob:X'00' integer:7"}));
}
