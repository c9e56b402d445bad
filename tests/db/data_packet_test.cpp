// The data packet codec: what a packet carries, and the packets it refuses.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "platform/rtl/streams.h"

TEST(ClientDataSet, PacketRoundTripKeepsRecordsNullsBlobsWideTextsAndChanges) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger, 0, true);
  ds->FieldDefs().Add("NAME", ftWideString, 5);
  ds->FieldDefs().Add("NOTE", ftMemo);
  ds->FieldDefs().Add("DATA", ftBlob);
  ds->FieldDefs().Add("WHEN", ftDateTime);
  ds->FieldDefs().Add("DAY", ftDate);
  ds->FieldDefs().Add("OK", ftBoolean);
  ds->FieldDefs().Add("BIG", ftLargeint);
  ds->FieldDefs().Add("ANY", ftVariant);
  ds->IndexDefs().Add("BYNAME", "NAME", TIndexOptions{ixCaseInsensitive});
  ds->CreateDataSet();
  const std::string blob("\x00\x01\xFF\x00zz", 6);
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(1);
  ds->FieldByName("NAME")->SetAsString("Ёлка");  // 8 bytes of UTF-8 in place
  ds->FieldByName("NOTE")->SetAsString(std::string(5000, 'n'));
  ds->FieldByName("DATA")->SetAsString(blob);
  ds->FieldByName("WHEN")->SetAsDateTime(45000.25);
  ds->FieldByName("DAY")->SetAsDateTime(45000.75);
  ds->FieldByName("OK")->SetAsBoolean(true);
  ds->FieldByName("BIG")->SetAsLargeInt(std::int64_t(1) << 40);
  ds->FieldByName("ANY")->SetValue(VarArrayOf({OleVariant(1), OleVariant("x")}));
  ds->Post();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(2);
  ds->Post();  // every other field null
  ds->MergeChangeLog();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("Ещё");
  ds->Post();
  ds->First();
  ds->Delete();  // record 1 is now a pending deletion

  std::string packet = ds->SavePacket();
  ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
  copy->LoadPacket(packet);
  EXPECT_EQ(copy->ChangeCount(), 2);
  EXPECT_EQ(copy->IndexDefs().Count(), 1);
  EXPECT_TRUE(copy->FieldDefs()[0].Required());
  EXPECT_EQ(copy->RecordCount(), 1);
  EXPECT_EQ(copy->FieldByName("NAME")->AsString(), "Ещё");
  EXPECT_EQ(copy->UpdateStatus(), usModified);
  EXPECT_TRUE(copy->FieldByName("NOTE")->IsNull());
  EXPECT_EQ(copy->SavePacket(), packet);

  copy->CancelUpdates();
  ASSERT_EQ(copy->RecordCount(), 2);
  copy->First();
  EXPECT_EQ(copy->FieldByName("NAME")->AsString(), "Ёлка");
  EXPECT_EQ(copy->FieldByName("NOTE")->AsString(), std::string(5000, 'n'));
  EXPECT_EQ(copy->FieldByName("DATA")->AsString(), blob);
  EXPECT_EQ(copy->FieldByName("WHEN")->AsDateTime(), 45000.25);
  EXPECT_EQ(copy->FieldByName("DAY")->AsDateTime(), 45000.0);
  EXPECT_TRUE(copy->FieldByName("OK")->AsBoolean());
  EXPECT_EQ(copy->FieldByName("BIG")->AsLargeInt(), std::int64_t(1) << 40);
  EXPECT_EQ(copy->FieldByName("ANY")->Value().GetElement(1).AsString(), "x");
  copy->Next();
  EXPECT_EQ(copy->FieldByName("NAME")->AsString(), "");
  EXPECT_TRUE(copy->FieldByName("NAME")->IsNull());
}

TEST(ClientDataSet, AppendDataAddsRecordsOfMatchingPackets) {
  auto a = MakeTable({{1, "a", 0}});
  auto b = MakeTable({{2, "b", 0}, {3, "c", 0}});
  b->MergeChangeLog();
  a->AddIndex("PK", "ID", TIndexOptions{ixUnique});
  a->SetIndexName("PK");
  a->AppendData(b->Data(), false);
  EXPECT_FALSE(a->ProviderEOF());
  EXPECT_EQ(Column(*a, "ID"), (Strings{"1", "2", "3"}));
  EXPECT_THROW(a->AppendData(b->Data(), true), EDBClient);  // duplicates the unique key

  ObjectPtr<TClientDataSet> other(NewObject<TClientDataSet>(nullptr));
  other->FieldDefs().Add("X", ftInteger);
  other->CreateDataSet();
  EXPECT_THROW(a->AppendData(other->Data(), true), EDatabaseError);
}

