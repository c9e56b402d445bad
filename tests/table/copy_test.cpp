// Copying between tables: field definitions, single records, every record
// of a table into one that writes through to the host, and loads from
// another data set.
#include "data/qav_fields.h"
#include "table/local_tables.h"
#include "platform/rtl/datetime.h"
#include "table/table_fixture.h"
#include "table/writethrough_fixture.h"
#include "tests/support/text_arg.h"

using test_text::Arg;

namespace tablecopy_test {
namespace {

TEST(CopyFieldDefs, AddsTheMissingDataFieldsButNoClientAutoIncrementKey) {
  auto source = LocalTable({{"ID", Class<TAutoIncField>},
                            {"CODE", Class<TStringField>, 6},
                            {"INC", Class<TQAVAutoincField>},
                            {"G", Class<TQAVGUIDFIeld>},
                            {"NAME", Class<TStringField>, 40}});
  source->FieldByName("NAME")->SetRequired(true);
  source->Close();
  source->FieldByName("NAME")->SetRequired(true);
  source->FieldDefs().Clear();
  source->CreateDataSet();
  ASSERT_TRUE(source->FieldDefs()[4].Required());

  auto target = MakeObject<TcdsTable>(nullptr);
  target->FieldDefs().Add("code", ftString, 3);
  target->CopyFieldDefs(source.get(), {});
  Strings added;
  for (int i = 0; i < target->FieldDefs().Count(); ++i) {
    const TFieldDef& def = target->FieldDefs()[i];
    added.push_back(def.Name + ":" + std::to_string(int(def.DataType)) + ":" + std::to_string(def.Size) +
                    (def.Required() ? ":required" : ""));
  }
  EXPECT_EQ(added, (Strings{"code:1:3", "INC:3:0", "G:35:36", "NAME:1:40:required"}));

  auto excepting = MakeObject<TcdsTable>(nullptr);
  excepting->CopyFieldDefs(source.get(), {"name", "g"});
  ASSERT_EQ(excepting->FieldDefs().Count(), 2);
  EXPECT_EQ(excepting->FieldDefs()[0].Name, "CODE");
  EXPECT_EQ(excepting->FieldDefs()[1].Name, "INC");
}

TEST(CopyRecords, SingleRecordsGoByListByValueOrByText) {
  auto from = PeopleTable();
  AddRecord(*from, {{"ID", "5"}, {"NAME", "Стол"}});
  from->Edit();
  from->FieldByName("D")->SetAsDateTime(45000.75);
  from->Post();

  // CopyRecord(false): the new record's own values stay.
  auto to = PeopleTable();
  to->OnNewRecord = [](TDataSet* ds) { ds->FieldByName("NAME")->SetAsString("новая"); };
  to->CopyRecord(false, from.get());
  EXPECT_EQ(to->State(), dsInsert);
  EXPECT_EQ(RecordTexts(*to), (Strings{"ID=5", "NAME=новая", "D=" + from->FieldByName("D")->AsString()}));
  to->Post();

  // CopyRecord1: a copy with one field set by text.
  to->CopyRecord1({"NAME"}, {"изменено"}, from.get());
  to->Post();
  EXPECT_EQ(Column(*to, "NAME"), (Strings{"новая", "изменено"}));
  EXPECT_THROW(to->CopyRecord1({"NAME", "ID"}, {"x"}, from.get()), Exception);
  EXPECT_EQ(to->RecordCount(), 2);

  // CopyData fills only null fields, apart from the overrides.
  to->Append();
  to->FieldByName("NAME")->SetAsString("своё");
  to->CopyData(from.get(), {"ID"}, {"77"});
  EXPECT_EQ(RecordTexts(*to), (Strings{"ID=77", "NAME=своё", "D=" + from->FieldByName("D")->AsString()}));
  to->Cancel();

  // CopyTo posts, leaving a read-only field alone.
  to->First();
  to->FieldByName("NAME")->SetReadOnly(true);
  from->CopyTo(to.get());
  EXPECT_EQ(to->State(), dsBrowse);
  EXPECT_EQ(RecordTexts(*to), (Strings{"ID=5", "NAME=новая", "D=" + from->FieldByName("D")->AsString()}));
  to->FieldByName("NAME")->SetReadOnly(false);

  // CopyRecordTo: a null date-time clears the target.
  from->Edit();
  from->FieldByName("D")->Clear();
  from->Post();
  to->Edit();
  from->CopyFieldsTo(to.get(), true);
  EXPECT_TRUE(to->FieldByName("D")->IsNull());
  to->Post();
  from->CopyRecordTo(to.get(), false);
  EXPECT_EQ(to->State(), dsInsert);
  EXPECT_EQ(RecordTexts(*to), (Strings{"ID=5", "NAME=новая", "D null"}));
}

TEST(CopyRecords, AFieldOfTheSourcesTypeGetsTheValueAndAnotherTheText) {
  const std::vector<FieldShape> fields{{"F", Class<TFloatField>}, {"D", Class<TDateTimeField>}, {"N", Class<TIntegerField>}};
  auto from = LocalTable(fields);
  from->Append();
  from->FieldByName("F")->SetAsFloat(0.1 + 0.2);
  from->FieldByName("D")->SetAsDateTime(45000.123456789012);
  from->FieldByName("N")->SetAsInteger(42);
  from->Post();
  auto same = LocalTable(fields);
  int changes = 0;
  same->FieldByName("N")->OnChange = [&](TField*) { ++changes; };
  same->OnNewRecord = [](TDataSet* ds) { ds->FieldByName("N")->SetAsInteger(42); };
  same->CopyRecord(true, from.get());
  EXPECT_EQ(same->FieldByName("F")->AsFloat(), 0.1 + 0.2);
  EXPECT_EQ(same->FieldByName("D")->AsDateTime(), 45000.123456789012);
  EXPECT_EQ(changes, 1);  // the new record's own 42 stays

  auto texts = LocalTable({{"F", Class<TStringField>, 30}, {"D", Class<TFloatField>}, {"N", Class<TStringField>, 5}});
  texts->CopyRecord(true, from.get());
  EXPECT_EQ(texts->FieldByName("F")->AsString(), "0.3");
  EXPECT_EQ(texts->FieldByName("D")->AsFloat(), 45000.1234567890);
  EXPECT_EQ(texts->FieldByName("N")->AsString(), "42");
}

using writethrough_test::Notes;
using writethrough_test::Store;

// A writable table beside the notes tables in the notes database, with
// ID, CODE and NAME, and a table of it through the notes alias.
struct NotesCopy {
  Notes notes{false};
  ObjectPtr<TcdsTable> declared = MakeObject<TcdsTable>(nullptr);

