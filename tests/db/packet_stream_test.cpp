// A packet streamed row by row, as a provider writes the rows of its cursor,
// is the very packet the codec writes of the same rows held in a table: for
// every kind of field, nulls, empty and long texts, Cyrillic, blobs past the
// writer's block, and whatever first room the array is given.
#include <gtest/gtest.h>

#include "platform/db/client_dataset.h"
#include "platform/db/data_packet.h"
#include "platform/db/record_store.h"

namespace {

ObjectPtr<TClientDataSet> EveryKindTable() {
  ObjectPtr<TClientDataSet> ds(NewObject<TClientDataSet>(nullptr));
  ds->FieldDefs().Add("ID", ftInteger);
  ds->FieldDefs().Add("CODE", ftString, 10);
  ds->FieldDefs().Add("NAME", ftWideString, 20);
  ds->FieldDefs().Add("LONGNAME", ftString, 4000);
  ds->FieldDefs().Add("AMOUNT", ftFloat);
  ds->FieldDefs().Add("FLAG", ftBoolean);
  ds->FieldDefs().Add("DAY", ftDate);
  ds->FieldDefs().Add("AT", ftTime);
  ds->FieldDefs().Add("WHEN", ftDateTime);
  ds->FieldDefs().Add("BIG", ftLargeint);
  ds->FieldDefs().Add("MONEY", ftCurrency);
  ds->FieldDefs().Add("SMALL", ftSmallint);
  ds->FieldDefs().Add("NOTE", ftMemo);
  ds->FieldDefs().Add("DATA", ftBlob);
  ds->FieldDefs().Add("V", ftVariant);
  ds->IndexDefs().Add("PK", "ID", TIndexOptions{ixPrimary, ixUnique});
  ds->IndexDefs().Add("BY_NAME", "NAME", TIndexOptions{ixCaseInsensitive});
  ds->CreateDataSet();
  const std::size_t block = std::size_t(1) << 20;
  struct Values {
    const char* code;  // nullptr: every field but ID null
    const char* name;
    std::size_t longName;  // characters of LONGNAME
    std::size_t data;      // bytes of DATA
  };
  const Values rows[] = {
      {"A1", "Первый", 0, 0},
      {"LONGERCODE", "a name well past the forty bytes of its slot", 3999, 3},
      {nullptr, nullptr, 0, 0},
      {"", "", 1, block - 20},
      {"Ж", "Ёлка", 2000, 2 * block + 1},
      {"Z", "последняя запись", 4000, 7},
  };
  int id = 0;
  for (const Values& r : rows) {
    ++id;
    ds->Append();
    ds->FieldByName("ID")->SetAsInteger(id);
    if (r.code) {
      ds->FieldByName("CODE")->SetAsString(r.code);
      ds->FieldByName("NAME")->SetAsString(r.name);
      String longName;
      while (longName.size() < r.longName) longName += id % 2 ? "ё" : "q";
      ds->FieldByName("LONGNAME")->SetAsString(longName);
      ds->FieldByName("AMOUNT")->SetAsFloat(id * -1.25);
      ds->FieldByName("FLAG")->SetAsBoolean(id % 2);
      ds->FieldByName("DAY")->SetAsDateTime(45000 + id);
      ds->FieldByName("AT")->SetAsDateTime(0.1 * id);
      ds->FieldByName("WHEN")->SetAsDateTime(45000.5 + id);
      ds->FieldByName("BIG")->SetAsLargeInt(std::int64_t(1) << (40 + id));
      ds->FieldByName("MONEY")->SetAsCurrency(Currency::FromScaled(123456 * id));
      ds->FieldByName("SMALL")->SetAsInteger(-id);
      ds->FieldByName("NOTE")->SetAsString(String(r.name) + " — заметка");
      String data(r.data, '\0');
      for (std::size_t i = 0; i < r.data; ++i) data[i] = char((i * 31 + std::size_t(id)) & 0xFF);
      ds->FieldByName("DATA")->SetAsString(data);
      ds->FieldByName("V")->SetAsVariant(id % 2 ? OleVariant(r.name) : OleVariant(double(id)));
    }
    ds->Post();
  }
  ds->MergeChangeLog();
  return ds;
}

std::string Bytes(const OleVariant& packet) {
  const std::span<const std::uint8_t> bytes = VarArrayBytes(packet);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

TEST(PacketRowStream, WritesThePacketTheCodecWritesOfTheSameRows) {
  ObjectPtr<TClientDataSet> ds = EveryKindTable();
  const dbcore::PacketTable& table = *ds;
  const std::string whole = Bytes(dbcore::PacketCodec::WriteArray(table, false));
  // Too little room, room for a few rows, and room not sized by a count.
  for (std::int64_t expected : {std::int64_t(0), std::int64_t(2), std::int64_t(-1)}) {
    SCOPED_TRACE(expected);
    dbcore::PacketRowStream stream(table, expected);
    for (std::uint32_t row : table.PacketRows()) stream.Add(table.PacketStore().Row(row));
    const OleVariant streamed = stream.Finish();
    EXPECT_EQ(Bytes(streamed), whole);
    ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
    copy->SetData(streamed);
    EXPECT_EQ(copy->RecordCount(), 6);
  }
}

TEST(PacketRowStream, AStreamWithoutRowsIsAnEmptyTablesPacket) {
  ObjectPtr<TClientDataSet> ds = EveryKindTable();
  ds->EmptyDataSet();
  ds->MergeChangeLog();
  const dbcore::PacketTable& table = *ds;
  dbcore::PacketRowStream stream(table, -1);
  const OleVariant streamed = stream.Finish();
  EXPECT_EQ(Bytes(streamed), Bytes(dbcore::PacketCodec::WriteArray(table, false)));
  ObjectPtr<TClientDataSet> copy(NewObject<TClientDataSet>(nullptr));
  copy->SetData(streamed);
  EXPECT_TRUE(copy->Active());
  EXPECT_EQ(copy->RecordCount(), 0);
  EXPECT_EQ(copy->FieldDefs().Count(), 15);
}
