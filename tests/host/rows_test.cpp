// The rows of a SQLite table as a provider reads and changes them: packets
// that go on where the last one stopped, the parameters client tables send,
// values of every kind, and batches applied in one transaction with each
// rejected change reported with SQLite's message and code.
#include <gtest/gtest.h>

#include <map>

#include "host/db/row_source.h"
#include "platform/db/client_dataset.h"
#include "platform/db/provider.h"
#include "host/db/sqlite_schema.h"
#include "platform/rtl/datetime.h"
#include "tests/host/module_side.h"

using namespace hostdb_test;

namespace {

TableSchema Goods() {
  TableSchema schema;
  schema.name = "goods";
  schema.fields = {{"ID", ftInteger, 0, true}, {"CODE", ftString, 10}, {"NAME", ftString, 100}};
  schema.indexes = {{"ID", {"ID"}, kIndexPrimary | kIndexUnique}, {"CODE", {"CODE"}, kIndexCaseInsensitive}};
  return schema;
}

struct RowsFixture {
  ScratchDir dir;
  String file = dir / "rows.db3";
  std::shared_ptr<SqliteDatabase> db = std::make_shared<SqliteDatabase>(file, false);
  std::unique_ptr<TableRows> rows;

  explicit RowsFixture(const TableSchema& schema = Goods(), int count = 0) {
    CreateTable(*db, schema);
    RawDatabase raw(file);
    for (int i = 1; i <= count; ++i)
      raw.Exec("INSERT INTO goods VALUES (" + std::to_string(i) + ", 'C" + std::to_string(i % 3) + "', 'N" +
               std::to_string(i) + "')");
    rows = std::make_unique<TableRows>(db, schema);
  }
};

RowChange Insert(std::int32_t id, const char* code, const char* name) {
  return {ChangeKind::kInsert, {id, OleVariant(code), OleVariant(name)}, {}};
}
RowChange Modify(std::int32_t id, const char* name) {
  return {ChangeKind::kModify, {OleVariant(), OleVariant(), OleVariant(name)}, {id}};
}
RowChange Delete(std::int32_t id) { return {ChangeKind::kDelete, {}, {id}}; }

std::vector<String> Names(RawDatabase& raw) {
  std::vector<String> names;
  for (const auto& row : raw.Rows("SELECT ID || ':' || NAME FROM goods ORDER BY ID")) names.push_back(row[0]);
  return names;
}

}  // namespace

TEST(SqliteRows, PacketsGoOnWhereTheLastOneStopped) {
  RowsFixture f(Goods(), 10);
  std::unique_ptr<RowReader> reader = f.rows->Read();
  std::vector<std::int32_t> ids;
  for (std::int32_t packet : {4, 4, 4}) {
    const auto rows = reader->NextRows(packet);
    EXPECT_LE(rows.size(), std::size_t(packet));
    for (const auto& row : rows) {
      ASSERT_EQ(row.size(), 3u);
      ids.push_back(row[0].AsInteger());
      EXPECT_EQ(row[2].AsWideString(), u"N" + Utf8ToWide(std::to_string(ids.back())));
    }
  }
  EXPECT_TRUE(reader->AtEnd());
  EXPECT_TRUE(reader->NextRows(4).empty());
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(f.rows->Read()->NextRows(-1).size(), 10u);
  EXPECT_TRUE(f.rows->Read()->NextRows(0).empty());
}

