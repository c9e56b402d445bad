// The in-memory client table: change log, local indexes, key search, ranges
// and data packets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "db_fixture.h"
#include "platform/rtl/streams.h"
#include "tests/support/scratch_dir.h"

TEST(ClientDataSet, ChangeLogFollowsInsertEditAndDelete) {
  auto ds = MakeTable({{1, "a", 1}, {2, "b", 2}, {3, "c", 3}});
  ds->MergeChangeLog();
  EXPECT_EQ(ds->ChangeCount(), 0);

  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("A");
  ds->Post();
  EXPECT_EQ(ds->UpdateStatus(), usModified);
  ds->Edit();  // a second edit of the same record is still one change
  ds->FieldByName("NAME")->SetAsString("AA");
  ds->Post();
  ds->Next();
  ds->Delete();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->Post();
  EXPECT_EQ(ds->UpdateStatus(), usInserted);
  EXPECT_EQ(ds->ChangeCount(), 3);

  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(5);
  ds->Post();
  ds->Delete();  // inserting then deleting leaves nothing to log
  EXPECT_EQ(ds->ChangeCount(), 3);

  // The delta holds the changed records with their original values.
  ObjectPtr<TClientDataSet> delta(NewObject<TClientDataSet>(nullptr));
  delta->SetData(ds->Delta());
  EXPECT_EQ(delta->ChangeCount(), 3);
  EXPECT_EQ(Column(*delta, "ID"), (Strings{"1", "4"}));

  ds->CancelUpdates();
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"a", "b", "c"}));
}

TEST(ClientDataSet, MergeChangeLogKeepsTheCurrentValues) {
  auto ds = MakeTable({{1, "a", 1}, {2, "b", 2}});
  ds->Last();
  ds->Delete();
  ds->First();
  ds->Edit();
  ds->FieldByName("AMOUNT")->SetAsFloat(9);
  ds->Post();
  ds->MergeChangeLog();
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  ds->CancelUpdates();
  EXPECT_EQ(Column(*ds, "AMOUNT"), (Strings{"9"}));
}

TEST(ClientDataSet, RevertRecordUndoesOneRecord) {
  auto ds = MakeTable({{1, "a", 1}, {2, "b", 2}});
  ds->MergeChangeLog();
  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("x");
  ds->Post();
  ds->Last();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("y");
  ds->Post();
  ds->RevertRecord();
  EXPECT_EQ(ds->ChangeCount(), 1);
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"x", "b"}));
}

TEST(ClientDataSet, IndexesOrderByEachOption) {
  auto ds = MakeTable({{1, "beta", 3}, {2, "Alpha", 1}, {3, "alpha", 2}, {4, nullptr, 2}, {5, "Beta", 1}});
  struct Case {
    const char* name;
    const char* fields;
    TIndexOptions options;
    const char* desc;
    const char* caseIns;
    Strings ids;
  };
  const Case cases[] = {
      {"BYNAME", "NAME", {}, "", "", {"4", "2", "5", "3", "1"}},
      {"BYNAME_D", "NAME", {ixDescending}, "", "", {"1", "3", "5", "2", "4"}},
      {"BYNAME_CI", "NAME", {ixCaseInsensitive}, "", "", {"4", "2", "3", "1", "5"}},
      {"AMT_NAME", "AMOUNT;NAME", {}, "NAME", "", {"5", "2", "3", "4", "1"}},
      {"AMT_D_NAME_CI", "AMOUNT;NAME", {}, "AMOUNT", "NAME", {"1", "4", "3", "2", "5"}},
  };
  for (const Case& c : cases) {
    ds->AddIndex(c.name, c.fields, c.options, c.desc, c.caseIns);
    ds->SetIndexName(c.name);
    EXPECT_EQ(Column(*ds, "ID"), c.ids) << c.name;
    ASSERT_GE(ds->IndexFieldCount(), 1);
    EXPECT_EQ(ds->IndexFields(0)->FieldName(), String(c.fields).substr(0, String(c.fields).find(';')));
  }
  EXPECT_THROW(ds->IndexFields(5), EDatabaseError);
  try {
    ds->IndexFields(-1);
    ADD_FAILURE() << "no failure";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.Message().find("Index field number out of range"), String::npos) << e.Message();
  }
  ds->SetIndexFieldNames("AMOUNT;ID");
  EXPECT_EQ(ds->IndexName(), "");
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"2", "5", "3", "4", "1"}));
  ds->SetIndexName("BYNAME");
  ds->DeleteIndex("BYNAME");
  EXPECT_EQ(ds->IndexName(), "");
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "2", "3", "4", "5"}));
  EXPECT_THROW(ds->SetIndexName("BYNAME"), EDatabaseError);
}

