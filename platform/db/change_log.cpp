#include "platform/db/change_log.h"

#include <algorithm>

#include "platform/db/record_store.h"

namespace dbcore {

std::vector<std::uint32_t> ChangeLog::LiveEntries() const {
  std::vector<std::uint32_t> out;
  out.reserve(live_);
  for (std::uint32_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].kind != usUnmodified) out.push_back(i);
  return out;
}

void ChangeLog::Add(RecordStore& store, std::uint32_t row, std::uint32_t original, TUpdateStatus kind) {
  // Records posted one by one add a row each time: the table grows by half at least.
  if (row >= at_.size())
    at_.resize(std::max<std::size_t>({row + 1, store.Allocated(), at_.size() + at_.size() / 2}), kNoLogEntry);
  at_[row] = std::uint32_t(entries_.size());
  entries_.push_back(Entry{row, original, kind});
  ++live_;
}

void ChangeLog::Drop(RecordStore& store, std::uint32_t row) {
  std::uint32_t at = PositionOf(row);
  if (at == kNoLogEntry) return;
  Entry& e = entries_[at];
  if (e.original != kNoRow) store.FreeRow(e.original);
  e.kind = usUnmodified;
  --live_;
  at_[row] = kNoLogEntry;
}

void ChangeLog::Merge(RecordStore& store, std::uint32_t at) {
  Entry& e = entries_[at];
  if (e.kind == usUnmodified) return;
  if (e.original != kNoRow) store.FreeRow(e.original);
  if (e.kind == usDeleted) store.FreeRow(e.row);
  else RowAccess::SetStatus(store.Row(e.row), usUnmodified);
  at_[e.row] = kNoLogEntry;
  e.kind = usUnmodified;
  --live_;
}

void ChangeLog::MergeAll(RecordStore& store) {
  for (std::uint32_t at = 0; at < entries_.size(); ++at) Merge(store, at);
  std::vector<Entry>().swap(entries_);
  std::vector<std::uint32_t>().swap(at_);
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
    RowAccess::SetStatus(store.Row(e.row), usUnmodified);
  }
  Clear();
}

void ChangeLog::Clear() {
  entries_.clear();
  at_.clear();
  live_ = 0;
}

}  // namespace dbcore