TEST(SqliteRows, ParametersSelectTheRowsClientTablesAskFor) {
  RowsFixture f(Goods(), 9);
  auto triple = [](const char* name, OleVariant value) {
    return VarArrayOf({OleVariant(name), std::move(value), OleVariant(std::int32_t(ftString))});
  };
  struct Case {
    const char* what;
    OleVariant params;
    std::size_t rows;
  };
  const Case cases[] = {
      {"nothing", OleVariant(), 9},
      {"null", OleVariant::Null(), 9},
      {"an empty array", VarArrayOf({}), 9},
      {"a detail's null parameter", VarArrayOf({triple("CODE", OleVariant::Null())}), 0},
      {"a key search", VarArrayOf({triple("CODE", OleVariant("C1"))}), 3},
      {"two fields", VarArrayOf({triple("CODE", OleVariant("C1")), triple("ID", OleVariant(4))}), 1},
      {"a name in other letter case", VarArrayOf({triple("code", OleVariant("C2"))}), 3},
      {"a parameter alone", VarArrayOf({OleVariant("ID"), OleVariant(7)}), 1},
      {"a value by reference", VarArrayOf({triple("CODE", VarArrayOf({OleVariant("C0")}).GetElement(0))}), 3},
  };
  for (const Case& c : cases) {
    const std::vector<FieldMatch> matches = f.rows->ParseParams(c.params);
    EXPECT_EQ(f.rows->Read(matches)->NextRows(-1).size(), c.rows) << c.what;
  }
  for (const OleVariant& bad : {OleVariant(5), VarArrayOf({triple("PRICE", OleVariant(1))}),
                                VarArrayOf({VarArrayOf({OleVariant(1)})}), VarArrayOf({OleVariant(3)})})
    EXPECT_THROW(f.rows->ParseParams(bad), EDatabaseError);
}

TEST(SqliteRows, ValuesOfEveryKindComeBackAsTheyWent) {
  TableSchema schema;
  schema.name = "kinds";
  struct Kind {
    TFieldType type;
    OleVariant value;
    const char* stored;  // how other SQLite users see it
  };
  const std::uint8_t bytes[] = {0, 1, 2, 255};
  const Kind kinds[] = {
      {ftString, OleVariant(u"O'Brien said \"да\""), "O'Brien said \"да\""},
      {ftInteger, OleVariant(std::int32_t(-42)), "-42"},
      {ftLargeint, OleVariant(std::int64_t(1) << 40), "1099511627776"},
      {ftSmallint, OleVariant(std::int16_t(7)), "7"},
      {ftBoolean, OleVariant(true), "1"},
      {ftFloat, OleVariant(2.5), "2.5"},
      {ftCurrency, OleVariant(Currency::FromScaled(123456)), "12.3456"},
      {ftDate, OleVariant::FromDate(EncodeDate(2024, 3, 1)), "2024-03-01"},
      {ftTime, OleVariant::FromDate(EncodeTime(12, 30, 5, 250)), "12:30:05.250"},
      {ftDateTime, OleVariant::FromDate(EncodeDate(1999, 12, 31) + EncodeTime(23, 59, 0, 0)), "1999-12-31 23:59:00"},
      {ftMemo, OleVariant(u"строка\nещё строка"), "строка\nещё строка"},
      {ftBlob, VarArrayFromBytes(bytes), "X'000102FF'"},
  };
  schema.fields.push_back({"ID", ftInteger});
  for (std::size_t i = 0; i < std::size(kinds); ++i)
    schema.fields.push_back({"F" + std::to_string(i), kinds[i].type, kinds[i].type == ftString ? 40 : 0});
  schema.indexes = {{"ID", {"ID"}, kIndexPrimary}};
  ScratchDir dir;
  auto db = std::make_shared<SqliteDatabase>(dir / "kinds.db3", false);
  CreateTable(*db, schema);
  TableRows rows(db, schema);
  RowChange insert{ChangeKind::kInsert, {OleVariant(1)}, {}};
  for (const Kind& k : kinds) insert.values.push_back(k.value);
  rows.Apply(insert);

  const auto read = rows.Read()->NextRows(-1);
  ASSERT_EQ(read.size(), 1u);
  RawDatabase raw(dir / "kinds.db3");
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    const String column = "F" + std::to_string(i);
    EXPECT_TRUE(VarSameValue(read[0][i + 1], kinds[i].value)) << FieldTypeName(kinds[i].type);
    EXPECT_EQ(VarType(read[0][i + 1]), VarType(kinds[i].value)) << FieldTypeName(kinds[i].type);
    const String seen = kinds[i].type == ftBlob ? "X'" + raw.Value("SELECT hex(" + column + ") FROM kinds") + "'"
                                                : raw.Value("SELECT " + column + " FROM kinds");
    EXPECT_EQ(seen, kinds[i].stored) << FieldTypeName(kinds[i].type);
  }
}

