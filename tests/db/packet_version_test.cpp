// Table files of every packet version load field for field: a file of
// version 1 (fixed-width row images) kept as written, and the current
// version written and read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/db/client_dataset.h"
#include "platform/db/data_packet.h"

namespace {

// Every kind of value that has a field class, with nulls, empty and full
// texts, Cyrillic, memos in and out of line and variants.
ObjectPtr<TClientDataSet> EveryKindTable() {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("CODE", ftString, 10);
  ds->FieldDefs().Add("NAME", ftWideString, 20);
  ds->FieldDefs().Add("AMOUNT", ftFloat);
  ds->FieldDefs().Add("FLAG", ftBoolean);
  ds->FieldDefs().Add("DAY", ftDate);
  ds->FieldDefs().Add("AT", ftTime);
  ds->FieldDefs().Add("WHEN", ftDateTime);
  ds->FieldDefs().Add("BIG", ftLargeint);
  ds->FieldDefs().Add("MONEY", ftCurrency);
  ds->FieldDefs().Add("SMALL", ftSmallint);
  ds->FieldDefs().Add("NOTE", ftMemo);
  ds->FieldDefs().Add("V", ftVariant);
  ds->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
  ds->IndexDefs().Add("BY_NAME", "NAME", TIndexOptions{ixCaseInsensitive});
  ds->CreateDataSet();
  struct Values {
    int id;
    const char* code;  // nullptr: every field but ID null
    const char* name;
    double amount;
    int small;
    const char* note;
  };
  const Values rows[] = {
      {1, "A1", "Первый", 1.5, -7, "short note"},
      {2, "LONGERCODE", "a name well past the forty bytes of its slot", -0.25, 32767, ""},
      {3, nullptr, nullptr, 0, 0, nullptr},
      {4, "", "", 1e300, -32768, "заметка, которая длиннее слота"},
      {5, "Ж", "Ёлка", 3, 0, "x"},
  };
  for (const Values& r : rows) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(r.id);
    if (r.code) {
      ds->FieldByName("CODE")->SetAsString(r.code);
      ds->FieldByName("NAME")->SetAsString(r.name);
      ds->FieldByName("AMOUNT")->SetAsFloat(r.amount);
      ds->FieldByName("FLAG")->SetAsBoolean(r.id % 2);
      ds->FieldByName("DAY")->SetAsDateTime(45000 + r.id);
      ds->FieldByName("AT")->SetAsDateTime(0.25 * r.id / 5);
      ds->FieldByName("WHEN")->SetAsDateTime(45000.5 + r.id);
      ds->FieldByName("BIG")->SetAsLargeInt(std::int64_t(1) << (40 + r.id));
      ds->FieldByName("MONEY")->SetAsCurrency(Currency::FromScaled(123456 * r.id));
      ds->FieldByName("SMALL")->SetAsInteger(r.small);
      ds->FieldByName("NOTE")->SetAsString(r.note);
      ds->FieldByName("V")->SetAsVariant(r.id % 2 ? OleVariant(r.name) : OleVariant(r.amount));
    }
    ds->Post();
  }
  ds->MergeChangeLog();
  // A change log of each kind: a modified, a deleted (modified before) and an inserted record.
  ds->Locate("ID", OleVariant(2), {});
  ds->Edit();
  ds->FieldByName("NAME")->SetAsString("изменено");
  ds->FieldByName("NOTE")->Clear();
  ds->Post();
  ds->Locate("ID", OleVariant(5), {});
  ds->Edit();
  ds->FieldByName("CODE")->SetAsString("B5");
  ds->Post();
  ds->Delete();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(6);
  ds->FieldByName("CODE")->SetAsString("NEW");
  ds->Post();
  return ds;
}

// Every field of every visible record, in the current order, as text ("<null>" for null).
std::vector<std::string> Cells(TClientDataSet& ds) {
  std::vector<std::string> out;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    out.push_back("status " + std::to_string(int(ds.UpdateStatus())));
    for (TField* f : ds.Fields()) out.push_back(f->FieldName() + "=" + (f->IsNull() ? "<null>" : f->AsString()));
  }
  return out;
}

std::string FixturePath() { return std::string(QAV_SOURCE_DIR) + "/tests/fixtures/table_v1.qdp"; }

class PacketVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qav_packet_version_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

}  // namespace

// The version field of a table file.
std::uint16_t FileVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[6] = {};
  in.read(head, sizeof head);
  return std::uint16_t(std::uint8_t(head[4]) | std::uint8_t(head[5]) << 8);
}

