// A keyed fetch beside a client's packet read (the table component's key
// search: all the records of a key, appended without marking the end of the
// data): the provider answers it on its own and goes on with the open read
// where it was; the client keeps data it had to its end complete, and holds
// each record once however the two reads overlap.
#include <gtest/gtest.h>

#include "db/indexed_items.h"

namespace {

OleVariant Id(int id) { return OleVariant(std::int32_t(id)); }

Strings AllIds(int count) {
  Strings ids;
  for (int id = 1; id <= count; ++id) ids.push_back(std::to_string(id));
  return ids;
}

Strings PacketIds(const OleVariant& packet) {
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetData(packet);
  return Column(*ds, "ID");
}

}  // namespace

TEST(KeyedFetch, TheProviderAnswersItOnItsOwnAndGoesOnWithTheOpenRead) {
  ServedTable t(6);
  OleVariant none = OleVariant::Null(), owner, packet;
  std::int32_t recs = 0;
  auto get = [&](std::int32_t count, std::int32_t options, OleVariant params) {
    EXPECT_EQ(AppServerCall::GetRecords(t.appServer.get(), u"items", count, recs, options, u"", params, owner, packet), S_OK);
    return PacketIds(packet);
  };
  const OleVariant key = VarArrayOf({VarArrayOf({OleVariant(u"ID"), Id(5), OleVariant(std::int32_t(ftInteger))})});
  EXPECT_EQ(get(2, grReset, none), (Strings{"1", "2"}));
  EXPECT_EQ(get(-1, 0, key), (Strings{"5"}));
  EXPECT_EQ(recs, 1);
  EXPECT_EQ(get(2, 0, none), (Strings{"3", "4"}));
  EXPECT_EQ(get(-1, 0, key), (Strings{"5"}));
  EXPECT_EQ(get(2, 0, none), (Strings{"5", "6"}));
  EXPECT_EQ(get(2, 0, none), (Strings{}));
  // With a reset, parameters still start a read of their own.
  EXPECT_EQ(get(-1, grReset, key), (Strings{"5"}));
  EXPECT_EQ(get(2, 0, none), (Strings{}));
}

TEST(KeyedFetch, LeavesTheClientsPacketReadWhereItWasAndNoRecordTwice) {
  IndexedItems t(10);
  for (bool onDemand : {false, true}) {
    ObjectPtr<KeyedClient> ds = t.Client<KeyedClient>(3);
    ds->SetFetchOnDemand(onDemand);
    ds->Open();
    ds->FetchKey("ID", Id(8));
    EXPECT_EQ(ds->RecordCount(), 4) << onDemand;
    EXPECT_FALSE(ds->ProviderEOF()) << onDemand;
    if (onDemand) ds->Last();
    else
      while (!ds->ProviderEOF()) ds->GetNextPacket();
    EXPECT_EQ(ds->RecordCount(), 10) << onDemand;
    EXPECT_EQ(ColumnIn(*ds, "ID", "ID"), AllIds(10)) << onDemand;
  }
}

TEST(KeyedFetch, DataReadToItsEndStaysComplete) {
  IndexedItems t(5);
  for (int packetRecords : {-1, 2}) {
    ObjectPtr<KeyedClient> ds = t.Client<KeyedClient>(packetRecords);
    ds->Open();
    ds->Last();
    ASSERT_TRUE(ds->ProviderEOF()) << packetRecords;
    ds->FetchKey("ID", Id(3));
    EXPECT_TRUE(ds->ProviderEOF()) << packetRecords;
    EXPECT_EQ(ds->RecordCount(), 5) << packetRecords;
  }
}

TEST(KeyedFetch, ARecordHeldAlreadyIsNotAddedAgain) {
  IndexedItems t(5);
  ObjectPtr<KeyedClient> ds = t.Client<KeyedClient>(-1);
  ds->Open();
  ds->FetchKey("QTY", Id(1));  // items 1 and 4, both held
  EXPECT_EQ(ds->RecordCount(), 5);
  EXPECT_EQ(ColumnIn(*ds, "ID", "ID"), AllIds(5));
  // A record added on the server since is added.
  t.rows->AddRow({Id(7), OleVariant(String("item7")), Id(1)});
  ds->FetchKey("QTY", Id(1));
  EXPECT_EQ(ColumnIn(*ds, "ID", "ID"), (Strings{"1", "2", "3", "4", "5", "7"}));
  EXPECT_EQ(ds->ChangeCount(), 0);
}

TEST(KeyedFetch, APacketThatAUniqueIndexRefusesLeavesNoRecordBehind) {
  // Few records held have the orders built anew, many have the packet's
  // records join them one by one.
  for (int held : {5, 40}) {
    IndexedItems t(held, {MakeIndexDef("ID", "ID", {ixPrimary, ixUnique}), MakeIndexDef("BYNAME", "NAME", {ixUnique})});
    ObjectPtr<KeyedClient> ds = t.Client<KeyedClient>();
    ds->Open();
    t.rows->AddRow({Id(held + 1), OleVariant(String("item2")), Id(0)});
    try {
      ds->FetchKey("ID", Id(held + 1));
      ADD_FAILURE() << "a duplicate name was added";
    } catch (const EDBClient& e) {
      EXPECT_EQ(e.ErrorCode(), kKeyViolationCode);
    }
    EXPECT_EQ(ds->RecordCount(), held);
    EXPECT_EQ(ColumnIn(*ds, "ID", "ID"), AllIds(held));
    EXPECT_EQ(ColumnIn(*ds, "BYNAME", "ID").size(), std::size_t(held));
    ds->SetIndexName("");
    EXPECT_EQ(Column(*ds, "ID"), AllIds(held));
  }
}
