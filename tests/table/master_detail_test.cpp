// The notes tables as master and detail: the pictures of the text's current
// code fetched on demand and on request, refreshes, and changes of the link.
#include "writethrough_fixture.h"

using namespace writethrough_test;

namespace {

// The text table as master (ordered by CODE) and the pictures as its detail
// linked on CODE, fetching nothing up front; a second picture of 0101 in
// the file.
struct Linked {
  Notes notes{false};
  ObjectPtr<TDataSource> source = MakeObject<TDataSource>(nullptr);
  TcdsTable& text = notes.Text();
  TcdsTable& images = notes.Images();

  Linked() {
    notes.host.Exec(u"Пояснения", "INSERT INTO vorn_images (ID, CODE, PICTURE) VALUES (4, '0101', x'00')");
    source->SetDataSet(&text);
    text.SetIndexFieldNames("CODE");
    images.SetIndexFieldNames("CODE");
    images.SetPacketRecords(0);
    images.SetMasterSource(source.get());
    images.SetMasterFields("CODE");
  }
  Strings Pictures() {
    Strings ids;
    for (images.First(); !images.Eof(); images.Next()) ids.push_back(images.FieldByName("ID")->AsString());
    return ids;
  }
};

}  // namespace

TEST(NotesMasterDetail, MovingTheMasterFetchesItsPicturesAndAForcedCheckReplacesThem) {
  Linked l;
  l.images.Open();
  // Before its master has a record the detail asks for none: one Null parameter.
  ASSERT_EQ(l.images.Params().Count(), 1);
  EXPECT_EQ(l.images.Params()[0]->Name(), "CODE");
  EXPECT_TRUE(l.images.Params()[0]->IsNull());
  l.text.Open();
  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("0101")), {}));
  EXPECT_EQ(l.Pictures(), (Strings{"1", "4"}));

  l.images.ForceCheckDetailRecords();
  l.images.ForceCheckDetailRecords();
  EXPECT_EQ(l.Pictures(), (Strings{"1", "4"}));
  EXPECT_EQ(l.images.RecordCount(), 2);

  // A picture added in the file since comes with the next forced check.
  l.notes.host.Exec(u"Пояснения", "INSERT INTO vorn_images (ID, CODE, PICTURE) VALUES (5, '0101', x'01')");
  l.images.ForceCheckDetailRecords();
  EXPECT_EQ(l.Pictures(), (Strings{"1", "4", "5"}));

  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("0901")), {}));
  EXPECT_EQ(l.Pictures(), Strings{"2"});
  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("0101")), {}));
  EXPECT_EQ(l.Pictures(), (Strings{"1", "4", "5"}));

  // Changes not yet applied are not overwritten.
  l.images.SetNoApply(true);
  l.images.Edit();
  l.images.FieldByName("PICTURE")->SetAsString("x");
  l.images.Post();
  EXPECT_THROW(l.images.ForceCheckDetailRecords(), EDatabaseError);
  EXPECT_EQ(l.images.ChangeCount(), 1);
  l.images.CancelUpdates();

  // Nothing happens while the master inserts, or for a table that fetches all.
  l.text.Append();
  l.images.ForceCheckDetailRecords();
  l.text.Cancel();
  l.images.SetPacketRecords(-1);
  const int held = l.images.RecordCount();
  l.images.ForceCheckDetailRecords();
  EXPECT_EQ(l.images.RecordCount(), held);
}

TEST(NotesMasterDetail, BlanksAroundTheNamesOfTheLinkCountForNothing) {
  Linked l;
  l.images.SetIndexFieldNames(" CODE ;ID");
  l.images.SetMasterFields("CODE ");
  l.images.Open();
  ASSERT_EQ(l.images.Params().Count(), 1);
  EXPECT_EQ(l.images.Params()[0]->Name(), "CODE");
  l.text.Open();
  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("0101")), {}));
  EXPECT_EQ(l.Pictures(), (Strings{"1", "4"}));
  l.notes.host.Exec(u"Пояснения", "INSERT INTO vorn_images (ID, CODE, PICTURE) VALUES (5, '0101', x'01')");
  l.images.ForceCheckDetailRecords();
  EXPECT_EQ(l.Pictures(), (Strings{"1", "4", "5"}));
}