TEST(ClientDataSet, IndexesFollowEdits) {
  auto ds = MakeTable({{1, "c", 0}, {2, "a", 0}, {3, "b", 0}});
  ds->SetIndexFieldNames("NAME");
  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("z");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);  // the cursor follows the record
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"3", "1", "2"}));
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->FieldByName("NAME")->SetAsString("bb");
  ds->Post();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"3", "4", "1", "2"}));
}

// A field list with the key of an index orders as that index does, follows
// every change, and keeps its order when the index is deleted.
TEST(ClientDataSet, AFieldListOnTheKeyOfAnIndexFollowsChangesAndOutlivesTheIndex) {
  auto ds = MakeTable({{3, "c", 0}, {1, "a", 0}, {2, "b", 0}});
  ds->AddIndex("BYNAME", "NAME", {});
  ds->AddIndex("BYNAME_D", "NAME", {ixDescending});
  ds->SetIndexFieldNames("NAME");
  EXPECT_EQ(ds->IndexFieldCount(), 1);
  EXPECT_EQ(ds->IndexFields(0)->FieldName(), "NAME");
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "2", "3"}));
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->FieldByName("NAME")->SetAsString("bb");
  ds->Post();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "2", "4", "3"}));
  ASSERT_TRUE(ds->FindKey({OleVariant(String("bb"))}));
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("0");
  ds->Post();
  EXPECT_EQ(ds->RecNo(), 1);  // the cursor follows the record to its place
  ds->Last();
  ds->Delete();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"4", "1", "2"}));
  ASSERT_TRUE(ds->FindKey({OleVariant(String("b"))}));
  ds->DeleteIndex("BYNAME");
  EXPECT_EQ(ds->IndexFieldNames(), "NAME");
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 2);  // still on its record
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"4", "1", "2"}));
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(5);
  ds->FieldByName("NAME")->SetAsString("aa");
  ds->Post();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"4", "1", "5", "2"}));
  ds->SetIndexName("BYNAME_D");
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"2", "5", "1", "4"}));
}

TEST(ClientDataSet, FindKeyFindNearestAndGotoKey) {
  auto ds = MakeTable({{30, "c", 0}, {10, "a", 0}, {20, "b", 0}, {40, "bb", 0}});
  ds->SetIndexFieldNames("ID");
  int scrolls = 0;
  ds->AfterScroll = [&](TDataSet*) { ++scrolls; };
  EXPECT_TRUE(ds->FindKey({OleVariant(20)}));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "b");
  EXPECT_EQ(scrolls, 1);
  EXPECT_FALSE(ds->FindKey({OleVariant(25)}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 20);  // a miss does not move
  EXPECT_EQ(scrolls, 1);
  ds->FindNearest({OleVariant(25)});
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 30);
  ds->FindNearest({OleVariant(99)});
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 40);

  ds->SetIndexFieldNames("NAME");
  ds->SetKey();
  EXPECT_EQ(ds->State(), dsSetKey);
  ds->FieldByName("NAME")->SetAsString("b");
  EXPECT_TRUE(ds->GotoKey());
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 20);
  ds->SetKey();
  ds->FieldByName("NAME")->SetAsString("b");
  ds->SetKeyExclusive(true);
  ds->GotoNearest();
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "bb");
  EXPECT_THROW(ds->FindKey({OleVariant("a"), OleVariant(1)}), EDatabaseError);  // more values than index fields

  ds->SetIndexFieldNames("");
  EXPECT_THROW(ds->FindKey({OleVariant(1)}), EDatabaseError);
}

