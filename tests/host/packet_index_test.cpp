// The indexes of a table the host serves reach the client data sets that
// open it: under the names of the module's index descriptions, with their
// options, without the full-text one; and a keyed fetch through the host's
// application server leaves the client's packet read where it was.
#include <gtest/gtest.h>

#include "db/indexed_items.h"
#include "host/module_side.h"

using namespace hostdb_test;

namespace {

const WideString kNotes = u"Пояснения";
const WideString kProvider = u"prv_vorn_text";

// The notes text table as the notes module describes it (index strings
// "ID", "CODE", "/tTEXT"), with one more index when asked.
ComPtr<TestDataset> NotesText(bool extraIndex) {
  ComPtr<TestDataset> d = NotesTextDescription();
  d->Index(u"CODE", u"CODE", kIndexCaseInsensitive);
  if (extraIndex) d->Index(u"sIndex_2", u"S; NAME", kIndexDescending | kIndexUnique);
  d->Index(u"TEXT", u"TEXT", kIndexCaseInsensitive | kIndexFullText);
  return d;
}

// The host serving a new notes database with rows 1..count (codes "c<ID>"
// in falling order, so that the CODE order is not the ID order).
struct ServedNotes {
  ScratchDir dir;
  String file = dir / "notes.db3";
  HostFixture host;
  ComPtr<TestAlias> alias;
  ObjectPtr<HostConnection> connection;

  explicit ServedNotes(int count) {
    alias = host.DeclareDatabase(kNotes, file, false);
    EXPECT_EQ(host.Register(kNotes, NotesText(true).get()), 0);
    RawDatabase raw(file);
    for (int id = 1; id <= count; ++id) {
      const String n = std::to_string(id);
      raw.Exec("INSERT INTO vorn_text (ID, S, CODE, NAME, TEXT) VALUES (" + n + ", 'S" + std::to_string(id % 2) +
               "', 'c" + std::to_string(100 - id) + "', 'name" + n + "', 'text')");
    }
    connection = MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  }
  template <class T = TClientDataSet>
  ObjectPtr<T> Client(int packetRecords = -1) {
    ObjectPtr<T> ds = MakeObject<T>(nullptr);
    ds->SetRemoteServer(connection.get());
    ds->SetProviderName(WideToUtf8(kProvider));
    ds->SetPacketRecords(packetRecords);
    return ds;
  }
};

Strings Ids(int from, int to) {
  Strings ids;
  for (int id = from; id <= to; ++id) ids.push_back(std::to_string(id));
  return ids;
}

}  // namespace

TEST(PacketIndex, ATableOpenedThroughTheHostKeepsTheIndexesOfItsDescription) {
  ServedNotes notes(4);
  ObjectPtr<TClientDataSet> ds = notes.Client();
  ds->SetIndexName("ID");
  ds->Open();
  EXPECT_EQ(Indexes(*ds), (Strings{"ID(ID)PU", "CODE(CODE)C", "sIndex_2(S;NAME)UD"}));
  EXPECT_EQ(Column(*ds, "ID"), Ids(1, 4));
  EXPECT_EQ(ColumnIn(*ds, "CODE", "ID"), (Strings{"4", "3", "2", "1"}));
  EXPECT_EQ(ColumnIn(*ds, "sIndex_2", "ID"), (Strings{"3", "1", "4", "2"}));
  ds->SetIndexName("ID");
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(3);
  ExpectKeyViolationAtPost(*ds);
  ds->Cancel();
  EXPECT_EQ(ds->ChangeCount(), 0);
}

TEST(PacketIndex, SearchesOfATableReadInPacketsSeeEveryRowOfTheHost) {
  ServedNotes notes(7);
  ObjectPtr<TClientDataSet> ds = notes.Client(2);
  ds->SetIndexName("CODE");
  ds->Open();
  ASSERT_EQ(ds->RecordCount(), 2);
  EXPECT_TRUE(ds->Locate("CODE", OleVariant(String("C93")), {loCaseInsensitive}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 7);
  EXPECT_EQ(ds->RecordCount(), 7);
  EXPECT_TRUE(ds->FindKey({OleVariant(String("c95"))}));
  EXPECT_EQ(ds->FieldByName("ID")->AsInteger(), 5);
}

TEST(PacketIndex, AKeyedFetchThroughTheHostLeavesThePacketReadWhereItWas) {
  ServedNotes notes(7);
  ObjectPtr<KeyedClient> ds = notes.Client<KeyedClient>(2);
  ds->SetFetchOnDemand(false);
  ds->Open();
  ds->FetchKey("CODE", OleVariant(String("c94")));
  ds->FetchKey("ID", OleVariant(std::int32_t(1)));
  EXPECT_EQ(ds->RecordCount(), 3);
  while (!ds->ProviderEOF()) ds->GetNextPacket();
  EXPECT_EQ(ColumnIn(*ds, "ID", "ID"), Ids(1, 7));
}

// The notes database as the module ships it, served read-only: the client
// of its text table selects IndexName "ID" and searches by CODE.
TEST(PacketIndex, TheNotesTextTableSelectsItsIndexesByName) {
  ScratchDir dir;
  const String file = dir / "vorn.db3";
  std::filesystem::copy_file(String(QAV_MODULE_DIR) + "/vorn.db3", file);
  HostFixture host;
  ComPtr<TestAlias> alias = host.DeclareDatabase(kNotes, file, true);
  ComPtr<TestDataset> text = NotesText(false);
  ASSERT_EQ(host.Register(kNotes, text.get()), 0);
  ObjectPtr<HostConnection> connection =
      MakeObject<HostConnection>(host.Ask<IQAVServer2>(), BStr::Take(alias->Get_ServerGUID()));
  ObjectPtr<TClientDataSet> ds = MakeObject<TClientDataSet>(nullptr);
  ds->SetRemoteServer(connection.get());
  ds->SetProviderName(WideToUtf8(BStr::Take(text->Get_ProviderName())));
  ds->SetIndexName("ID");
  ds->Open();

  RawDatabase raw(file, SQLITE_OPEN_READONLY);
  Strings ids;
  for (const auto& row : raw.Rows("SELECT ID FROM vorn_text ORDER BY ID")) ids.push_back(row[0]);
  EXPECT_EQ(Indexes(*ds), (Strings{"ID(ID)PU", "CODE(CODE)C"}));
  EXPECT_EQ(Column(*ds, "ID"), ids);
  ds->SetIndexName("CODE");
  ASSERT_TRUE(ds->FindKey({OleVariant(String("0101"))}));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), raw.Value("SELECT NAME FROM vorn_text WHERE CODE = '0101'"));
}
