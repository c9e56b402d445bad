// Table files: a save and a load restore every field type the platform
// stores; a load by field name takes what LoadProc takes; a save that fails
// keeps the previous file, a file that does not read keeps the table.
#include <filesystem>
#include <fstream>

#include "table/local_tables.h"
#include "platform/rtl/datetime.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/scratch_dir.h"

namespace tablecopy_test {
namespace {

namespace fs = std::filesystem;

void WriteFile(const String& path, const String& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every type that a data set opens with fields of its own class, with a
// value of its own kind. (The fixed-width texts and the formatted memo get
// the classes of their plain forms, whose type a data set refuses to bind.)
struct TypedValue {
  TFieldType type;
  int size;
  std::function<void(TField*)> set;
};

const std::vector<TypedValue>& EveryStoredType() {
  static const std::vector<TypedValue> types = [] {
    const auto text = [](String t) { return [t](TField* f) { f->SetAsString(t); }; };
    const auto date = [](TDateTime d) { return [d](TField* f) { f->SetAsDateTime(d); }; };
    const TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(23, 59, 58, 987);
    return std::vector<TypedValue>{
        {ftString, 20, text("текст")},
        {ftWideString, 20, text("широкий")},
        {ftGuid, 36, [](TField*) {}},  // a new record of the table gets a GUID
        {ftShortint, 0, text("-7")},
        {ftByte, 0, text("250")},
        {ftSmallint, 0, text("-30000")},
        {ftWord, 0, text("65000")},
        {ftInteger, 0, text("-2000000000")},
        {ftLongWord, 0, text("4000000000")},
        {ftAutoInc, 0, [](TField*) {}},  // numbered by the table
        {ftLargeint, 0, text("9007199254740993")},
        {ftFloat, 0, [](TField* f) { f->SetAsFloat(0.1); }},
        {ftCurrency, 0, text("12.3456")},
        {ftBoolean, 0, [](TField* f) { f->SetAsBoolean(true); }},
        {ftDate, 0, date(EncodeDate(1899, 12, 29))},
        {ftTime, 0, date(EncodeTime(13, 14, 15, 16))},
        {ftDateTime, 0, date(moment)},
        {ftBlob, 0, text(String("\0\x01\xFFz", 4))},
        {ftMemo, 0, text("строка\r\nвторая")},
        {ftWideMemo, 0, text("широкая\nзаметка")},
        {ftGraphic, 0, text(String("\x89PNG\0", 5))},
        {ftVariant, 0, [](TField* f) { f->SetValue(OleVariant(2.5)); }},
    };
  }();
  return types;
}

// A table of every stored type with a record of values and a record of nulls.
ObjectPtr<TcdsTable> EveryTypeTable() {
  ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
  for (std::size_t i = 0; i < EveryStoredType().size(); ++i)
    table->FieldDefs().Add("F" + std::to_string(i), EveryStoredType()[i].type, EveryStoredType()[i].size);
  table->CreateDataSet();
  table->Append();
  for (std::size_t i = 0; i < EveryStoredType().size(); ++i) EveryStoredType()[i].set(table->Fields()[int(i)]);
  table->Post();
  table->Append();
  for (TField* field : table->Fields()) field->Clear();
  table->Post();
  return table;
}

TEST(TableFiles, ASaveAndALoadRestoreEveryStoredTypeFieldForField) {
  ScratchDir dir;
  auto saved = EveryTypeTable();
  ASSERT_EQ(saved->FieldCount(), int(EveryStoredType().size()));
  saved->SaveToFileName(dir / "every.cds");

  auto loaded = MakeObject<TcdsTable>(nullptr);
  loaded->LoadFromFileName(dir / "every.cds", false, nullptr, nullptr);
  ASSERT_TRUE(loaded->Active());
  ASSERT_EQ(loaded->FieldCount(), saved->FieldCount());
  ASSERT_EQ(loaded->RecordCount(), 2);
  saved->First();
  for (loaded->First(); !loaded->Eof(); loaded->Next(), saved->Next()) {
    for (int i = 0; i < saved->FieldCount(); ++i) {
      const TField* want = saved->Fields()[i];
      const TField* got = loaded->Fields()[i];
      EXPECT_EQ(got->DataType(), want->DataType()) << i;
      EXPECT_EQ(got->Size(), want->Size()) << i;
      EXPECT_EQ(got->IsNull(), want->IsNull()) << "record " << loaded->RecNo() << " field " << i;
      EXPECT_TRUE(got->Value() == want->Value()) << "record " << loaded->RecNo() << " field " << i;
      EXPECT_EQ(got->AsString(), want->AsString()) << "record " << loaded->RecNo() << " field " << i;
    }
  }
  saved->First();
  EXPECT_FALSE(saved->FieldByName("F2")->IsNull());  // the GUID
  EXPECT_EQ(loaded->SavePacket(), saved->SavePacket());
}

TEST(TableFiles, AMissingFileLoadsNothing) {
  ScratchDir dir;
  auto table = PeopleTable();
  AddRecord(*table, {{"ID", "1"}});
  table->LoadFromFileName(dir / "none.cds", false, nullptr, nullptr);
  table->LoadFromFileName(dir / "none.cds", true, nullptr, nullptr);
  EXPECT_EQ(Column(*table, "ID"), (Strings{"1"}));
  EXPECT_FALSE(table->NoApply());
}

// A file of six records (ID, NAME, EXTRA) for the loads by field name.
String SixRecords(const ScratchDir& dir) {
  auto file = LocalTable({{"ID", Class<TIntegerField>}, {"NAME", Class<TStringField>, 20}, {"EXTRA", Class<TIntegerField>}});
  for (int id = 1; id <= 6; ++id) AddRecord(*file, {{"ID", std::to_string(id)}, {"NAME", "n" + std::to_string(id)}, {"EXTRA", "9"}});
  file->SaveToFileName(dir / "six.cds");
  return dir / "six.cds";
}

struct LoadProcCase {
  const char* what;
  std::function<bool(int id, bool& stop)> take;  // nullptr: no LoadProc
  Strings loaded;
};

class LoadByFieldName : public ::testing::TestWithParam<LoadProcCase> {};

TEST_P(LoadByFieldName, AppendsWhatLoadProcTakesUntilItStops) {
  const LoadProcCase& c = GetParam();
  ScratchDir dir;
  const String path = SixRecords(dir);
  auto table = LocalTable({{"ID", Class<TIntegerField>}, {"NAME", Class<TStringField>, 20}, {"X", Class<TIntegerField>}});
  table->SetReadOnly(true);
  TLoadProc take;
  if (c.take)
    take = [&](TDataSet* file, bool& stop) {
      EXPECT_NE(file, table.get());
      EXPECT_FALSE(stop);
      return c.take(file->FieldByName("ID")->AsInteger(), stop);
    };
  int mapped = 0;
  table->LoadFromFileName(path, true, take, [&](TDataSet* ds) {
    ++mapped;
    EXPECT_EQ(ds, table.get());
    EXPECT_EQ(ds->State(), dsInsert);
    ds->FieldByName("NAME")->SetAsString(ds->FieldByName("NAME")->AsString() + "+");
  });
  EXPECT_EQ(Column(*table, "NAME"), c.loaded);
  EXPECT_EQ(mapped, int(c.loaded.size()));
  EXPECT_TRUE(table->NoApply());
  EXPECT_FALSE(table->ReadOnly());
  for (table->First(); !table->Eof(); table->Next()) EXPECT_TRUE(table->FieldByName("X")->IsNull());
}

INSTANTIATE_TEST_SUITE_P(
    LoadProcs, LoadByFieldName,
    ::testing::Values(LoadProcCase{"every record", nullptr, {"n1+", "n2+", "n3+", "n4+", "n5+", "n6+"}},
                      LoadProcCase{"stops at the third, taking it",
                                   [](int id, bool& stop) {
                                     stop = id == 3;
                                     return true;
                                   },
                                   {"n1+", "n2+", "n3+"}},
                      LoadProcCase{"stops at the third, skipping it",
                                   [](int id, bool& stop) {
                                     stop = id == 3;
                                     return id != 3;
                                   },
                                   {"n1+", "n2+"}},
                      LoadProcCase{"skips the even ones", [](int id, bool&) { return id % 2 == 1; },
                                   {"n1+", "n3+", "n5+"}}));

TEST(TableFiles, ASaveThatFailsMidwayLeavesThePreviousFileWhole) {
  ScratchDir dir;
  const String path = dir / "table.cds";
  auto small = PeopleTable();
  AddRecord(*small, {{"ID", "1"}, {"NAME", "прежний"}});
  small->SaveToFileName(path);
  const String before = ReadWholeFile(path);
  auto big = PeopleTable();
  for (int id = 0; id < 20000; ++id) AddRecord(*big, {{"ID", std::to_string(id)}, {"NAME", "запись подлиннее"}});
  // A file-size limit below the new file's size makes a write fail part of
  // the way through.
  const int code = ExitCodeUnderFileSizeLimit(before.size() * 8, [&] {
    try {
      big->SaveToFileName(path);
    } catch (const EOSError& e) {
      return e.Message().find(path) != String::npos ? 0 : 2;
    }
    return 1;
  });
  EXPECT_EQ(code, 0) << "1: the save succeeded; 2: the error does not name the file";
  EXPECT_EQ(ReadWholeFile(path), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);

  big->Edit();
  EXPECT_THROW(big->SaveToFileName(path), EDatabaseError);
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST(TableFiles, AFileThatDoesNotReadRaisesNamingItAndLeavesTheTable) {
  ScratchDir dir;
  auto source = PeopleTable();
  for (int id = 1; id <= 3; ++id) AddRecord(*source, {{"ID", std::to_string(id)}, {"NAME", "n"}});
  source->SaveToFileName(dir / "good.cds");
  const String good = ReadWholeFile(dir / "good.cds");
  String garbled = good;
  garbled.replace(garbled.size() - 4, 4, "XXXX");
  const std::vector<String> bad{good.substr(0, good.size() / 2), garbled, "QDPK", ""};
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const String path = dir / ("bad" + std::to_string(i) + ".cds");
    WriteFile(path, bad[i]);
    for (const bool checkFields : {false, true}) {
      auto table = LocalTable({{"ID", Class<TIntegerField>}, {"CODE", Class<TStringField>, 6}});
      AddRecord(*table, {{"ID", "7"}, {"CODE", "кept"}});
      const String before = table->SavePacket();
      try {
        table->LoadFromFileName(path, checkFields, nullptr, nullptr);
        ADD_FAILURE() << "file " << i << " loaded";
      } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find(path), String::npos) << e.Message();
      }
      ASSERT_TRUE(table->Active());
      EXPECT_EQ(table->SavePacket(), before) << "file " << i << (checkFields ? " by field name" : "");
      EXPECT_FALSE(table->NoApply());
    }
  }
}

TEST(TableFiles, AFileWhoseFieldsDoNotFitTheTablesFieldsRaisesNamingTheFieldAndLeavesTheTable) {
  ScratchDir dir;
  auto people = PeopleTable();
  AddRecord(*people, {{"ID", "1"}, {"NAME", "n"}});
  const String path = dir / "people.cds";
  people->SaveToFileName(path);
  // A field the file lacks, and one the file holds with another type.
  const std::vector<std::pair<std::vector<FieldShape>, const char*>> tables{
      {{{"ID", Class<TIntegerField>}, {"CODE", Class<TStringField>, 6}}, "CODE"},
      {{{"ID", Class<TIntegerField>}, {"NAME", Class<TIntegerField>}}, "NAME"}};
  for (const auto& [fields, misfit] : tables) {
    auto table = LocalTable(fields);
    table->SetTableName("goods");
    AddRecord(*table, {{"ID", "7"}});
    const String before = table->SavePacket();
    try {
      table->LoadFromFileName(path, false, nullptr, nullptr);
      ADD_FAILURE() << "the file loaded into a table with " << misfit;
    } catch (const EDatabaseError& e) {
      EXPECT_TRUE(e.Message().starts_with("Файл \"" + path + "\" не подходит к полям таблицы \"goods\": "))
          << e.Message();
      EXPECT_NE(e.Message().find(String("'") + misfit + "'"), String::npos) << e.Message();
    }
    ASSERT_TRUE(table->Active());
    EXPECT_EQ(table->State(), dsBrowse);
    EXPECT_EQ(table->SavePacket(), before) << misfit;
  }
}

}  // namespace
}  // namespace tablecopy_test