TEST(ClientDataSet, RangesRestrictTheCurrentIndex) {
  auto ds = MakeTable({{1, "a", 5}, {2, "b", 1}, {3, "c", 3}, {4, "d", 3}, {5, "e", 9}});
  ds->SetIndexFieldNames("AMOUNT;ID");
  ds->SetRange({OleVariant(3.0)}, {OleVariant(5.0)});
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"3", "4", "1"}));
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->Last();
  EXPECT_EQ(ds->RecNo(), 3);

  // Keys set field by field use every index field unless KeyFieldCount says less.
  ds->SetRangeStart();
  ds->FieldByName("AMOUNT")->SetAsFloat(3);
  ds->SetKeyExclusive(true);
  ds->SetKeyFieldCount(1);
  ds->SetRangeEnd();
  ds->FieldByName("AMOUNT")->SetAsFloat(9);
  ds->ApplyRange();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1"}));
  ds->EditRangeEnd();
  ds->SetKeyFieldCount(1);
  ds->ApplyRange();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "5"}));

  ds->SetRange({OleVariant(3.0), OleVariant(4)}, {OleVariant(3.0), OleVariant(4)});
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"4"}));
  EXPECT_TRUE(ds->HasRange());
  ds->CancelRange();
  EXPECT_EQ(ds->RecordCount(), 5);

  // A new record outside the range drops out of view after its post.
  ds->SetRange({OleVariant(3.0)}, {OleVariant(3.0)});
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(6);
  ds->FieldByName("AMOUNT")->SetAsFloat(100);
  ds->Post();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"3", "4"}));
}

TEST(ClientDataSet, AutoIncrementFieldsGetTheNextNumber) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftAutoInc);
  ds->FieldDefs().Add("NAME", ftString, 10);
  ds->CreateDataSet();
  EXPECT_NE(dynamic_cast<TAutoIncField*>(ds->FieldByName("ID")), nullptr);
  for (int explicitId : {0, 10, 0}) {
    ds->Append();
    if (explicitId) ds->FieldByName("ID")->SetAsInteger(explicitId);
    ds->Post();
  }
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "10", "11"}));
}

TEST(ClientDataSet, FilesAndStreamsCarryTheSamePacket) {
  auto ds = MakeTable({{1, "a", 1.5}, {2, nullptr, 2.5}});
  const ScratchDir scratch;
  const std::string path = scratch / "table.bin";
  ds->SaveToFile(path);
  ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
  copy->LoadFromFile(path);
  copy->Last();
  EXPECT_EQ(copy->FieldByName("AMOUNT")->AsFloat(), 2.5);
  EXPECT_TRUE(copy->FieldByName("NAME")->IsNull());
  TMemoryStream stream;
  copy->SaveToStream(stream);
  stream.SetPosition(0);
  ds->LoadFromStream(stream);
  EXPECT_EQ(ds->SavePacket(), copy->SavePacket());
  EXPECT_THROW(ds->SaveToStream(stream, dfXML), EDatabaseError);
}

