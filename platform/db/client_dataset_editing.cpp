// TClientDataSet's editing: posting and deleting records, with their
// sequence numbers, auto-increment values, unique keys and change-log entries.
#include "platform/db/client_dataset.h"

#include <algorithm>

#include "platform/db/client_dataset_internal.h"

using dbcore::KeyViolation;
using dbcore::RecordIndex;
using dbcore::RowAccess;
using dbcore::RowOrder;

void TClientDataSet::InternalEdit() {
  if (readOnly_) DatabaseError("Cannot modify a read-only dataset", this);
  edit_.LoadFrom(curRow_);
}

void TClientDataSet::InternalInitRecord() {
  edit_.Clear();
  RowAccess::SetStatus(edit_.Data(), usInserted);
  FillLinkFields();
}

void TClientDataSet::InternalCancel() { edit_.Clear(); }

void TClientDataSet::AssignAutoIncrements(std::uint8_t* image) {
  for (TField* f : Fields()) {
    if (f->DataType() != ftAutoInc || f->Slot() < 0) continue;
    std::size_t s = std::size_t(f->Slot());
    if (!RowAccess::IsNull(image, s)) continue;
    RowAccess::StoreRaw(image, store_->Layout()[s], std::int32_t(autoIncNext_[s]));
    RowAccess::SetNullBit(image, s, false);
  }
}

void TClientDataSet::NoteAutoIncrements(const std::uint8_t* image) {
  for (std::size_t i : autoIncSlots_) {
    if (RowAccess::IsNull(image, i)) continue;
    std::int64_t v = RowAccess::Load<std::int32_t>(image, store_->Layout()[i]);
    autoIncNext_[i] = std::max(autoIncNext_[i], v + 1);
  }
}

void TClientDataSet::CheckUnique(const std::uint8_t* image, std::uint32_t self) const {
  for (const auto& ix : indexes_) {
    if (!ix->order.Unique() || ix->order.KeyPastLast(image)) continue;
    if (ix->order.HasDuplicate(image, self)) KeyViolation();
  }
}

void TClientDataSet::Renumber() {
  std::uint64_t seq = 0;
  const RowOrder& o = insertionOrder_.Order();
  for (RowOrder::Pos p = o.Begin(); !o.AtEnd(p); o.Next(p)) RowAccess::SetSeq(store_->Row(o.RowAt(p)), seq += dbcore::kSequenceGap);
}

bool TClientDataSet::AssignSequence(std::uint32_t row, bool append) {
  const RowOrder& o = insertionOrder_.Order();
  if (append || curRow_ == kNoRow || o.Empty()) {
    std::uint64_t last = o.Empty() ? 0 : RowAccess::Seq(store_->Row(o.RowAt(o.Last())));
    if (last > UINT64_MAX - dbcore::kSequenceGap) {
      Renumber();
      last = RowAccess::Seq(store_->Row(o.RowAt(o.Last())));
    }
    RowAccess::SetSeq(store_->Row(row), last + dbcore::kSequenceGap);
    return true;
  }
  // Before the current record in the order of insertion.
  for (int attempt = 0; attempt < 2; ++attempt) {
    RowOrder::Pos p = insertionOrder_.FindRow(curRow_);
    std::uint64_t next = RowAccess::Seq(currentRecord_);
    std::uint64_t prev = o.Prior(p) ? RowAccess::Seq(store_->Row(o.RowAt(p))) : 0;
    if (next - prev >= 2) {
      RowAccess::SetSeq(store_->Row(row), prev + (next - prev) / 2);
      return false;
    }
    Renumber();
  }
  return false;
}

void TClientDataSet::InsertIntoOrders(std::uint32_t row, bool lastInserted) {
  RowOrder::Pos p = lastInserted ? insertionOrder_.AppendRow(row) : insertionOrder_.InsertRow(row);
  if (current_ == &insertionOrder_) pos_ = p;
  for (auto& ix : indexes_) {
    p = ix->order.InsertRow(row);
    if (current_ == &ix->order) pos_ = p;
  }
  if (fieldListIndex_) {
    p = fieldListIndex_->order.InsertRow(row);
    if (current_ == &fieldListIndex_->order) pos_ = p;
  }
}

