// The change log of a client table: one entry per changed record since the
// records were loaded or the log last merged, in the order of the changes.
//
// An entry names the record's row and, for a modified record, the row that
// keeps its original values (a row of status kOriginalFlag, outside every
// order). The log keeps each changed row's entry position, so that a record
// finds its entry at once. Taking a change back or merging it leaves a dead entry
// (kind usUnmodified) in place, so that the positions held by the other rows
// stay right; the whole log is cleared when it merges or is cancelled.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/db/field_types.h"

namespace dbcore {

class RecordStore;

constexpr std::uint32_t kNoLogEntry = 0xFFFFFFFFu;

class ChangeLog {
 public:
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  struct Entry {
    std::uint32_t row;
    std::uint32_t original;  // kNoRow when the record has none
    TUpdateStatus kind;      // usUnmodified marks a dead entry
  };

  // The number of live entries.
  std::size_t Count() const { return live_; }
  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry& At(std::uint32_t at) const { return entries_[at]; }
  // The position of the live entry of `row`, or kNoLogEntry.
  std::uint32_t PositionOf(std::uint32_t row) const { return row < at_.size() ? at_[row] : kNoLogEntry; }
  // The positions of the live entries, in order: the changes of a delta.
  std::vector<std::uint32_t> LiveEntries() const;
  std::size_t MemoryBytes() const {
    return entries_.capacity() * sizeof(Entry) + at_.capacity() * sizeof(std::uint32_t);
  }

  // Appends an entry for `row` and records its position.
  void Add(RecordStore& store, std::uint32_t row, std::uint32_t original, TUpdateStatus kind);
  // A modified record deleted: its entry becomes the delete, keeping the original.
  void MarkDeleted(std::uint32_t at) { entries_[at].kind = usDeleted; }
  // Forgets the entry of `row` (if it has one) and frees its original row.
  void Drop(RecordStore& store, std::uint32_t row);
  // Takes one change as applied: the record keeps its current values.
  void Merge(RecordStore& store, std::uint32_t at);
  // Merges every change and releases the log's memory.
  void MergeAll(RecordStore& store);
  // Undoes every change in the store, newest first; the caller rebuilds its orders.
  void UndoAll(RecordStore& store);
  void Clear();

 private:
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> at_;  // by row: the position of its live entry
  std::size_t live_ = 0;
};

}  // namespace dbcore