// The loaded table holds what `expected` holds, with and without its changes.
void ExpectSameTable(TClientDataSet& loaded, TClientDataSet& expected) {
  EXPECT_EQ(Cells(loaded), Cells(expected));
  EXPECT_EQ(loaded.ChangeCount(), expected.ChangeCount());
  loaded.CancelUpdates();
  expected.CancelUpdates();
  EXPECT_EQ(Cells(loaded), Cells(expected));
  EXPECT_TRUE(loaded.FindKey({OleVariant(2)}));
  EXPECT_EQ(loaded.FieldByName("NAME")->AsString(), "a name well past the");  // cut to its 20 characters
}

TEST_F(PacketVersion, FileOfVersion1LoadsFieldForField) {
  ASSERT_EQ(FileVersion(FixturePath()), 1);
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->LoadFromFile(FixturePath());
  ds->SetIndexName("PK");
  ObjectPtr<TClientDataSet> expected = EveryKindTable();
  expected->SetIndexName("PK");
  ExpectSameTable(*ds, *expected);
}

TEST_F(PacketVersion, CurrentVersionRoundTrips) {
  std::string path = (dir_ / "table.qdp").string();
  EveryKindTable()->SaveToFile(path);
  EXPECT_EQ(FileVersion(path), dbcore::PacketCodec::kVersion);
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->LoadFromFile(path);
  ds->SetIndexName("PK");
  ObjectPtr<TClientDataSet> expected = EveryKindTable();
  expected->SetIndexName("PK");
  ExpectSameTable(*ds, *expected);
}

TEST_F(PacketVersion, RecordsTakeWhatTheirValuesNeed) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("NAME", ftString, 60);
  ds->FieldDefs().Add("NOTE", ftString, 60);
  ds->CreateDataSet();
  constexpr int kRecords = 1000;
  for (int i = 0; i < kRecords; ++i) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(i);
    ds->FieldByName("NAME")->SetAsString("x");
    ds->Post();
  }
  ds->MergeChangeLog();
  // Per record: the status, a one-byte sequence step, one byte of nulls, the
  // integer, and the text's length and byte; NOTE, null, takes nothing.
  const std::size_t perRecord = 1 + 1 + 1 + 4 + 1 + 1;
  const std::string packet = ds->SavePacket();
  EXPECT_GE(packet.size(), kRecords * perRecord);
  EXPECT_LT(packet.size(), kRecords * perRecord + 200);
  ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
  copy->LoadPacket(packet);
  EXPECT_EQ(copy->RecordCount(), kRecords);
  copy->Last();
  EXPECT_EQ(copy->FieldByName("ID")->AsInteger(), kRecords - 1);
  EXPECT_EQ(copy->FieldByName("NAME")->AsString(), "x");
  EXPECT_TRUE(copy->FieldByName("NOTE")->IsNull());
}

// Values around the size of the writer's block, between small ones, so that
// rows straddle its buffer and some values go past it, keep every byte and
// their order; so does a delta of many changes.
TEST_F(PacketVersion, LargeValuesAndManyChangesRoundTrip) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("DATA", ftBlob);
  ds->FieldDefs().Add("NAME", ftString, 10);
  ds->CreateDataSet();
  const std::size_t block = std::size_t(1) << 20;
  const std::size_t sizes[] = {10, block - 30, 3, block, 0, block + 5, 2 * block + 1, 7};
  auto valueOf = [](std::size_t size, int id) {
    String v(size, '\0');
    for (std::size_t i = 0; i < size; ++i) v[i] = char('a' + (i * 7 + std::size_t(id)) % 26);
    return v;
  };
  int id = 0;
  for (std::size_t size : sizes) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(++id);
    ds->FieldByName("DATA")->SetAsString(valueOf(size, id));
    ds->FieldByName("NAME")->SetAsString("n" + std::to_string(id));
    ds->Post();
  }
  auto expectRows = [&](TClientDataSet& t) {
    ASSERT_EQ(t.RecordCount(), int(std::size(sizes)));
    int n = 0;
    for (t.First(); !t.Eof(); t.Next()) {
      ++n;
      EXPECT_EQ(t.FieldByName("ID")->AsInteger(), n);
      EXPECT_EQ(t.FieldByName("DATA")->AsString(), valueOf(sizes[n - 1], n)) << n;
      EXPECT_EQ(t.FieldByName("NAME")->AsString(), "n" + std::to_string(n));
    }
  };
  ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
  copy->LoadPacket(ds->SavePacket());
  expectRows(*copy);
  EXPECT_EQ(copy->ChangeCount(), int(std::size(sizes)));
  ObjectPtr<TClientDataSet> delta(NewObject<TClientDataSet>(nullptr));
  delta->SetData(ds->Delta());
  expectRows(*delta);
  EXPECT_EQ(delta->ChangeCount(), int(std::size(sizes)));
  delta->CancelUpdates();
  EXPECT_TRUE(delta->IsEmpty());  // every change of the delta was an insert
}

