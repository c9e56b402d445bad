#include "platform/db/change_log.h"

#include "platform/db/record_store.h"

namespace dbcore {

namespace {

// The record keeps its values and leaves the log.
void SettleRecord(RecordStore& store, std::uint32_t row) {
  std::uint8_t* r = store.Row(row);
  RowAccess::SetStatus(r, usUnmodified);
  RowAccess::SetLogPos(r, kNoLogEntry);
}

}  // namespace

std::vector<std::uint32_t> ChangeLog::LiveEntries() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].kind != usUnmodified) out.push_back(i);
  return out;
}

void ChangeLog::Add(RecordStore& store, std::uint32_t row, std::uint32_t original, TUpdateStatus kind) {
  RowAccess::SetLogPos(store.Row(row), std::uint32_t(entries_.size()));
  entries_.push_back(Entry{row, original, kind});
  ++live_;
}

void ChangeLog::Drop(RecordStore& store, std::uint32_t row) {
  std::uint32_t at = RowAccess::LogPos(store.Row(row));
  if (at == kNoLogEntry) return;
  Entry& e = entries_[at];
  if (e.original != kNoRow) store.FreeRow(e.original);
  e.kind = usUnmodified;
  --live_;
  RowAccess::SetLogPos(store.Row(row), kNoLogEntry);
}

void ChangeLog::Merge(RecordStore& store, std::uint32_t at) {
  Entry& e = entries_[at];
  if (e.kind == usUnmodified) return;
  if (e.original != kNoRow) store.FreeRow(e.original);
  if (e.kind == usDeleted)
    store.FreeRow(e.row);
  else
    SettleRecord(store, e.row);
  e.kind = usUnmodified;
  --live_;
}

void ChangeLog::MergeAll(RecordStore& store) {
  for (std::uint32_t at = 0; at < entries_.size(); ++at) Merge(store, at);
  std::vector<Entry>().swap(entries_);
}

void ChangeLog::UndoAll(RecordStore& store) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const Entry& e = *it;
    if (e.kind == usUnmodified) continue;
    if (e.kind == usInserted) {
      store.FreeRow(e.row);
      continue;
    }
    if (e.original != kNoRow) {
      store.WriteRow(e.row, store.Row(e.original));
      store.FreeRow(e.original);
    }
    SettleRecord(store, e.row);
  }
  Clear();
}

void ChangeLog::Clear() {
  entries_.clear();
  live_ = 0;
}

}  // namespace dbcore
