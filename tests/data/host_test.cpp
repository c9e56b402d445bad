// Parameters and table descriptions through the reference host, as a table
// hands them over: statements with parameters change exactly what they
// name, and a table described by its fields and index strings is created
// as described.
#include <gtest/gtest.h>

#include "data/qav_dbparams.h"
#include "platform/com/stream.h"
#include "platform/rtl/datetime.h"
#include "tests/data/data_fixture.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

using namespace data_test;
using namespace hostdb_test;

namespace {

const WideString kDatabase = u"Пояснения";

TEST(ParamsThroughTheHost, AStatementChangesExactlyTheIntendedRowWithTheGivenValues) {
  ScratchDir dir;
  const String file = dir / "vorn.db3";
  fs::copy_file(String(QAV_MODULE_DIR) + "/vorn.db3", file);
  HostFixture host;
  host.DeclareDatabase(kDatabase, file, false);
  const String others = "SELECT * FROM vorn_text WHERE ID <> ?1 ORDER BY ID";
  String id;
  std::vector<std::vector<String>> before;
  {
    RawDatabase raw(file, SQLITE_OPEN_READONLY);
    id = raw.Value("SELECT min(ID) FROM vorn_text");
    before = raw.Rows(others, &id);
  }
  ASSERT_GT(before.size(), 1u);

  TParams params;
  AssignParamConst(params.AddParam(), "name", "It's the \"name\"; -- not SQL");
  SetParamByName(&params, "day", OleVariant::FromDate(EncodeDate(2024, 3, 1)));
  SetParamByName(&params, "nothing", OleVariant::Null());
  TParam* picture = params.CreateParam(ftUnknown, "picture", ptInput);
  ComPtr<TQAVParam>(TQAVParam::CreateWithParam(picture))->LoadFromStream(CreateMemoryStream({1, 2, 3}).get());
  AssignParamConst(params.AddParam(), "id", std::stoi(id));
  EXPECT_EQ(params.ParamByName("id")->DataType(), ftInteger);
  EXPECT_EQ(params.ParamByName("day")->DataType(), ftDate);
  EXPECT_EQ(params.ParamByName("nothing")->DataType(), ftVariant);

  ComPtr<TQAVParams> qav(TQAVParams::CreateWithParams(&params));
  const std::int32_t changed = host.Manager().ExecSQL(
      kDatabase, u"UPDATE vorn_text SET NAME = :name, G = :day, S = :nothing, TEXT = :picture WHERE ID = :id",
      qav.get(), false);
  EXPECT_EQ(changed, 1);

  RawDatabase raw(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(raw.Rows("SELECT NAME, G, typeof(S), typeof(TEXT), hex(TEXT) FROM vorn_text WHERE ID = ?1", &id),
            (std::vector<std::vector<String>>{
                {"It's the \"name\"; -- not SQL", "2024-03-01", "null", "blob", "010203"}}));
  EXPECT_EQ(raw.Rows(others, &id), before);
}

// A table as the table component describes it: an auto-increment key, a
// GUID, a unique and a descending index (string "/uGUID" and "/dNAME").
TEST(DescriptionsThroughTheHost, TheHostCreatesTheTableTheyDescribe) {
  ScratchDir dir;
  const String file = dir / "parts.db3";
  HostFixture host;
  host.DeclareDatabase(kDatabase, file, false);
  ObjectPtr<TClientDataSet> table = MakeObject<TClientDataSet>(nullptr);
  AddField<TQAVAutoincField>(table.get(), "ID");
  AddField<TQAVGUIDFIeld>(table.get(), "GUID")->SetRequired(true);
  AddField<TStringField>(table.get(), "NAME", 40);
  AddField<TFloatField>(table.get(), "TOTAL")->SetFieldKind(fkCalculated);
  ComPtr<FieldsDataset> dataset(NewObject<FieldsDataset>(
      table.get(), u"parts", std::vector{Index("ID", "ID", 3), Index("GUID", "GUID", 10), Index("NAME", "NAME", 12)}));
  ASSERT_EQ(host.Ask<IQAVTableList>()->RegisterTable(Arg(kDatabase), dataset.get()), 0);

  RawDatabase raw(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(raw.Rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('parts') ORDER BY cid"),
            (std::vector<std::vector<String>>{
                {"ID", "INTEGER", "0", "1"}, {"GUID", "GUID", "1", "0"}, {"NAME", "VARCHAR(40)", "0", "0"}}));
  EXPECT_NE(raw.Value("SELECT sql FROM sqlite_master WHERE name = 'parts'").find("AUTOINCREMENT"), String::npos);
  EXPECT_EQ(raw.Rows("SELECT name, \"unique\" FROM pragma_index_list('parts') WHERE origin = 'c' ORDER BY name"),
            (std::vector<std::vector<String>>{{"parts_GUID", "1"}, {"parts_NAME", "0"}}));
  EXPECT_EQ(raw.Rows("SELECT name, desc, coll FROM pragma_index_xinfo('parts_GUID') WHERE key = 1"),
            (std::vector<std::vector<String>>{{"GUID", "0", "NOCASE"}}));
  EXPECT_EQ(raw.Rows("SELECT name, desc, coll FROM pragma_index_xinfo('parts_NAME') WHERE key = 1"),
            (std::vector<std::vector<String>>{{"NAME", "1", "NOCASE"}}));

  // The key takes its values from the database.
  const DBManagerRef manager = host.Manager();
  EXPECT_EQ(manager.ExecSQL(kDatabase, u"INSERT INTO parts (GUID, NAME) VALUES ('a', 'x'), ('b', 'y')", nullptr, false),
            2);
  RawDatabase after(file, SQLITE_OPEN_READONLY);
  EXPECT_EQ(after.Value("SELECT group_concat(ID) FROM parts"), "1,2");
}

}  // namespace
