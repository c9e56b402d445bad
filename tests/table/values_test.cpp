// Field-value lists and phrase lists of a table: records as name=value lines
// and back, records located by them, fields filled from phrases.
#include <cmath>

#include "data/qav_fields.h"
#include "table/local_tables.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/scope_guard.h"

namespace tablecopy_test {
namespace {

// A time whose float text of 15 digits reads as another number: found only to the millisecond.
const TDateTime kWithMilliseconds = EncodeDate(2023, 3, 15) + EncodeTime(9, 15, 27, 123);

TEST(FieldValues, ARecordGivesOneLineCarryingItsFieldPerField) {
  auto table = PeopleTable();
  AddRecord(*table, {{"ID", "7"}});
  const auto list = table->GetFieldValues(true);
  EXPECT_EQ(Lines(*list), (Strings{"ID=7", "NAME=", ""}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(list->Objects(i), table->Fields()[i]) << i;
  EXPECT_EQ(Lines(*table->GetFieldValues(false)), Lines(*list));

  table->Edit();
  table->FieldByName("NAME")->SetAsString("a=b");
  table->FieldByName("D")->SetAsDateTime(45000.5);
  table->Post();
  EXPECT_EQ(Lines(*table->GetFieldValues(true)), (Strings{"ID=7", "NAME=a=b", "D=45000.5"}));
  // The except-names compare with their letter case.
  EXPECT_EQ(Lines(*table->GetFieldValues({"name", "D"}, true)), (Strings{"ID=7", "NAME=a=b"}));
  const auto without = table->GetFieldValues({"NAME"}, false);
  EXPECT_EQ(Lines(*without), (Strings{"ID=7", "D=45000.5"}));
  EXPECT_EQ(without->Objects(1), table->FieldByName("D"));

  const ValueRestorer<String> comma(FormatSettings().DecimalSeparator, ",");
  EXPECT_EQ(table->GetFieldValues(true)->Strings(2), "D=45000,5");
}

// ID, NAME and D beside fields that a list never writes: an auto-increment
// key, a GUID and a calculated field.
ObjectPtr<TcdsTable> TableWithUncopyableFields() {
  return LocalTable({{"ID", Class<TIntegerField>},
                     {"NAME", Class<TStringField>, 20},
                     {"D", Class<TDateTimeField>},
                     {"AUTO", Class<TQAVAutoincField>},
                     {"G", Class<TQAVGUIDFIeld>},
                     {"CALC", Class<TStringField>, 10, fkCalculated}});
}

struct SetCase {
  const char* what;
  const char* name;  // nullptr: NAME starts null
  Strings lines;
  bool allFields;
  Strings expected;  // ID, NAME, D as texts, "null" for a null field
  bool modified;
};

String TextOrNull(const TField* field) {
  if (field->IsNull()) return "null";
  return dynamic_cast<const TDateTimeField*>(field) ? FloatToStr(field->AsDateTime()) : field->AsString();
}

class SetFieldValuesCase : public ::testing::TestWithParam<SetCase> {};

TEST_P(SetFieldValuesCase, WritesCopyableFieldsOfTheList) {
  const SetCase& c = GetParam();
  auto table = TableWithUncopyableFields();
  table->Append();
  table->FieldByName("ID")->SetAsInteger(1);
  if (c.name) table->FieldByName("NAME")->SetAsString(c.name);
  table->FieldByName("D")->SetAsDateTime(45000.5);
  table->Post();
  const String autoValue = table->FieldByName("AUTO")->AsString();
  const String guid = table->FieldByName("G")->AsString();
  ASSERT_FALSE(guid.empty());
  TStringList list;
  for (const String& line : c.lines) list.Add(line);

  table->SetFieldValues(&list, c.allFields);
  EXPECT_EQ(table->State(), dsEdit);
  EXPECT_EQ(table->Modified(), c.modified);
  EXPECT_EQ((Strings{TextOrNull(table->FieldByName("ID")), TextOrNull(table->FieldByName("NAME")),
                     TextOrNull(table->FieldByName("D"))}),
            c.expected);
  EXPECT_EQ(table->FieldByName("AUTO")->AsString(), autoValue);
  EXPECT_EQ(table->FieldByName("G")->AsString(), guid);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, SetFieldValuesCase,
    ::testing::Values(
        SetCase{"the lines of ID 7, a null NAME and a null D", "Первый", {"ID=7", "NAME=", ""}, true,
                {"7", "null", "45000.5"}, true},
        SetCase{"only null fields without AllFields", nullptr, {"ID=9", "NAME=Второй", "D=45001"}, false,
                {"1", "Второй", "45000.5"}, true},
        SetCase{"names of no field, a calculated field, a GUID, an auto-increment key", "Первый",
                {"XX=1", "CALC=5", "G=6F0B6B1E-4E0A-4C51-9C86-5D3C8E0A1B2C", "AUTO=99"}, true,
                {"1", "Первый", "45000.5"}, false},
        SetCase{"fields holding the texts already", "Первый", {"ID=1", "NAME=Первый", "D=45000.5"}, true,
                {"1", "Первый", "45000.5"}, false},
        SetCase{"a value holding = and a line break", "Первый", {"NAME=x=y\nz"}, true, {"1", "x=y\nz", "45000.5"},
                true},
        SetCase{"the first of two lines of a name", "Первый", {"NAME=первая", "NAME=вторая"}, true,
                {"1", "первая", "45000.5"}, true},
        SetCase{"a date number", "Первый", {"D=45001.25"}, true, {"1", "Первый", "45001.25"}, true}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return "case" + std::to_string(info.index); });

TEST(FieldValues, ADateTimeTextThatIsNoNumberRaisesAfterTheFieldsBeforeIt) {
  auto table = PeopleTable();
  AddRecord(*table, {{"ID", "1"}});
  TStringList list;
  list.SetText("NAME=до\nD=15.03.2023\nID=5");
  EXPECT_THROW(table->SetFieldValues(&list, true), EConvertError);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "до");
  EXPECT_EQ(table->FieldByName("ID")->AsInteger(), 1);
}

// Records that only their date-times tell apart, and one with a null date-time.
ObjectPtr<TcdsTable> RecordsByDate() {
  auto table = PeopleTable();
  for (const double d : {kWithMilliseconds, 45000.5, 45000.123456789}) {
    table->Append();
    table->FieldByName("ID")->SetAsInteger(1);
    table->FieldByName("NAME")->SetAsString("A");
    table->FieldByName("D")->SetAsDateTime(d);
    table->Post();
  }
  AddRecord(*table, {{"ID", "1"}, {"NAME", "B"}});
  return table;
}

TEST(FieldValues, AListATableWroteLocatesItsRecord) {
  for (const char separator : {'.', ','}) {
    const ValueRestorer<String> decimal(FormatSettings().DecimalSeparator, String(1, separator));
    auto table = RecordsByDate();
    std::vector<ObjectPtr<TStringList>> lists;
    table->GetValuesList(lists, {}, true);
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_TRUE(table->Eof());
    for (std::size_t i = 0; i < lists.size(); ++i) {
      table->First();
      table->MoveBy(int((i + 2) % lists.size()));
      ASSERT_TRUE(table->LocateValues(lists[i].get())) << separator << " record " << i;
      EXPECT_EQ(table->RecNo(), int(i + 1)) << separator << " record " << i;
    }
  }
}

TEST(FieldValues, AListATableWroteLocatesItsRecordByTheTextsOfItsFloats) {
  for (const char separator : {'.', ','}) {
    const ValueRestorer<String> decimal(FormatSettings().DecimalSeparator, String(1, separator));
    // Floats whose text of 15 digits reads as another number.
    auto table = LocalTable({{"ID", Class<TIntegerField>}, {"F", Class<TFloatField>}, {"C", Class<TCurrencyField>}});
    const std::tuple<int, double, double> records[] = {{1, 0.1 + 0.2, 1}, {2, 2.5, 1.0 / 3}, {3, 1.0 / 3, 7}};
    for (const auto& [id, f, c] : records) {
      table->Append();
      table->FieldByName("ID")->SetAsInteger(id);
      table->FieldByName("F")->SetAsFloat(f);
      table->FieldByName("C")->SetAsFloat(c);
      table->Post();
    }
    std::vector<ObjectPtr<TStringList>> lists;
    table->GetValuesList(lists, {}, true);
    ASSERT_EQ(lists.size(), 3u);
    for (std::size_t i = 0; i < lists.size(); ++i) {
      table->First();
      table->MoveBy(int((i + 2) % lists.size()));
      ASSERT_TRUE(table->LocateValues(lists[i].get())) << separator << " record " << i;
      EXPECT_EQ(table->RecNo(), int(i + 1)) << separator << " record " << i;
    }
    // No record gives these texts: the cursor stays.
    lists[0]->SetValues("ID", "2");
    table->SetRecNo(3);
    EXPECT_FALSE(table->LocateValues(lists[0].get()));
    EXPECT_EQ(table->RecNo(), 3);
  }
}

TEST(FieldValues, LocateValuesSearchesTheNamedFields) {
  auto table = RecordsByDate();
  TStringList list;
  list.Add("NAME=B");
  table->First();
  ASSERT_TRUE(table->LocateValues(&list));
  EXPECT_EQ(table->RecNo(), 4);
  list.Clear();
  list.Add("ID=1");
  list.Add("NAME=a");
  EXPECT_FALSE(table->LocateValues(&list));  // exact letter case

  table->SetRecNo(2);
  list.Clear();
  EXPECT_FALSE(table->LocateValues(&list));
  list.Add("");
  EXPECT_FALSE(table->LocateValues(&list));
  EXPECT_EQ(table->RecNo(), 2);
}

TEST(FieldValues, GetFieldValuesExMergesUnderUpperCaseNames) {
  auto table = LocalTable({{"id", Class<TIntegerField>}, {"имя", Class<TStringField>, 20}, {"d", Class<TDateTimeField>}});
  AddRecord(*table, {{"id", "7"}, {"имя", "Стол"}});
  AddRecord(*table, {{"id", "8"}});
  TStringList list;
  list.Add("OTHER=1");
  table->First();
  table->GetFieldValuesEx(&list);
  EXPECT_EQ(Lines(list), (Strings{"OTHER=1", "ID=7", "ИМЯ=Стол"}));
  EXPECT_EQ(list.Objects(1), table->FieldByName("id"));
  EXPECT_EQ(list.Objects(2), table->FieldByName("имя"));

  table->Next();
  table->GetFieldValuesEx(&list);
  EXPECT_EQ(Lines(list), (Strings{"OTHER=1", "ID=8"}));
  EXPECT_EQ(list.Objects(0), nullptr);
  EXPECT_EQ(list.Objects(1), table->FieldByName("id"));

  TStringList replaced;
  replaced.Add("OLD=1");
  table->getFieldValuesX(&replaced);
  EXPECT_EQ(Lines(replaced), (Strings{"id=8", "имя=", ""}));
  EXPECT_EQ(replaced.Objects(2), table->FieldByName("d"));
}

TEST(FieldValues, ListsAndOverridesCompareAndAssignStringValuesNotEditTexts) {
  auto table = LocalTable({{"ID", Class<TIntegerField>}, {"F", Class<TFloatField>}});
  auto* f = static_cast<TFloatField*>(table->FieldByName("F"));
  f->SetEditFormat("0.00");
  f->OnSetText = [](TField* field, const String&) { field->SetAsFloat(-1); };
  AddRecord(*table, {{"ID", "1"}, {"F", "1.5"}});
  ASSERT_EQ(f->AsString(), "1.5");

  // The record's own list, written back, changes nothing, though the edit text is "1.50".
  const auto list = table->GetFieldValues(true);
  table->SetFieldValues(list.get(), true);
  EXPECT_EQ(table->State(), dsEdit);
  EXPECT_EQ(f->Text(), "1.50");
  EXPECT_FALSE(table->Modified());
  // Another value is the string value, not the text the field's OnSetText makes of it.
  list->SetValues("F", "2.25");
  table->SetFieldValues(list.get(), true);
  EXPECT_EQ(f->AsString(), "2.25");
  table->Cancel();

  // The overrides of a copy likewise.
  auto copy = LocalTable({{"ID", Class<TIntegerField>}, {"F", Class<TFloatField>}});
  auto* g = static_cast<TFloatField*>(copy->FieldByName("F"));
  g->SetEditFormat("0.00");
  g->OnSetText = f->OnSetText;
  copy->CopyRecord1({"F"}, {"1.5"}, table.get());
  EXPECT_EQ(g->AsString(), "1.5");
  copy->Post();
  copy->CopyData(table.get(), {"F"}, {"3.75"});
  EXPECT_EQ(g->AsString(), "3.75");
  copy->Cancel();
  copy->CopyData(table.get(), {"F"}, {"1.5"});
  EXPECT_FALSE(copy->Modified());
}

TEST(FieldValues, AppendValuesSnapshotsTheEditTexts) {
  auto table = PeopleTable();
  AddRecord(*table, {{"ID", "7"}, {"NAME", "стол"}});
  table->FieldByName("NAME")->OnGetText = [](TField* field, String& text, bool) {
    text = "<" + field->AsString() + ">";
  };
  table->SV()->Add("STALE=1");
  table->appendValues(nullptr);
  EXPECT_EQ(Lines(*table->SelectedValues()), (Strings{"ID=7", "NAME=<стол>"}));

  auto other = PeopleTable();
  AddRecord(*other, {{"NAME", "другой"}});
  table->appendValues(other.get());
  EXPECT_EQ(Lines(*table->SV()), (Strings{"NAME=другой"}));
}

// ID, NAME, D and an auto-increment key, with phrases mapped to all four.
ObjectPtr<TcdsTable> PhraseTable() {
  auto table = LocalTable({{"ID", Class<TIntegerField>},
                           {"NAME", Class<TStringField>, 20},
                           {"D", Class<TDateTimeField>},
                           {"AUTO", Class<TQAVAutoincField>}});
  TStringList map;
  map.SetText("NAME=Название\nD=Дата\nID=Номер\nAUTO=Номер");
  table->SetFraseList(&map);
  AddRecord(*table, {{"ID", "3"}});
  return table;
}

TEST(Phrases, FillFieldsThroughTheFraseList) {
  TStringList phrases;
  phrases.SetText("Название=Стол\nДата=45000.25\nНомер=12");
  auto onlyNull = PhraseTable();
  const String autoValue = onlyNull->FieldByName("AUTO")->AsString();
  onlyNull->setFrases(&phrases, false);
  EXPECT_EQ(onlyNull->State(), dsEdit);
  EXPECT_EQ(RecordTexts(*onlyNull), (Strings{"ID=3", "NAME=Стол", "D=" + onlyNull->FieldByName("D")->AsString(),
                                             "AUTO=" + autoValue}));
  EXPECT_EQ(onlyNull->FieldByName("D")->AsDateTime(), 45000.25);

  auto all = PhraseTable();
  all->setFrases(&phrases, true);
  EXPECT_EQ(all->FieldByName("ID")->AsInteger(), 12);
  EXPECT_EQ(all->FieldByName("AUTO")->AsString(), autoValue);

  TStringList missing;
  missing.SetText("Номер=15");
  auto partial = PhraseTable();
  partial->setFrases(&missing, true);
  EXPECT_EQ(partial->FieldByName("ID")->AsInteger(), 15);
  EXPECT_TRUE(partial->FieldByName("NAME")->IsNull());
}

TEST(Phrases, AFraseListNamingNoFieldOrAPhraseThatIsNoDateRaises) {
  TStringList phrases;
  phrases.SetText("Название=Стол\nДата=");
  auto table = PhraseTable();
  EXPECT_THROW(table->setFrases(&phrases, true), EConvertError);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Стол");

  TStringList map;
  map.SetText("NAME=Название\nNOSUCH=Название");
  table->SetFraseList(&map);
  table->Cancel();
  EXPECT_THROW(table->setFrases(&phrases, true), EDatabaseError);
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Стол");
}

}  // namespace
}  // namespace tablecopy_test