// Texts in slots in place (one-byte lengths, in place and out of line) and
// in slots that hold a reference (WIDE, LONG), and memos in the heap's arena
// and past it, through edits that grow and shrink them, revert and cancel,
// and a save and load.
TEST_F(PacketVersion, TextsOfEverySlotWidthGrowShrinkAndSurviveSaving) {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("SHORT", ftString, 4);   // capacity 4: a one-byte length
  ds->FieldDefs().Add("WIDE", ftString, 254);  // the widest slot with a one-byte length
  ds->FieldDefs().Add("LONG", ftString, 300);  // a two-byte length
  ds->FieldDefs().Add("MEMO", ftMemo);
  ds->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
  ds->CreateDataSet();
  ds->SetIndexName("PK");
  const String cyrillic4 = "ЖЖЖЖ";  // 8 bytes: out of line in a slot of 4
  const String wide254(254, 'w'), wide254cyr = String(128, 'x') + "Ж" + String(125, 'y');
  const String long300 = String(299, 'l') + "Ж";
  const String memoSmall(4000, 'm'), memoLarge = String(5000, 'M') + "Ж";
  struct Values {
    const char* shortText;
    String wide, longText, memo;
  };
  const Values first[] = {{"ab", "w", "l", "m"}, {nullptr, wide254, long300, memoLarge}, {"", "", "", ""}};
  int id = 0;
  for (const Values& v : first) {
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(++id);
    if (v.shortText) ds->FieldByName("SHORT")->SetAsString(v.shortText);
    ds->FieldByName("WIDE")->SetAsString(v.wide);
    ds->FieldByName("LONG")->SetAsString(v.longText);
    ds->FieldByName("MEMO")->SetAsString(v.memo);
    ds->Post();
  }
  ds->MergeChangeLog();
  auto values = [](TClientDataSet& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
      for (const char* f : {"SHORT", "WIDE", "LONG", "MEMO"})
        out.push_back(t.FieldByName(f)->IsNull() ? "<null>" : t.FieldByName(f)->AsString());
    return out;
  };
  const std::vector<std::string> before = values(*ds);
  EXPECT_EQ(before,
            (std::vector<std::string>{"ab", "w", "l", "m", "<null>", wide254, long300, memoLarge, "", "", "", ""}));
  // Grow the first record's texts out of their slots, shrink the second's.
  ds->FindKey({OleVariant(1)});
  ds->Edit();
  ds->FieldByName("SHORT")->SetAsString(cyrillic4);
  ds->FieldByName("WIDE")->SetAsString(wide254cyr);  // 254 characters, 255 bytes: out of line
  ds->FieldByName("LONG")->SetAsString(long300 + "Ж");
  ds->FieldByName("MEMO")->SetAsString(memoLarge + memoSmall);
  ds->Post();
  ds->FindKey({OleVariant(2)});
  ds->Edit();
  ds->FieldByName("SHORT")->SetAsString("z");
  ds->FieldByName("WIDE")->SetAsString("short");
  ds->FieldByName("LONG")->Clear();
  ds->FieldByName("MEMO")->SetAsString(memoSmall);
  ds->Post();
  ds->Append();
  ds->FieldByName("ID")->SetAsInteger(4);
  ds->FieldByName("SHORT")->SetAsString("c");
  ds->FieldByName("LONG")->SetAsString(long300);
  ds->Cancel();
  // An edit given up leaves the record as it was.
  ds->FindKey({OleVariant(3)});
  ds->Edit();
  ds->FieldByName("WIDE")->SetAsString(wide254);
  ds->FieldByName("MEMO")->SetAsString(memoLarge);
  ds->Cancel();
  const std::vector<std::string> after = values(*ds);
  // LONG is cut to its 300 characters.
  EXPECT_EQ(after, (std::vector<std::string>{cyrillic4, wide254cyr, long300, memoLarge + memoSmall, "z", "short",
                                              "<null>", memoSmall, "", "", "", ""}));
  std::string path = (dir_ / "texts.qdp").string();
  ds->SaveToFile(path);
  ObjectPtr<TClientDataSet> loaded(NewObject<TClientDataSet>(nullptr));
  loaded->LoadFromFile(path);
  loaded->SetIndexName("PK");
  EXPECT_EQ(values(*loaded), after);
  loaded->FindKey({OleVariant(2)});
  loaded->RevertRecord();
  loaded->CancelUpdates();
  EXPECT_EQ(values(*loaded), before);
  ds->CancelUpdates();
  EXPECT_EQ(values(*ds), before);
}