TEST(ClientDataSet, MalformedPacketsRaiseDatabaseErrors) {
  auto ds = MakeTable({{1, "abc", 1}, {2, "def", 2}});
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("x");
  ds->Post();
  const std::string good = ds->SavePacket();
  std::vector<std::string> bad = {
      "",
      "QDPK",
      good.substr(0, good.size() - 1),
      good + "x",
      "XDPK" + good.substr(4),
  };
  for (std::size_t cut = 1; cut < good.size(); cut += 7) bad.push_back(good.substr(0, cut));
  std::string flipped = good;
  flipped[6] = '\x7f';  // unknown flags
  bad.push_back(flipped);
  for (const std::string& packet : bad) {
    ObjectPtr<TClientDataSet> target(NewObject<TClientDataSet>(nullptr));
    EXPECT_THROW(target->LoadPacket(packet), EDatabaseError) << packet.size();
    EXPECT_FALSE(target->Active());
  }
}

TEST(ClientDataSet, APacketWhoseFieldsThePersistentFieldsCannotTakeLeavesTheDataSet) {
  const std::string packet = MakeTable({{1, "a", 0}})->SavePacket();
  // A field the packet lacks, and one it holds with another type.
  for (const auto& [name, type] : {std::pair{"CODE", ftInteger}, std::pair{"NAME", ftInteger}}) {
    ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
    ds->SetName("target");
    TField* id = DefaultFieldClass(ftInteger)(ds.get());
    id->SetFieldName("ID");
    id->SetDataSet(ds.get());
    TField* other = DefaultFieldClass(type)(ds.get());
    other->SetFieldName(name);
    other->SetDataSet(ds.get());
    ds->CreateDataSet();
    ds->Append();
    id->SetAsInteger(7);
    ds->Post();
    const std::string before = ds->SavePacket();
    try {
      ds->LoadPacket(packet);
      ADD_FAILURE() << "loaded into a data set with " << name;
    } catch (const EFieldMismatch& e) {
      EXPECT_NE(e.Message().find(String("target: ")), String::npos) << e.Message();
      EXPECT_NE(e.Message().find(String("'") + name + "'"), String::npos) << e.Message();
    }
    ASSERT_TRUE(ds->Active());
    EXPECT_EQ(ds->SavePacket(), before);
  }
}

TEST(ClientDataSet, IndexesOfLoadedPacketsKeepTheirOrder) {
  for (std::vector<Row> rows : {std::vector<Row>{{1, "a", 0}, {2, "b", 0}, {3, "c", 0}},
                                std::vector<Row>{{3, "c", 0}, {1, "a", 0}, {2, "b", 0}}}) {
    auto ds = MakeTable(rows);
    ds->AddIndex("UP", "ID", TIndexOptions{ixUnique});
    ds->AddIndex("DOWN", "ID", TIndexOptions{ixDescending});
    ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
    copy->LoadPacket(ds->SavePacket());
    copy->SetIndexName("UP");
    EXPECT_EQ(Column(*copy, "ID"), (Strings{"1", "2", "3"}));
    copy->SetIndexName("DOWN");
    EXPECT_EQ(Column(*copy, "ID"), (Strings{"3", "2", "1"}));
    EXPECT_TRUE(copy->FindKey({OleVariant(2)}));
  }
}

TEST(ClientDataSet, APacketWhoseUniqueIndexHasEqualKeysIsRefused) {
  for (std::vector<Row> rows : {std::vector<Row>{{1, "a", 0}, {1, "b", 0}, {2, "c", 0}},   // in key order
                                std::vector<Row>{{2, "a", 0}, {1, "b", 0}, {2, "c", 0}}}) {  // not in key order
    auto ds = MakeTable(rows);
    ds->AddIndex("PKXX", "ID", TIndexOptions{});
    std::string packet = ds->SavePacket();
    std::size_t at = packet.find("PKXX");
    ASSERT_NE(at, std::string::npos);
    packet[at + 4 + 6 + 4 + 4] = 2;  // the index's options byte, after its name and three field lists: unique
    ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
    try {
      copy->LoadPacket(packet);
      FAIL();
    } catch (const EDBClient& e) {
      EXPECT_EQ(e.ErrorCode(), kKeyViolationCode);
    }
  }
}

TEST(ClientDataSet, ADeltaOfAModifiedThenDeletedRecordKeepsItsOriginalValues) {
  auto ds = MakeTable({{1, "orig", 0}});
  ds->MergeChangeLog();
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("changed");
  ds->Post();
  ds->Delete();
  EXPECT_EQ(ds->ChangeCount(), 1);
  ObjectPtr<TClientDataSet> delta(NewObject<TClientDataSet>(nullptr));
  delta->SetData(ds->Delta());
  EXPECT_TRUE(delta->IsEmpty());  // a deleted record is not visible
  delta->CancelUpdates();         // undoing the deletion brings back the original
  EXPECT_EQ(Column(*delta, "NAME"), (Strings{"orig"}));
  ds->CancelUpdates();
  EXPECT_EQ(Column(*ds, "NAME"), (Strings{"orig"}));
}
