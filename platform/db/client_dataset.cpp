// TClientDataSet's structure: building the record store from the field
// definitions, opening, closing and emptying.
#include "platform/db/client_dataset.h"

#include <algorithm>

#include "platform/db/db_text.h"
#include "platform/db/filter_expr.h"

using dbcore::RecordIndex;
using dbtext::Fmt;

TClientDataSet::TClientDataSet(TComponent* AOwner) : TDataSet(AOwner), indexDefs_(this) {}

TClientDataSet::~TClientDataSet() { InternalClose(); }

void TClientDataSet::BuildStore() {
  dbcore::RecordLayout layout;
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    const TFieldDef& def = FieldDefs()[i];
    dbcore::SlotKind kind;
    std::uint32_t capacity;
    if (!dbcore::SlotFor(def.DataType, std::uint32_t(std::max(def.Size, 0)), kind, capacity))
      DatabaseError(Fmt("Field '%s' is of an unsupported type", def.Name.c_str()), this);
    layout.Add(kind, capacity);
  }
  edit_.Unbind();
  for (auto& k : keys_) k.buffer.Unbind();
  range_.start.Unbind();
  range_.end.Unbind();
  range_.active = false;
  ClearSteps();
  indexes_.clear();
  fieldListIndex_.reset();
  current_ = &insertionOrder_;
  insertionOrder_ = RecordIndex();
  store_ = std::make_unique<dbcore::RecordStore>(std::move(layout));
  insertionOrder_ = RecordIndex(dbcore::KeySpec(store_.get(), {}));
  log_.Clear();
  autoIncNext_.assign(std::size_t(FieldDefs().Count()), 1);
  autoIncSlots_.clear();
  for (int i = 0; i < FieldDefs().Count(); ++i)
    if (FieldDefs()[i].DataType == ftAutoInc) autoIncSlots_.push_back(std::size_t(i));
}

void TClientDataSet::CreateDataSet() {
  CheckInactive();
  if (FieldDefs().Count() == 0) {
    for (TField* f : Fields())
      if (f->IsStored()) FieldDefs().Add(f->FieldName(), f->DataType(), f->Size(), f->Required());
  }
  if (FieldDefs().Count() == 0) DatabaseError("Field definitions are required to create a dataset", this);
  BuildStore();
  haveData_ = true;
  provider_.eof = true;
  Open();
}

// The field definitions are where a client table's structure comes from
// (CreateDataSet, a packet): there is nothing to read them from.
void TClientDataSet::InternalInitFieldDefs() {}

void TClientDataSet::InternalOpen() {
  if (!haveData_ && CanFetch()) OpenFromProvider();
  if (!haveData_ || !store_) DatabaseError("Missing data provider or data packet", this);
  CreateFields();
  BindFields();
  edit_.Bind(*store_);
  for (auto& k : keys_) k.buffer.Bind(*store_);
  range_.start.Bind(*store_);
  range_.end.Bind(*store_);
  link_.key.Bind(*store_);
  BuildIndexes();
  SelectCurrentOrder();
  FilterChanged();
  UpdateMasterLink(false);
  CheckDetailRecords();
}

void TClientDataSet::InternalClose() {
  ClearCursor();
  filterExpr_.reset();
  currentFields_.clear();
  edit_.Unbind();
  for (auto& k : keys_) {
    k.buffer.Unbind();
    k.fieldCount = 0;
    k.exclusive = k.modified = false;
  }
  range_.start.Unbind();
  range_.end.Unbind();
  range_.active = false;
  link_.key.Unbind();
  link_.active = false;
  fieldListIndex_.reset();
  indexes_.clear();
  current_ = &insertionOrder_;
  insertionOrder_ = RecordIndex();
  store_.reset();
  log_.Clear();
  haveData_ = false;
}

void TClientDataSet::EmptyDataSet() {
  CheckActive();
  CheckBrowseMode();
  ClearRecords();
  SetCursorFlags(true, true);
  DataEvent(deDataSetChange);
}

void TClientDataSet::ClearRecords() {
  for (std::uint32_t r = 0; r < store_->Allocated(); ++r)
    if (store_->IsValidRow(r)) store_->FreeRow(r);
  log_.Clear();
  insertionOrder_.Order().Clear();
  for (auto& ix : indexes_) ix->order.Order().Clear();
  if (fieldListIndex_) fieldListIndex_->order.Order().Clear();
  ClearCursor();
}

void TClientDataSet::SetReadOnly(bool v) {
  if (readOnly_ == v) return;
  if (Active()) CheckBrowseMode();
  readOnly_ = v;
}

void TClientDataSet::SetLogChanges(bool v) { logChanges_ = v; }

std::size_t TClientDataSet::MemoryBytes() const {
  if (!store_) return 0;
  std::size_t total = store_->MemoryBytes() + insertionOrder_.Order().MemoryBytes() + log_.MemoryBytes();
  for (const auto& ix : indexes_) total += ix->order.Order().MemoryBytes();
  if (fieldListIndex_) total += fieldListIndex_->order.Order().MemoryBytes();
  return total;
}