TEST(SqliteRows, ABatchAppliesInsertsChangesAndDeletesAndReportsEachRejection) {
  RowsFixture f(Goods(), 3);
  const RowChange batch[] = {Insert(4, "C4", "four"), Modify(2, "two"), Delete(3), Insert(1, "dup", "again"),
                              Modify(99, "nobody"), Delete(98)};
  const ApplyResult result = f.rows->ApplyAll(batch, -1);
  EXPECT_FALSE(result.rolledBack);
  EXPECT_EQ(result.applied, 3u);
  ASSERT_EQ(result.rejected.size(), 3u);
  EXPECT_EQ(result.rejected[0].index, 3u);
  EXPECT_EQ(result.rejected[0].code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_NE(result.rejected[0].message.find("UNIQUE constraint failed: goods.ID"), String::npos)
      << result.rejected[0].message;
  EXPECT_EQ(result.rejected[1].index, 4u);
  EXPECT_EQ(result.rejected[1].code, SQLITE_NOTFOUND);
  EXPECT_EQ(result.rejected[2].index, 5u);
  EXPECT_EQ(result.rejected[2].code, SQLITE_NOTFOUND);
  RawDatabase raw(f.file);
  EXPECT_EQ(Names(raw), (std::vector<String>{"1:N1", "2:two", "4:four"}));
  EXPECT_FALSE(f.db->InTransaction());
}

TEST(SqliteRows, ARowInsertedDeletedAndInsertedAgainInOneBatchEndsAsTheLastInsertLeftIt) {
  RowsFixture f(Goods(), 1);
  const RowChange batch[] = {Insert(2, "C2", "two"),  Insert(3, "C3", "three"), Insert(4, "C4", "four"),
                             Delete(3),               Insert(3, "C3", "again"), Insert(5, "C5", "five"),
                             Insert(6, "C6", "six"), Insert(3, "C3", "twice")};
  const ApplyResult result = f.rows->ApplyAll(batch, -1);
  EXPECT_EQ(result.applied, 7u);
  ASSERT_EQ(result.rejected.size(), 1u);
  EXPECT_EQ(result.rejected[0].index, 7u);
  EXPECT_EQ(result.rejected[0].code, SQLITE_CONSTRAINT_PRIMARYKEY);
  RawDatabase raw(f.file);
  EXPECT_EQ(Names(raw), (std::vector<String>{"1:N1", "2:two", "3:again", "4:four", "5:five", "6:six"}));
}

TEST(SqliteRows, InsertsThatGiveOtherFieldsEachTimeWriteWhatEachGave) {
  RowsFixture f;
  const RowChange noCode{ChangeKind::kInsert, {OleVariant(2), OleVariant(), OleVariant("two")}, {}};
  const RowChange batch[] = {Insert(1, "C1", "one"), noCode, Insert(3, "C3", "three"), noCode};
  const ApplyResult result = f.rows->ApplyAll(batch, -1);
  EXPECT_EQ(result.applied, 3u);
  ASSERT_EQ(result.rejected.size(), 1u);
  EXPECT_EQ(result.rejected[0].index, 3u);
  RawDatabase raw(f.file);
  EXPECT_EQ(raw.Rows("SELECT ID, coalesce(CODE, 'null'), NAME FROM goods ORDER BY ID"),
            (std::vector<std::vector<String>>{{"1", "C1", "one"}, {"2", "null", "two"}, {"3", "C3", "three"}}));
}

TEST(SqliteRows, ACommandRunWithFewerValuesBindsNullToTheRest) {
  RowsFixture f;
  DbCommand& insert = f.db->Command("INSERT INTO goods VALUES (?1, ?2, ?3)", Rerun::kAlike);
  const RowValue values[] = {OleVariant(1), OleVariant("C1"), OleVariant("one")};
  const BoundValue all[] = {{&values[0], ftInteger}, {&values[1], ftString}, {&values[2], ftString}};
  EXPECT_EQ(insert.Run(all), 1);
  const RowValue second = OleVariant(2);
  const BoundValue fewer[] = {{&second, ftInteger}};
  EXPECT_EQ(insert.Run(fewer), 1);
  RawDatabase raw(f.file);
  EXPECT_EQ(raw.Rows("SELECT ID, coalesce(CODE, 'null'), coalesce(NAME, 'null') FROM goods ORDER BY ID"),
            (std::vector<std::vector<String>>{{"1", "C1", "one"}, {"2", "null", "null"}}));
}

TEST(SqliteRows, MoreRejectionsThanAllowedUndoTheWholeBatch) {
  RowsFixture f(Goods(), 2);
  const RowChange batch[] = {Insert(3, "C3", "three"), Modify(1, "one"), Insert(2, "dup", "x"), Delete(1)};
  const ApplyResult result = f.rows->ApplyAll(batch, 0);
  EXPECT_TRUE(result.rolledBack);
  EXPECT_EQ(result.applied, 0u);
  ASSERT_EQ(result.rejected.size(), 1u);
  EXPECT_EQ(result.rejected[0].index, 2u);
  RawDatabase raw(f.file);
  EXPECT_EQ(Names(raw), (std::vector<String>{"1:N1", "2:N2"}));
  // One rejection within the limit keeps the rest.
  EXPECT_EQ(f.rows->ApplyAll(batch, 1).applied, 3u);
  EXPECT_EQ(Names(raw), (std::vector<String>{"2:N2", "3:three"}));
}

TEST(SqliteRows, ABatchInsideAnOpenTransactionBelongsToIt) {
  RowsFixture f(Goods(), 1);
  f.db->Execute("BEGIN");
  const RowChange batch[] = {Insert(2, "C2", "two")};
  EXPECT_EQ(f.rows->ApplyAll(batch, -1).applied, 1u);
  EXPECT_TRUE(f.db->InTransaction());
  f.db->Execute("ROLLBACK");
  RawDatabase raw(f.file);
  EXPECT_EQ(Names(raw), (std::vector<String>{"1:N1"}));
}

TEST(SqliteRows, ATableWithoutAKeyNamesRowsByAllTheirValues) {
  TableSchema schema = Goods();
  schema.indexes.clear();
  RowsFixture f(schema, 3);
  RawDatabase raw(f.file);
  raw.Exec("INSERT INTO goods VALUES (3, 'C0', 'N3')");
  const RowChange unique{ChangeKind::kModify, {OleVariant(), OleVariant(), OleVariant("one")},
                          {OleVariant(1), OleVariant("C1"), OleVariant("N1")}};
  const RowChange twice{ChangeKind::kDelete, {}, {OleVariant(3), OleVariant("C0"), OleVariant("N3")}};
  const ApplyResult result = f.rows->ApplyAll(std::vector{unique, twice}, -1);
  EXPECT_EQ(result.applied, 1u);
  ASSERT_EQ(result.rejected.size(), 1u);
  EXPECT_EQ(result.rejected[0].code, SQLITE_CONSTRAINT);
  EXPECT_EQ(raw.Value("SELECT count(*) FROM goods WHERE ID = 3"), "2");
  EXPECT_EQ(raw.Value("SELECT NAME FROM goods WHERE ID = 1"), "one");
}

TEST(SqliteRows, TheDatabaseNumbersAnAutoIncrementKey) {
  TableSchema schema;
  schema.name = "numbered";
  schema.fields = {{"ID", ftAutoInc, 0, false, true}, {"NAME", ftString, 20}};
  schema.indexes = {{"ID", {"ID"}, kIndexPrimary | kIndexUnique}};
  ScratchDir dir;
  auto db = std::make_shared<SqliteDatabase>(dir / "auto.db3", false);
  CheckTableSchema(schema);
  CreateTable(*db, schema);
  TableRows rows(db, schema);
  // Client tables number new rows -1, -2, ... until the database has.
  rows.Apply({ChangeKind::kInsert, {OleVariant(-1), OleVariant("a")}, {}});
  rows.Apply({ChangeKind::kInsert, {OleVariant(-2), OleVariant("b")}, {}});
  RawDatabase raw(dir / "auto.db3");
  EXPECT_EQ(raw.Rows("SELECT ID, NAME FROM numbered ORDER BY ID"),
            (std::vector<std::vector<String>>{{"1", "a"}, {"2", "b"}}));
}

TEST(SqliteSchema, DeclaredTypesReadBackAsTheirFields) {
  struct Case {
    const char* declared;
    int stored;
    TFieldType type;
    std::int32_t size;
  };
  const Case cases[] = {
      {"VARCHAR(6)", SQLITE_NULL, ftString, 6},       {"nvarchar", SQLITE_NULL, ftWideString, 255},
      {"VARCHAR2(20)", SQLITE_NULL, ftWideString, 20}, {"DECIMAL(18, 4)", SQLITE_NULL, ftBCD, 4},
      {"NUMERIC", SQLITE_NULL, ftFloat, 0},            {"INT8", SQLITE_NULL, ftLargeint, 0},
      {"MONEY", SQLITE_NULL, ftFloat, 0},              {"DOUBLE PRECISION", SQLITE_NULL, ftFloat, 0},
      {"", SQLITE_INTEGER, ftLargeint, 0},             {"", SQLITE_TEXT, ftWideMemo, 0},
      {"", SQLITE_BLOB, ftBlob, 0},                    {"BLOB", SQLITE_NULL, ftBlob, 0},
  };
  for (const Case& c : cases) {
    const ColumnDef column = ColumnOfDeclaredType("C", c.declared, c.stored);
    EXPECT_EQ(column.type, c.type) << c.declared;
    EXPECT_EQ(column.size, c.size) << c.declared;
  }
  // What the host declares reads back as the field it was made for, but for
  // the types a column cannot tell apart.
  const std::map<TFieldType, TFieldType> merged = {
      {ftAutoInc, ftInteger}, {ftSingle, ftFloat},   {ftExtended, ftFloat}, {ftFmtMemo, ftMemo}, {ftOraClob, ftMemo},
      {ftTypedBinary, ftBlob}, {ftParadoxOle, ftBlob}, {ftDBaseOle, ftBlob}, {ftOraBlob, ftBlob}};
  for (int t = 0; t < kFieldTypeCount; ++t) {
    const ColumnDef field{"F", TFieldType(t), 12};
    const String declared = DeclaredType(field);
    if (declared.empty()) continue;
    const auto it = merged.find(field.type);
    EXPECT_EQ(ColumnOfDeclaredType("F", declared, SQLITE_NULL).type, it == merged.end() ? field.type : it->second)
        << declared;
  }
}

TEST(SqliteRows, AFailureToMakeAChangeRefusesItAndAnAbortStopsTheBatch) {
  // Inserts 1..6, made by a feed; each case has one change fail as it is
  // made, within a run of inserts or at its start.
  class Feed : public ChangeFeed {
   public:
    Feed(std::size_t failing, bool abort) : failing_(failing), abort_(abort) {}
    const RowChange& Make(std::size_t index, RowChange& buffer) override {
      if (index == failing_) {
        if (abort_) throw EAbort();
        throw std::runtime_error("no change " + std::to_string(index));
      }
      buffer = Insert(std::int32_t(index + 1), "C", "N");
      return buffer;
    }
    void Applied(std::size_t index, std::optional<std::int64_t>) override { outcomes += "+" + std::to_string(index); }
    bool Refused(std::size_t index, const std::exception& failure) override {
      outcomes += "-" + std::to_string(index) + "(" + failure.what() + ")";
      return true;
    }
    String outcomes;

   private:
    std::size_t failing_;
    bool abort_;
  };
  for (const std::size_t failing : {0u, 3u, 5u}) {
    RowsFixture f;
    Feed refused(failing, false);
    f.rows->ApplyEach(6, refused);
    String expected;
    for (std::size_t i = 0; i < 6; ++i)
      expected += i == failing ? "-" + std::to_string(i) + "(no change " + std::to_string(i) + ")"
                               : "+" + std::to_string(i);
    EXPECT_EQ(refused.outcomes, expected) << failing;

    RowsFixture g;
    Feed aborted(failing, true);
    EXPECT_THROW(g.rows->ApplyEach(6, aborted), EAbort) << failing;
    EXPECT_EQ(aborted.outcomes.find('-'), String::npos) << aborted.outcomes;
  }
}

namespace {

// The rows of a table as a provider reads them: each written straight into
// the packet's row by the cursor where its type allows.
class ReaderSource : public RowSource {
 public:
  ReaderSource(TableRows& rows) : rows_(rows) {}
  void GetFieldDefs(TFieldDefs& defs) override {
    defs.Clear();
    for (const ColumnDef& c : rows_.Fields()) defs.Add(c.name, c.type, c.size, c.required);
  }
  String KeyFields() override { return "ID"; }
  std::unique_ptr<RowCursor> OpenRows(const TParams&, const String&) override {
    struct Cursor : RowCursor {
      std::unique_ptr<RowReader> reader;
      bool Next(RowWriter& row) override {
        if (!reader->Next()) return false;
        reader->CopyRow(row);
        return true;
      }
    };
    auto cursor = std::make_unique<Cursor>();
    cursor->reader = rows_.Read();
    return cursor;
  }
  void BeginApply() override {}
  void ApplyChange(const ChangeRecord&) override { throw EDatabaseError("read only"); }
  void EndApply(bool) override {}

 private:
  TableRows& rows_;
};

}  // namespace

// What the cursor writes straight into a packet is what the values of the
// generic path hold: nulls of every type, empty texts and blobs, Cyrillic,
// long texts and bytes, and numbers stored in another column type.
TEST(SqliteRows, RowsWrittenStraightIntoAPacketHoldTheValuesOfTheGenericPath) {
  TableSchema schema;
  schema.name = "kinds";
  schema.fields = {{"ID", ftInteger, 0, true}, {"S", ftString, 40},    {"W", ftWideString, 2000},
                   {"I", ftInteger},           {"L", ftLargeint},      {"B", ftBoolean},
                   {"F", ftFloat},             {"C", ftCurrency},      {"D", ftDate},
                   {"T", ftDateTime},          {"M", ftMemo},          {"X", ftBlob}};
  schema.indexes = {{"ID", {"ID"}, kIndexPrimary | kIndexUnique}};
  ScratchDir dir;
  auto db = std::make_shared<SqliteDatabase>(dir / "kinds.db3", false);
  CreateTable(*db, schema);
  {
    RawDatabase raw(dir / "kinds.db3");
    raw.Exec("INSERT INTO kinds VALUES (1, 'abc', 'Ёлка и ель', 7, 1099511627776, 1, 2.5, 12.3456, '2024-03-01', "
             "'1999-12-31 23:59:00', 'строка', X'000102FF')");
    raw.Exec("INSERT INTO kinds (ID) VALUES (2)");
    raw.Exec("INSERT INTO kinds VALUES (3, '', '', 0, -1, 0, 3, 0, '2000-01-01', '2000-01-01 00:00:00', '', X'')");
    raw.Exec("INSERT INTO kinds VALUES (4, 'x', printf('%.1999c', 'ж'), -2147483648, 0, 0, -0.0, -1, NULL, NULL, "
             "printf('%.5000c', 'm'), randomblob(70000))");
  }
  TableRows rows(db, schema);

  AppServerObject* server = NewObject<AppServerObject>();
  ComPtr<IAppServer> appServer(server);
  server->AddProvider("kinds", std::make_shared<ReaderSource>(rows));
  ObjectPtr<TClientDataSet> straight = MakeObject<TClientDataSet>(nullptr);
  straight->SetAppServer(appServer);
  straight->SetProviderName("kinds");
  straight->Open();

  const auto generic = rows.Read()->NextRows(-1);
  ASSERT_EQ(straight->RecordCount(), int(generic.size()));
  ASSERT_EQ(generic.size(), 4u);
  straight->First();
  for (const auto& row : generic) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      TField* field = straight->Fields()[int(i)];
      SCOPED_TRACE(field->FieldName() + " of row " + row[0].AsString());
      EXPECT_EQ(field->IsNull(), row[i].IsNull());
      if (!row[i].IsNull()) {
        EXPECT_TRUE(VarSameValue(field->AsVariant(), row[i])) << field->AsString();
      }
    }
    straight->Next();
  }
  straight->First();
  straight->Next();
  straight->Next();
  EXPECT_FALSE(straight->FieldByName("S")->IsNull());  // empty, not null
  EXPECT_FALSE(straight->FieldByName("X")->IsNull());
  EXPECT_EQ(straight->FieldByName("X")->AsString(), "");
}