TEST(ClientDataSet, APacketThatDoesNotReadLeavesTheDataSetAsItWas) {
  auto source = MakeTable({{1, "a", 1.5}, {2, "b", 2.5}, {3, "c", 3.5}});
  const std::string packet = source->SavePacket();
  const std::string garbled = [&] {
    std::string bytes = packet;
    bytes[bytes.size() / 2] ^= 0x5A;
    bytes.replace(bytes.size() - 4, 4, "XXXX");
    return bytes;
  }();
  for (const std::string& bad : {packet.substr(0, packet.size() / 2), garbled, std::string("QDPK")}) {
    auto ds = MakeTable({{7, "kept", 7}});
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("edited");
    ds->Post();
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(8);
    ds->Post();
    const std::string before = ds->SavePacket();
    TMemoryStream stream;
    stream.WriteBuffer(bad.data(), std::int64_t(bad.size()));
    stream.SetPosition(0);
    EXPECT_THROW(ds->LoadFromStream(stream), EDatabaseError);
    ASSERT_TRUE(ds->Active());
    EXPECT_EQ(ds->SavePacket(), before);
    EXPECT_EQ(ds->ChangeCount(), 2);
    EXPECT_EQ(Column(*ds, "NAME"), (Strings{"edited", ""}));
  }
  auto closed = MakeTable();
  closed->Close();
  TMemoryStream stream;
  stream.WriteBuffer(garbled.data(), std::int64_t(garbled.size()));
  stream.SetPosition(0);
  EXPECT_THROW(closed->LoadFromStream(stream), EDatabaseError);
  EXPECT_FALSE(closed->Active());
  EXPECT_EQ(closed->FieldDefs().Count(), 3);
}

TEST(ClientDataSet, ReportsItsMemory) {
  auto ds = MakeTable({{1, "a", 1}});
  EXPECT_GT(ds->MemoryBytes(), 0u);
  ds->EmptyDataSet();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_EQ(ds->ChangeCount(), 0);
}

TEST(ClientDataSet, WithoutLoggingChangesLeaveNoTrace) {
  auto ds = MakeTable({{1, "a", 0}, {2, "b", 0}});
  ds->MergeChangeLog();
  ds->SetLogChanges(false);
  ds->First();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("x");
  ds->Post();
  ds->Next();
  ds->Delete();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(3);
  ds->Post();
  EXPECT_EQ(ds->ChangeCount(), 0);
  EXPECT_EQ(ds->UpdateStatus(), usUnmodified);
  ds->CancelUpdates();
  EXPECT_EQ(Column(*ds, "ID"), (Strings{"1", "3"}));
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"x", ""}));
}

TEST(ClientDataSet, FilteredViewsCountAndNumberOnlyTheirRecords) {
  auto ds = MakeTable({{1, "a", 1}, {2, "b", 2}, {3, "c", 3}, {4, "d", 4}, {5, "e", 5}});
  ds->SetFilter("AMOUNT >= 2 and AMOUNT <= 4");
  ds->SetFiltered(true);
  ds->SetIndexFieldNames("ID");
  ds->SetRange({OleVariant(3)}, {OleVariant(5)});
  EXPECT_EQ(ds->RecordCount(), 2);
  ds->Last();
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 4);
  EXPECT_EQ(ds->RecNo(), 2);
  ds->SetRecNo(1);
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 3);
  EXPECT_FALSE(ds->Locate("ID", OleVariant(5), {}));  // outside the filter
  EXPECT_FALSE(ds->FindKey({OleVariant(2)}));          // outside the range
  EXPECT_EQ(ds->FieldValues("ID;NAME").GetElement(1).AsString(), "c");
}

TEST(ClientDataSet, IndexesAndLocateFoldCaseAsTextComparisonDoes) {
  // Simple case folding everywhere: "straße" and "STRASSE" are two keys.
  auto distinct = MakeTable({{1, "straße", 1}, {2, "STRASSE", 2}});
  EXPECT_NO_THROW(distinct->AddIndex("ci", "NAME", TIndexOptions{ixCaseInsensitive, ixUnique}));
  EXPECT_TRUE(distinct->Locate("NAME", OleVariant(String("strasse")), TLocateOptions{loCaseInsensitive}));
  EXPECT_EQ(distinct->FieldByName("ID")->AsInteger(), 2);
  auto same = MakeTable({{1, "Да", 1}, {2, "дА", 2}});
  EXPECT_THROW(same->AddIndex("ci", "NAME", TIndexOptions{ixCaseInsensitive, ixUnique}), EDBClient);
}