void TClientDataSet::EraseFromOrders(std::uint32_t row) {
  insertionOrder_.EraseRow(row);
  for (auto& ix : indexes_) ix->order.EraseRow(row);
  if (fieldListIndex_) fieldListIndex_->order.EraseRow(row);
}

void TClientDataSet::InternalPost() {
  std::uint8_t* image = edit_.Data();
  // Numbers are assigned first, so that a required auto-increment field passes.
  if (State() == dsInsert) AssignAutoIncrements(image);
  CheckRequiredFields();
  if (State() == dsInsert) {
    CheckUnique(image, kNoRow);
    NoteAutoIncrements(image);
    std::uint32_t row = store_->AddRow(image);
    const bool last = AssignSequence(row, Appending());
    if (logChanges_) {
      RowAccess::SetStatus(store_->Row(row), usInserted);
      log_.Add(*store_, row, kNoRow, usInserted);
    }
    InsertIntoOrders(row, last);
    SetCursor(pos_);
  } else {
    CheckUnique(image, curRow_);
    std::uint32_t row = curRow_;
    std::vector<RecordIndex*> moved;
    for (auto& ix : indexes_)
      if (ix->order.KeyChanged(row, image)) moved.push_back(&ix->order);
    if (fieldListIndex_ && fieldListIndex_->order.KeyChanged(row, image)) moved.push_back(&fieldListIndex_->order);
    for (RecordIndex* ix : moved) ix->EraseRow(row);
    std::uint8_t* r = store_->Row(row);
    if (logChanges_ && (RowAccess::Status(r) & dbcore::kStatusMask) == usUnmodified) {
      std::uint32_t original = store_->CopyRow(row);
      r = store_->Row(row);
      RowAccess::SetStatus(store_->Row(original), dbcore::kOriginalFlag);
      RowAccess::SetStatus(r, usModified);
      log_.Add(*store_, row, original, usModified);
    }
    NoteAutoIncrements(image);
    store_->MoveRow(row, image);
    for (RecordIndex* ix : moved) {
      RowOrder::Pos p = ix->InsertRow(row);
      if (ix == current_) pos_ = p;
    }
    SetCursor(pos_);
  }
  // MoveRow and AddRow have left the edit buffer with every field null.
}

void TClientDataSet::InternalDelete() {
  if (readOnly_) DatabaseError("Cannot modify a read-only dataset", this);
  if (State() == dsEdit) edit_.Clear();
  std::uint32_t row = curRow_;
  const RowOrder& o = current_->Order();
  if (!o.IsValid(pos_) || o.RowAt(pos_) != row) pos_ = current_->FindRow(row);
  RowOrder::Pos next = current_->Order().Erase(pos_);
  if (current_ != &insertionOrder_) insertionOrder_.EraseRow(row);
  for (auto& ix : indexes_)
    if (&ix->order != current_) ix->order.EraseRow(row);
  if (fieldListIndex_ && &fieldListIndex_->order != current_) fieldListIndex_->order.EraseRow(row);
  std::uint8_t* r = store_->Row(row);
  std::uint8_t status = RowAccess::Status(r) & dbcore::kStatusMask;
  if (status == usInserted) {
    log_.Drop(*store_, row);
    store_->FreeRow(row);
  } else if (status == usModified) {
    log_.MarkDeleted(log_.PositionOf(row));
    RowAccess::SetStatus(r, usDeleted);
  } else if (logChanges_) {
    RowAccess::SetStatus(r, usDeleted);
    log_.Add(*store_, row, kNoRow, usDeleted);
  } else {
    store_->FreeRow(row);
  }
  ClearCursor();
  if (!SettleForward(next)) SettleBackward(next);
}

void TClientDataSet::InternalRefresh() {
  if (ChangeCount() > 0) DatabaseError("Must apply updates before refreshing data", this);
  if (CanFetch()) RefreshFromProvider();
}
