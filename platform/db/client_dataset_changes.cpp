// TClientDataSet's side of the change log: the status of the current
// record, cancelling, merging and reverting changes.
#include "platform/db/client_dataset.h"

using dbcore::RowAccess;

TUpdateStatus TClientDataSet::UpdateStatus() const {
  if (State() == dsInsert) return usInserted;
  if (!currentRecord_) return usUnmodified;
  return TUpdateStatus(RowAccess::Status(currentRecord_) & dbcore::kStatusMask);
}

std::vector<std::uint32_t> TClientDataSet::VisibleRowsInInsertionOrder() const {
  return insertionOrder_.Order().ToVector();
}

void TClientDataSet::CancelUpdates() {
  CheckActive();
  Cancel();
  log_.UndoAll(*store_);
  // Every order is rebuilt from the surviving records, which keep their
  // sequence numbers and so their places.
  std::vector<std::uint32_t> rows;
  for (std::uint32_t r = 0; r < store_->Allocated(); ++r)
    if (store_->IsValidRow(r) && !(RowAccess::Status(store_->Row(r)) & dbcore::kOriginalFlag)) rows.push_back(r);
  insertionOrder_.Build(rows);
  rows = insertionOrder_.Order().ToVector();
  for (auto& ix : indexes_) ix->order.Build(rows);
  if (fieldListIndex_) fieldListIndex_->order.Build(rows);
  CursorResync();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

void TClientDataSet::MergeChangeLog() {
  CheckActive();
  log_.MergeAll(*store_);
}

void TClientDataSet::RevertRecord() {
  CheckActive();
  Cancel();
  if (!currentRecord_) return;
  std::uint32_t at = log_.PositionOf(curRow_);
  if (at == dbcore::kNoLogEntry) return;
  const dbcore::ChangeLog::Entry e = log_.At(at);
  std::uint32_t row = curRow_;
  EraseFromOrders(row);
  if (e.kind == usInserted) {
    log_.Drop(*store_, row);
    store_->FreeRow(row);
  } else {
    store_->WriteRow(row, store_->Row(e.original));
    log_.Drop(*store_, row);
    RowAccess::SetStatus(store_->Row(row), usUnmodified);
    InsertIntoOrders(row);
  }
  ClearCursor();
  CursorFirst();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

void TClientDataSet::RevertLogEntry(std::uint32_t at) {
  const dbcore::ChangeLog::Entry e = log_.At(at);
  if (e.kind == usUnmodified) return;
  if (e.kind != usDeleted) EraseFromOrders(e.row);
  if (e.kind == usInserted) {
    log_.Drop(*store_, e.row);
    store_->FreeRow(e.row);
    return;
  }
  if (e.original != kNoRow) store_->WriteRow(e.row, store_->Row(e.original));
  log_.Drop(*store_, e.row);
  RowAccess::SetStatus(store_->Row(e.row), usUnmodified);
  InsertIntoOrders(e.row);
}