  NotesCopy() {
    Store::Declare(*declared, "notes_copy", {{"ID", ftInteger, 0}, {"CODE", ftString, 10}, {"NAME", ftString, 40}});
    declared->SetDatabasename("Пояснения");
    EXPECT_EQ(notes.host.Ask<IQAVTableList>()->RegisterTable(Arg(u"Пояснения"), declared.get()), 0);
  }
  ObjectPtr<TcdsTable> Table() const {
    ObjectPtr<TcdsTable> table = MakeObject<TcdsTable>(nullptr);
    table->SetRemoteServer(notes.dm->vorn_conn);
    table->SetProviderName("prv_notes_copy");
    table->SetTableName("notes_copy");
    table->Indexes()->Add("ID");
    return table;
  }
  Strings Rows() const {
    return writethrough_test::FileRows(notes.File(), "SELECT ID, CODE, NAME FROM notes_copy ORDER BY ID");
  }
};

TEST(CopyFrom, TheNotesRowsReachAWritableHostTableInOneBulkAndTheSourceIsFreed) {
  NotesCopy db;
  TcdsTable& text = db.notes.Text();
  text.SetIndexFieldNames("ID");
  text.Open();
  ASSERT_EQ(text.RecordCount(), 43);
  const Strings expected = [&] {
    Strings rows;
    for (text.First(); !text.Eof(); text.Next())
      rows.push_back(text.FieldByName("ID")->AsString() + "|N" + text.FieldByName("ID")->AsString() + "|из пояснений");
    return rows;
  }();
  ObjectPtr<TcdsTable> source = TcdsTable::CreateWithTable(&text);
  source->SetIndexFieldNames("ID");
  ObjectPtr<TcdsTable> copy = db.Table();
  int mapped = 0;
  copy->CopyFrom(source.release(), {"NAME"}, {"из пояснений"}, true, [&](TDataSet* ds) {
    ++mapped;
    EXPECT_EQ(ds->State(), dsInsert);
    ds->FieldByName("CODE")->SetAsString("N" + ds->FieldByName("ID")->AsString());
  });
  EXPECT_EQ(mapped, 43);
  EXPECT_FALSE(copy->InBulk());
  EXPECT_EQ(copy->AppliedRecords(), 43);
  EXPECT_EQ(copy->ChangeCount(), 0);
  EXPECT_EQ(db.Rows(), expected);
}

TEST(CopyFrom, AFailureEndsTheBulkAppliesWhatWasCopiedAndStillFreesTheSource) {
  NotesCopy db;
  table_test::Goods goods(5);
  ObjectPtr<TcdsTable> source = goods.Table();
  source->Open();
  ObjectPtr<TcdsTable> copy = db.Table();
  int mapped = 0;
  EXPECT_THROW(copy->CopyFrom(source.release(), {}, {}, true,
                              [&](TDataSet*) {
                                if (++mapped == 3) throw Exception("третья запись");
                              }),
               Exception);
  EXPECT_FALSE(copy->InBulk());
  // The third record was being inserted when the failure came: EndUpdate posts it too.
  EXPECT_EQ(db.Rows(), (Strings{"1|C1|Товар 1", "2|C2|Товар 2", "3|C3|Товар 3"}));

  ObjectPtr<TcdsTable> again = goods.Table();
  again->Open();
  EXPECT_THROW(copy->CopyFrom(again.release(), {"NAME", "CODE"}, {"x"}, true, nullptr), Exception);
  EXPECT_EQ(db.Rows().size(), 3u);
}

TEST(CopyFrom, ARecordWhosePostFailsIsCancelledAndWhatWasCopiedBeforeItIsApplied) {
  NotesCopy db;
  table_test::Goods goods(5);
  ObjectPtr<TcdsTable> source = goods.Table();
  source->Open();
  ObjectPtr<TcdsTable> copy = db.Table();
  copy->Open();
  copy->FieldByName("NAME")->SetRequired(true);
  int mapped = 0;
  EXPECT_THROW(copy->CopyFrom(source.get(), {}, {}, false,
                              [&](TDataSet* ds) {
                                if (++mapped == 3) ds->FieldByName("NAME")->Clear();
                              }),
               EAbort);
  EXPECT_FALSE(copy->InBulk());
  EXPECT_EQ(copy->State(), dsBrowse);
  EXPECT_EQ(copy->ChangeCount(), 0);
  EXPECT_EQ(copy->AppliedRecords(), 2);
  EXPECT_EQ(db.Rows(), (Strings{"1|C1|Товар 1", "2|C2|Товар 2"}));
  // Out of bulk mode, an ordinary post writes through again.
  Store::Add(*copy, 9, "C9", "Девятый");
  EXPECT_EQ(copy->ChangeCount(), 0);
  EXPECT_EQ(db.Rows().size(), 3u);
}

ObjectPtr<TcdsTable> FiveRecords() {
  auto table = LocalTable({{"ID", Class<TAutoIncField>},
                           {"N", Class<TIntegerField>},
                           {"CODE", Class<TIntegerField>},
                           {"D", Class<TDateTimeField>},
                           {"G", Class<TQAVGUIDFIeld>}});
  for (int n = 1; n <= 5; ++n) {
    table->Append();
    table->FieldByName("N")->SetAsInteger(n);
    table->FieldByName("CODE")->SetAsInteger(100 + n);
    table->FieldByName("D")->SetAsDateTime(EncodeDate(2024, 1, n) + EncodeTime(10, 20, 30, 400 + n));
    table->Post();
  }
  return table;
}

struct LoadCase {
  int recordCount;
  Strings copied;
};

class LoadFromDataSetCase : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFromDataSetCase, CopiesItsRangeByFieldName) {
  const LoadCase& c = GetParam();
  auto source = FiveRecords();
  source->SetRecNo(3);
  auto target = LocalTable({{"ID", Class<TIntegerField>},
                            {"N", Class<TIntegerField>},
                            {"CODE", Class<TStringField>, 10},
                            {"D", Class<TDateTimeField>},
                            {"G", Class<TStringField>, 38}});
  target->SetFilter("N > 100");
  target->SetFiltered(true);
  source->DisableControls();
  EXPECT_EQ(target->LoadFromDataSet(source.get(), c.recordCount), int(c.copied.size()));
  EXPECT_FALSE(target->Filtered());
  EXPECT_TRUE(source->Active());
  EXPECT_FALSE(target->ControlsDisabled());
  EXPECT_TRUE(source->ControlsDisabled());  // as the caller left them
  source->EnableControls();
  EXPECT_EQ(target->RecNo(), 1);
  EXPECT_EQ(Column(*target, "N"), c.copied);
  for (target->First(); !target->Eof(); target->Next()) {
    ASSERT_TRUE(source->Locate("N", target->FieldByName("N")->Value(), TLocateOptions{}));
    EXPECT_TRUE(target->FieldByName("ID")->IsNull());
    EXPECT_TRUE(target->FieldByName("G")->IsNull());
    EXPECT_EQ(target->FieldByName("CODE")->AsString(), source->FieldByName("CODE")->AsString());
    // The same type goes by value: the milliseconds stay.
    EXPECT_EQ(target->FieldByName("D")->AsDateTime(), source->FieldByName("D")->AsDateTime());
  }
}

INSTANTIATE_TEST_SUITE_P(Ranges, LoadFromDataSetCase,
                         ::testing::Values(LoadCase{0, {"1", "2", "3", "4", "5"}}, LoadCase{2, {"3", "4"}},
                                           LoadCase{-1, {"3", "4", "5"}}));

TEST(LoadFromDataSet, AClosedSourceIsOpenedForTheCopyAndClosedAgain) {
  table_test::Goods goods(4);
  ObjectPtr<TcdsTable> source = goods.Table();
  auto target = LocalTable({{"ID", Class<TIntegerField>}, {"NAME", Class<TStringField>, 40}});
  EXPECT_EQ(target->LoadFromDataSet(source.get(), 0), 4);
  EXPECT_FALSE(source->Active());
  EXPECT_EQ(Column(*target, "NAME"), (Strings{"Товар 1", "Товар 2", "Товар 3", "Товар 4"}));
}

TEST(LoadFromDataSet, ARecordWhosePostFailsLeavesTheTableBrowsingWithItsControlsEnabled) {
  table_test::Goods goods(4);
  ObjectPtr<TcdsTable> source = goods.Table();
  source->Open();
  source->SetRecNo(3);
  source->Edit();
  source->FieldByName("NAME")->Clear();
  source->Post();
  source->First();
  auto target = LocalTable({{"ID", Class<TIntegerField>}, {"NAME", Class<TStringField>, 40}});
  target->FieldByName("NAME")->SetRequired(true);
  EXPECT_THROW(target->LoadFromDataSet(source.get(), 0), EAbort);
  EXPECT_FALSE(target->ControlsDisabled());
  EXPECT_FALSE(source->ControlsDisabled());
  EXPECT_EQ(target->State(), dsBrowse);
  EXPECT_EQ(Column(*target, "ID"), (Strings{"1", "2"}));
}

TEST(LoadFromDataSet, ATableLoadsNothingFromItself) {
  auto table = PeopleTable();
  AddRecord(*table, {{"ID", "1"}});
  EXPECT_EQ(table->LoadFromDataSet(table.get(), 0), 0);
  EXPECT_EQ(table->RecordCount(), 1);
}

}  // namespace
}  // namespace tablecopy_test
