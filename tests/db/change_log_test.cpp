// The change log on its own: entries that rows point at, merging, dropping and undoing.
#include <gtest/gtest.h>

#include "platform/db/change_log.h"
#include "platform/db/record_store.h"

using dbcore::ChangeLog;
using dbcore::RecordLayout;
using dbcore::RecordStore;
using dbcore::RowAccess;
using dbcore::SlotKind;

namespace {

RecordStore OneIntegerStore() {
  RecordLayout layout;
  layout.Add(SlotKind::Int32, 0);
  return RecordStore(std::move(layout));
}

void SetValue(RecordStore& store, std::uint32_t row, std::int32_t value) {
  RowAccess::StoreRaw(store.Row(row), store.Layout()[0], value);
  RowAccess::SetNullBit(store.Row(row), 0, false);
}

std::int32_t ValueOf(const RecordStore& store, std::uint32_t row) {
  return RowAccess::Load<std::int32_t>(store.Row(row), store.Layout()[0]);
}

// A modified record: its row with the new value, a saved row with the old one.
std::uint32_t Modify(RecordStore& store, ChangeLog& log, std::uint32_t row, std::int32_t value) {
  const std::uint32_t original = store.CopyRow(row);
  RowAccess::SetStatus(store.Row(original), dbcore::kOriginalFlag);
  RowAccess::SetStatus(store.Row(row), usModified);
  SetValue(store, row, value);
  log.Add(store, row, original, usModified);
  return original;
}

}  // namespace

TEST(ChangeLog, RowsFindTheirEntriesAndDeadEntriesKeepTheOthersInPlace) {
  RecordStore store = OneIntegerStore();
  ChangeLog log;
  const std::uint32_t a = store.NewRow(), b = store.NewRow();
  RowAccess::SetStatus(store.Row(a), usInserted);
  log.Add(store, a, ChangeLog::kNoRow, usInserted);
  SetValue(store, b, 1);
  Modify(store, log, b, 2);
  EXPECT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.PositionOf(a), 0u);
  EXPECT_EQ(log.PositionOf(b), 1u);

  log.Drop(store, a);
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.PositionOf(a), dbcore::kNoLogEntry);
  EXPECT_EQ(log.Entries().size(), 2u) << "the dead entry stays, so b's position holds";
  EXPECT_EQ(log.LiveEntries(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(log.At(1).row, b);
}

TEST(ChangeLog, MergingKeepsTheNewValuesAndFreesTheOriginals) {
  RecordStore store = OneIntegerStore();
  ChangeLog log;
  const std::uint32_t row = store.NewRow();
  SetValue(store, row, 1);
  const std::uint32_t original = Modify(store, log, row, 2);
  log.Merge(store, 0);
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_EQ(ValueOf(store, row), 2);
  EXPECT_EQ(RowAccess::Status(store.Row(row)), usUnmodified);
  EXPECT_FALSE(store.IsValidRow(original));
  log.Merge(store, 0);  // a dead entry merges to nothing
  EXPECT_EQ(log.Count(), 0u);
}

TEST(ChangeLog, UndoingPutsBackTheOriginalsAndDropsTheInserts) {
  RecordStore store = OneIntegerStore();
  ChangeLog log;
  const std::uint32_t kept = store.NewRow(), inserted = store.NewRow();
  SetValue(store, kept, 1);
  const std::uint32_t original = Modify(store, log, kept, 2);
  RowAccess::SetStatus(store.Row(inserted), usInserted);
  log.Add(store, inserted, ChangeLog::kNoRow, usInserted);
  log.UndoAll(store);
  EXPECT_EQ(log.Count(), 0u);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_EQ(ValueOf(store, kept), 1);
  EXPECT_EQ(RowAccess::Status(store.Row(kept)), usUnmodified);
  EXPECT_EQ(log.PositionOf(kept), dbcore::kNoLogEntry);
  EXPECT_FALSE(store.IsValidRow(original));
  EXPECT_FALSE(store.IsValidRow(inserted));
}