TEST(NotesMasterDetail, RefreshesComeBackToTheSameKeyAndDetailsFetchTheirMastersRecordsAgain) {
  Linked l;
  l.text.Open();
  l.images.Open();
  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("1001")), {}));
  const String id = l.text.FieldByName("ID")->AsString();
  l.text.Refresh();
  EXPECT_EQ(l.text.FieldByName("ID")->AsString(), id);
  l.text.CustomRefresh(false);
  EXPECT_NE(l.text.FieldByName("ID")->AsString(), id);
  EXPECT_TRUE(l.text.LocateAfterRefresh());

  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("0101")), {}));
  l.notes.host.Exec(u"Пояснения", "DELETE FROM vorn_images WHERE ID = 4");
  l.images.RefreshDetail();
  EXPECT_EQ(l.Pictures(), Strings{"1"});
  l.images.FullRefresh();
  EXPECT_EQ(l.Pictures(), Strings{"1"});
  EXPECT_EQ(l.notes.recorder->refreshed, Strings{"Пояснения prv_vorn_images"});

  // A refresh with changes pending is refused, and the setting comes back.
  l.text.SetNoApply(true);
  l.text.Edit();
  l.text.FieldByName("NAME")->SetAsString("правка");
  l.text.Post();
  EXPECT_THROW(l.text.CustomRefresh(false), EDatabaseError);
  EXPECT_TRUE(l.text.LocateAfterRefresh());
  l.text.CancelUpdates();
}

TEST(NotesMasterDetail, SetMasterSourceChangesOnlyALinkedTable) {
  Linked l;
  ObjectPtr<TDataSource> other = MakeObject<TDataSource>(nullptr);
  TcdsTable& text = l.text;
  try {
    text.SetMasterSource(other.get(), "CODE", false);
    ADD_FAILURE() << "an unlinked table took a master";
  } catch (const EEmptyMasterInfo& e) {
    EXPECT_EQ(e.Message(), "Отсутствует информация о мастер-таблице");
  }
  l.images.SetPacketRecords(-1);
  l.images.SetMasterSource(l.source.get(), "CODE", true);
  EXPECT_EQ(l.images.MasterSource(), l.source.get());
  EXPECT_EQ(l.images.MasterFields(), "CODE");
  EXPECT_EQ(l.images.PacketRecords(), 0);
  EXPECT_FALSE(l.images.Active());

  l.text.Open();
  l.images.Open();
  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("0901")), {}));
  int refreshes = 0;
  l.images.AfterRefresh = [&](TDataSet*) { ++refreshes; };
  l.images.SetMasterSource(nullptr, "CODE", true);
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(l.images.PacketRecords(), -1);
  EXPECT_EQ(l.images.MasterSource(), nullptr);
  EXPECT_EQ(l.images.RecordCount(), 4);
  EXPECT_THROW(l.images.SetMasterSource(l.source.get(), "CODE", false), EEmptyMasterInfo);
}

TEST(NotesMasterDetail, AFullRefreshOfALinkedTableFetchesItsMastersRecordsWithoutGoingBackToTheKey) {
  Linked l;
  l.text.Open();
  l.images.Open();
  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("0101")), {}));
  ASSERT_EQ(l.Pictures(), (Strings{"1", "4"}));
  l.images.Last();
  ASSERT_EQ(l.images.FieldByName("ID")->AsString(), "4");
  l.images.FullRefresh();
  EXPECT_EQ(l.images.FieldByName("ID")->AsString(), "1");
  EXPECT_EQ(l.Pictures(), (Strings{"1", "4"}));
  // A table without a link comes back to its key.
  ASSERT_TRUE(l.text.Locate("CODE", OleVariant(String("1001")), {}));
  const String id = l.text.FieldByName("ID")->AsString();
  l.text.FullRefresh();
  EXPECT_EQ(l.text.FieldByName("ID")->AsString(), id);
}

TEST(NotesMasterDetail, RefreshDetailCancelsTheRange) {
  Goods goods(5);
  ObjectPtr<TcdsTable> table = goods.Table();
  table->SetIndexFieldNames("ID");
  table->Open();
  table->SetRangeD({2}, {3});
  ASSERT_EQ(table->RecordCount(), 2);
  table->RefreshDetail();
  EXPECT_EQ(table->RecordCount(), 5);
}
