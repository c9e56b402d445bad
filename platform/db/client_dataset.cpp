#include "platform/db/client_dataset.h"

#include <algorithm>

#include "platform/db/data_packet.h"
#include "platform/db/db_text.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/files.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

using dbcore::RecordIndex;
using dbcore::RowAccess;
using dbcore::RowOrder;
using dbtext::Fmt;

namespace {

constexpr std::uint64_t kSeqGap = std::uint64_t(1) << 20;
const char* const kDefaultOrderName = "DEFAULT_ORDER";

bool NameListed(const std::vector<String>& names, const String& name) {
  return std::any_of(names.begin(), names.end(), [&](const String& n) { return SameText(n, name); });
}

[[noreturn]] void KeyViolation() { throw EDBClient("Key violation.", kKeyViolationCode); }

}  // namespace

TClientDataSet::TClientDataSet(TComponent* AOwner) : TDataSet(AOwner), indexDefs_(this) {}

TClientDataSet::~TClientDataSet() { InternalClose(); }

// ---- structure ----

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
  indexes_.clear();
  fieldListIndex_.reset();
  current_ = &insertionOrder_;
  insertionOrder_ = RecordIndex();
  store_ = std::make_unique<dbcore::RecordStore>(std::move(layout));
  insertionOrder_ = RecordIndex(dbcore::KeySpec(store_.get(), {}));
  log_.clear();
  liveChanges_ = 0;
  autoIncNext_.assign(std::size_t(FieldDefs().Count()), 1);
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
  providerEOF_ = true;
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
  log_.clear();
  liveChanges_ = 0;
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
  log_.clear();
  liveChanges_ = 0;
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
  std::size_t total = store_->MemoryBytes() + insertionOrder_.Order().MemoryBytes() +
                      log_.capacity() * sizeof(LogEntry);
  for (const auto& ix : indexes_) total += ix->order.Order().MemoryBytes();
  if (fieldListIndex_) total += fieldListIndex_->order.Order().MemoryBytes();
  return total;
}

// ---- indexes ----

dbcore::KeySpec TClientDataSet::KeyFor(const TIndexDef& def) const {
  std::vector<String> desc = dbtext::SplitNames(def.DescFields);
  std::vector<String> caseIns = dbtext::SplitNames(def.CaseInsFields);
  std::vector<dbcore::KeyField> keys;
  for (const String& name : dbtext::SplitNames(def.Fields)) {
    TField* f = FieldByName(name);
    if (f->Slot() < 0 || f->IsBlob()) DatabaseError(Fmt("Field '%s' cannot be used in an index", name.c_str()), this);
    dbcore::KeyField k{std::uint32_t(f->Slot())};
    k.descending = def.Options.Contains(ixDescending) || NameListed(desc, name);
    k.caseInsensitive = def.Options.Contains(ixCaseInsensitive) || NameListed(caseIns, name);
    keys.push_back(k);
  }
  if (keys.empty()) DatabaseError(Fmt("Index '%s' has no fields", def.Name.c_str()), this);
  return dbcore::KeySpec(store_.get(), std::move(keys));
}

static bool HasDuplicates(const RecordIndex& ix) {
  const RowOrder& o = ix.Order();
  const dbcore::RecordStore& store = *ix.Key().Store();
  RowOrder::Pos p = o.Begin();
  if (o.AtEnd(p)) return false;
  const std::uint8_t* prev = store.Row(o.RowAt(p));
  for (o.Next(p); !o.AtEnd(p); o.Next(p)) {
    const std::uint8_t* cur = store.Row(o.RowAt(p));
    if (ix.Key().Compare(prev, cur) == 0) return true;
    prev = cur;
  }
  return false;
}

void TClientDataSet::BuildIndexes() {
  indexes_.clear();
  std::vector<std::uint32_t> rows = VisibleRowsInInsertionOrder();
  for (int i = 0; i < indexDefs_.Count(); ++i) {
    const TIndexDef& def = indexDefs_[i];
    auto ix = std::make_unique<Index>();
    ix->def = def;
    ix->order = RecordIndex(KeyFor(def), def.Options.Contains(ixUnique) || def.Options.Contains(ixPrimary));
    LoadedOrder known = std::size_t(i) < presorted_.size() ? presorted_[std::size_t(i)] : LoadedOrder::Unknown;
    ix->order.Build(rows, known != LoadedOrder::Unknown);
    if (ix->order.Unique() && (known == LoadedOrder::Unknown ? HasDuplicates(ix->order) : known == LoadedOrder::SortedWithDuplicates))
      KeyViolation();
    indexes_.push_back(std::move(ix));
  }
  presorted_.clear();
}

TClientDataSet::Index* TClientDataSet::FindIndex(const String& name) {
  for (auto& ix : indexes_)
    if (SameText(ix->def.Name, name)) return ix.get();
  return nullptr;
}

void TClientDataSet::SelectCurrentOrder() {
  currentFields_.clear();
  current_ = &insertionOrder_;
  fieldListIndex_.reset();
  const TIndexDef* def = nullptr;
  if (!indexFieldNames_.empty()) {
    fieldListIndex_ = std::make_unique<Index>();
    fieldListIndex_->def.Fields = indexFieldNames_;
    fieldListIndex_->order = RecordIndex(KeyFor(fieldListIndex_->def));
    fieldListIndex_->order.Build(VisibleRowsInInsertionOrder());
    current_ = &fieldListIndex_->order;
    def = &fieldListIndex_->def;
  } else if (!indexName_.empty() && !SameText(indexName_, kDefaultOrderName)) {
    Index* ix = FindIndex(indexName_);
    if (!ix) DatabaseError(Fmt("Index '%s' not found", indexName_.c_str()), this);
    current_ = &ix->order;
    def = &ix->def;
  }
  if (def) GetFieldList(currentFields_, def->Fields);
}

void TClientDataSet::SetIndexName(const String& name) {
  if (Active()) CheckBrowseMode();
  indexName_ = name;
  indexFieldNames_.clear();
  OrderChanged();
}

void TClientDataSet::SetIndexFieldNames(const String& names) {
  if (Active()) CheckBrowseMode();
  indexFieldNames_ = names;
  indexName_.clear();
  OrderChanged();
}

void TClientDataSet::OrderChanged() {
  if (!Active()) return;
  range_.active = false;
  SelectCurrentOrder();
  UpdateMasterLink(false);
  CursorResync();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

void TClientDataSet::AddIndex(const String& name, const String& fields, TIndexOptions options,
                              const String& descFields, const String& caseInsFields, int groupingLevel) {
  if (name.empty()) DatabaseError("Index name missing", this);
  TIndexDef& def = indexDefs_.Add(name, fields, options);
  def.DescFields = descFields;
  def.CaseInsFields = caseInsFields;
  def.GroupingLevel = groupingLevel;
  if (!Active()) return;
  try {
    CheckBrowseMode();
    auto ix = std::make_unique<Index>();
    ix->def = def;
    ix->order = RecordIndex(KeyFor(def), options.Contains(ixUnique) || options.Contains(ixPrimary));
    ix->order.Build(VisibleRowsInInsertionOrder());
    if (ix->order.Unique() && HasDuplicates(ix->order)) KeyViolation();
    indexes_.push_back(std::move(ix));
  } catch (...) {
    indexDefs_.Delete(indexDefs_.IndexOf(name));
    throw;
  }
}

void TClientDataSet::DeleteIndex(const String& name) {
  int i = indexDefs_.IndexOf(name);
  if (i < 0) DatabaseError(Fmt("Index '%s' not found", name.c_str()), this);
  if (Active()) CheckBrowseMode();
  bool wasCurrent = SameText(indexName_, name);
  if (wasCurrent) {
    indexName_.clear();
    if (Active()) {
      current_ = &insertionOrder_;
      currentFields_.clear();
      range_.active = false;
    }
  }
  indexDefs_.Delete(i);
  indexes_.erase(std::remove_if(indexes_.begin(), indexes_.end(),
                                [&](const std::unique_ptr<Index>& ix) { return SameText(ix->def.Name, name); }),
                 indexes_.end());
  if (wasCurrent && Active()) {
    CursorResync();
    DataEvent(deDataSetChange);
  }
}

// The index definitions are the local indexes themselves: AddIndex and
// DeleteIndex keep them, and a packet brings its own.
void TClientDataSet::UpdateIndexDefs() {}

TField* TClientDataSet::IndexFields(int i) const {
  if (i < 0 || i >= IndexFieldCount()) DatabaseError("Field index out of range", this);
  return currentFields_[std::size_t(i)];
}

// ---- cursor ----

void TClientDataSet::SetCursor(RowOrder::Pos pos) {
  pos_ = pos;
  curRow_ = current_->Order().RowAt(pos);
  currentRecord_ = store_->Row(curRow_);
}

void TClientDataSet::ClearCursor() {
  curRow_ = kNoRow;
  currentRecord_ = nullptr;
}

bool TClientDataSet::InRange(const std::uint8_t* row, bool checkStart, bool checkEnd) const {
  const dbcore::KeySpec& key = current_->Key();
  if (link_.active) {
    int c = key.Compare(row, link_.key.Data(), link_.count);
    if ((checkStart && c < 0) || (checkEnd && c > 0)) return false;
  }
  if (!range_.active) return true;
  if (checkStart && range_.startCount) {
    int c = key.Compare(row, range_.start.Data(), range_.startCount);
    if (c < 0 || (c == 0 && range_.startExclusive)) return false;
  }
  if (checkEnd && range_.endCount) {
    int c = key.Compare(row, range_.end.Data(), range_.endCount);
    if (c > 0 || (c == 0 && range_.endExclusive)) return false;
  }
  return true;
}

bool TClientDataSet::BeyondEnd(const std::uint8_t* row) const { return !InRange(row, false, true); }

bool TClientDataSet::Visible(const std::uint8_t* row) {
  if (!InRange(row, true, true)) return false;
  if (!Filtered()) return true;
  if (filterExpr_ && !filterExpr_->Evaluate(row)) return false;
  return RecordAccepted(row);
}

// Positions compare in the order of the rows they name; End() comes last.
static bool PosBefore(RowOrder::Pos a, RowOrder::Pos b) {
  return a.block != b.block ? a.block < b.block : a.offset < b.offset;
}

// The user's range and the master/detail link both bound the view; where
// both apply, the view is where they overlap.
RowOrder::Pos TClientDataSet::RangeBegin() const {
  RowOrder::Pos p = current_->Order().Begin();
  if (range_.active && range_.startCount) p = current_->Seek(range_.start.Data(), range_.startCount, range_.startExclusive);
  if (link_.active) {
    RowOrder::Pos q = current_->Seek(link_.key.Data(), link_.count, false);
    if (PosBefore(p, q)) p = q;
  }
  return p;
}

RowOrder::Pos TClientDataSet::RangeEnd() const {
  RowOrder::Pos p = current_->Order().End();
  if (range_.active && range_.endCount) p = current_->Seek(range_.end.Data(), range_.endCount, !range_.endExclusive);
  if (link_.active) {
    RowOrder::Pos q = current_->Seek(link_.key.Data(), link_.count, true);
    if (PosBefore(q, p)) p = q;
  }
  if (Bounded()) {
    RowOrder::Pos begin = RangeBegin();
    if (PosBefore(p, begin)) p = begin;
  }
  return p;
}

bool TClientDataSet::SettleForward(RowOrder::Pos p) {
  const RowOrder& o = current_->Order();
  for (; !o.AtEnd(p); o.Next(p)) {
    const std::uint8_t* row = store_->Row(o.RowAt(p));
    if (Bounded() && BeyondEnd(row)) return false;
    if (Visible(row)) {
      SetCursor(p);
      return true;
    }
  }
  return false;
}

bool TClientDataSet::SettleBackward(RowOrder::Pos p) {
  const RowOrder& o = current_->Order();
  if (o.AtEnd(p) && !o.Prior(p)) return false;
  for (;;) {
    const std::uint8_t* row = store_->Row(o.RowAt(p));
    if (Bounded() && !InRange(row, true, false)) return false;
    if (Visible(row)) {
      SetCursor(p);
      return true;
    }
    if (!o.Prior(p)) return false;
  }
}

bool TClientDataSet::CursorFirst() {
  if (SettleForward(RangeBegin())) return true;
  ClearCursor();
  return false;
}

bool TClientDataSet::CursorLast() {
  while (CanFetchOnDemand() && FetchNextPacket() > 0) {
  }
  if (SettleBackward(RangeEnd())) return true;
  ClearCursor();
  return false;
}

bool TClientDataSet::CursorNext() {
  if (curRow_ == kNoRow) return false;
  // At the end of the records held, the provider may have more.
  for (;;) {
    const RowOrder& o = current_->Order();
    RowOrder::Pos p = pos_;
    o.Next(p);
    if (SimpleView()) {
      if (!o.AtEnd(p)) {
        SetCursor(p);
        return true;
      }
    } else if (SettleForward(p)) {
      return true;
    }
    if (!CanFetchOnDemand() || FetchNextPacket() == 0) return false;
  }
}

bool TClientDataSet::CursorPrior() {
  if (curRow_ == kNoRow) return false;
  RowOrder::Pos p = pos_;
  if (!current_->Order().Prior(p)) return false;
  if (SimpleView()) {
    SetCursor(p);
    return true;
  }
  return SettleBackward(p);
}

bool TClientDataSet::CursorResync() {
  if (curRow_ != kNoRow && store_->IsValidRow(curRow_)) {
    const RowOrder& o = current_->Order();
    bool posValid = o.IsValid(pos_) && o.RowAt(pos_) == curRow_;
    RowOrder::Pos p = posValid ? pos_ : current_->FindRow(curRow_);
    if (!o.AtEnd(p)) {
      if (Visible(store_->Row(curRow_))) {
        SetCursor(p);
        return true;
      }
      if (SettleForward(p) || SettleBackward(p)) return true;
    }
  }
  return CursorFirst();
}

int TClientDataSet::RecNo() const {
  if (!Active() || State() == dsInsert || curRow_ == kNoRow) return State() == dsInsert ? -1 : 0;
  const RowOrder& o = current_->Order();
  if (!HasActiveFilter())
    return int(o.OrdinalOf(pos_) - o.OrdinalOf(RangeBegin()) + 1);
  int n = 0;
  auto* self = const_cast<TClientDataSet*>(this);
  for (RowOrder::Pos p = RangeBegin(); !o.AtEnd(p) && !(p == pos_); o.Next(p))
    if (self->Visible(store_->Row(o.RowAt(p)))) ++n;
  return n + 1;
}

int TClientDataSet::RecordCount() const {
  if (!Active()) return 0;
  const RowOrder& o = current_->Order();
  if (!HasActiveFilter()) return int(o.OrdinalOf(RangeEnd()) - o.OrdinalOf(RangeBegin()));
  int n = 0;
  auto* self = const_cast<TClientDataSet*>(this);
  RowOrder::Pos end = RangeEnd();
  for (RowOrder::Pos p = RangeBegin(); !o.AtEnd(p) && !(p == end); o.Next(p))
    if (self->Visible(store_->Row(o.RowAt(p)))) ++n;
  return n;
}

void TClientDataSet::SetRecNo(int value) {
  CheckBrowseMode();
  if (value < 1 || value > RecordCount() || value == RecNo()) return;
  DoBeforeScroll();
  const RowOrder& o = current_->Order();
  if (!HasActiveFilter()) {
    SetCursor(o.AtOrdinal(o.OrdinalOf(RangeBegin()) + std::size_t(value - 1)));
  } else {
    int n = 0;
    for (RowOrder::Pos p = RangeBegin(); !o.AtEnd(p); o.Next(p))
      if (Visible(store_->Row(o.RowAt(p))) && ++n == value) {
        SetCursor(p);
        break;
      }
  }
  SetCursorFlags(false, false);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

// A bookmark is the row number and the record's sequence number, so that a
// row reused by another record does not pass for the one marked.
TBookmark TClientDataSet::GetBookmark() const {
  if (curRow_ == kNoRow) return {};
  TBookmark b(12);
  std::uint64_t seq = RowAccess::Seq(currentRecord_);
  std::memcpy(b.data(), &curRow_, 4);
  std::memcpy(b.data() + 4, &seq, 8);
  return b;
}

bool TClientDataSet::BookmarkValid(const TBookmark& bookmark) const {
  if (!Active() || bookmark.size() != 12) return false;
  std::uint32_t row;
  std::uint64_t seq;
  std::memcpy(&row, bookmark.data(), 4);
  std::memcpy(&seq, bookmark.data() + 4, 8);
  if (!store_->IsValidRow(row)) return false;
  const std::uint8_t* r = store_->Row(row);
  std::uint8_t status = RowAccess::Status(r);
  if ((status & dbcore::kOriginalFlag) || (status & dbcore::kStatusMask) == usDeleted) return false;
  return RowAccess::Seq(r) == seq && !current_->Order().AtEnd(current_->FindRow(row));
}

void TClientDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  std::uint32_t row;
  std::memcpy(&row, bookmark.data(), 4);
  SetCursor(current_->FindRow(row));
}

int TClientDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) const {
  // Bookmarks of records that are gone sort first.
  bool va = BookmarkValid(a), vb = BookmarkValid(b);
  if (!va || !vb) return va == vb ? 0 : va ? 1 : -1;
  std::uint32_t ra, rb;
  std::memcpy(&ra, a.data(), 4);
  std::memcpy(&rb, b.data(), 4);
  const RowOrder& o = current_->Order();
  std::size_t oa = o.OrdinalOf(current_->FindRow(ra)), ob = o.OrdinalOf(current_->FindRow(rb));
  return oa < ob ? -1 : oa > ob ? 1 : 0;
}

// ---- editing ----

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
  for (int i = 0; i < FieldDefs().Count(); ++i) {
    if (FieldDefs()[i].DataType != ftAutoInc || RowAccess::IsNull(image, std::size_t(i))) continue;
    std::int64_t v = RowAccess::Load<std::int32_t>(image, store_->Layout()[std::size_t(i)]);
    autoIncNext_[std::size_t(i)] = std::max(autoIncNext_[std::size_t(i)], v + 1);
  }
}

void TClientDataSet::CheckUnique(const std::uint8_t* image, std::uint32_t self) const {
  for (const auto& ix : indexes_)
    if (ix->order.Unique() && ix->order.HasDuplicate(image, self)) KeyViolation();
}

void TClientDataSet::Renumber() {
  std::uint64_t seq = 0;
  const RowOrder& o = insertionOrder_.Order();
  for (RowOrder::Pos p = o.Begin(); !o.AtEnd(p); o.Next(p)) RowAccess::SetSeq(store_->Row(o.RowAt(p)), seq += kSeqGap);
}

void TClientDataSet::AssignSequence(std::uint32_t row, bool append) {
  const RowOrder& o = insertionOrder_.Order();
  if (append || curRow_ == kNoRow || o.Empty()) {
    std::uint64_t last = o.Empty() ? 0 : RowAccess::Seq(store_->Row(o.RowAt(o.Last())));
    if (last > UINT64_MAX - kSeqGap) {
      Renumber();
      last = RowAccess::Seq(store_->Row(o.RowAt(o.Last())));
    }
    RowAccess::SetSeq(store_->Row(row), last + kSeqGap);
    return;
  }
  // Before the current record in the order of insertion.
  for (int attempt = 0; attempt < 2; ++attempt) {
    RowOrder::Pos p = insertionOrder_.FindRow(curRow_);
    std::uint64_t next = RowAccess::Seq(currentRecord_);
    std::uint64_t prev = o.Prior(p) ? RowAccess::Seq(store_->Row(o.RowAt(p))) : 0;
    if (next - prev >= 2) {
      RowAccess::SetSeq(store_->Row(row), prev + (next - prev) / 2);
      return;
    }
    Renumber();
  }
}

void TClientDataSet::InsertIntoOrders(std::uint32_t row) {
  RowOrder::Pos p = insertionOrder_.InsertRow(row);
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

void TClientDataSet::Log(std::uint32_t row, std::uint32_t original, TUpdateStatus kind) {
  RowAccess::SetLogPos(store_->Row(row), std::uint32_t(log_.size()));
  log_.push_back(LogEntry{row, original, kind});
  ++liveChanges_;
}

void TClientDataSet::DropLogEntry(std::uint32_t row) {
  std::uint32_t at = RowAccess::LogPos(store_->Row(row));
  if (at == dbcore::kNoLogEntry) return;
  LogEntry& e = log_[at];
  if (e.original != kNoRow) store_->FreeRow(e.original);
  e.kind = usUnmodified;
  --liveChanges_;
  RowAccess::SetLogPos(store_->Row(row), dbcore::kNoLogEntry);
}

void TClientDataSet::InternalPost() {
  std::uint8_t* image = edit_.Data();
  // Numbers are assigned first, so that a required auto-increment field passes.
  if (State() == dsInsert) AssignAutoIncrements(image);
  CheckRequiredFields();
  if (State() == dsInsert) {
    CheckUnique(image, kNoRow);
    std::uint32_t row = store_->NewRow();
    store_->WriteRow(row, image);
    AssignSequence(row, Appending());
    NoteAutoIncrements(image);
    if (logChanges_) {
      RowAccess::SetStatus(store_->Row(row), usInserted);
      Log(row, kNoRow, usInserted);
    }
    InsertIntoOrders(row);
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
      Log(row, original, usModified);
    }
    store_->WriteRow(row, image);
    NoteAutoIncrements(image);
    for (RecordIndex* ix : moved) {
      RowOrder::Pos p = ix->InsertRow(row);
      if (ix == current_) pos_ = p;
    }
    SetCursor(pos_);
  }
  edit_.Clear();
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
    DropLogEntry(row);
    store_->FreeRow(row);
  } else if (status == usModified) {
    log_[RowAccess::LogPos(r)].kind = usDeleted;
    RowAccess::SetStatus(r, usDeleted);
  } else if (logChanges_) {
    RowAccess::SetStatus(r, usDeleted);
    Log(row, kNoRow, usDeleted);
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

// ---- change log ----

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
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    LogEntry& e = *it;
    if (e.kind == usUnmodified) continue;
    if (e.kind == usInserted) {
      store_->FreeRow(e.row);
      continue;
    }
    std::uint8_t* r = store_->Row(e.row);
    if (e.original != kNoRow) {
      store_->WriteRow(e.row, store_->Row(e.original));
      store_->FreeRow(e.original);
    }
    RowAccess::SetStatus(r, usUnmodified);
    RowAccess::SetLogPos(r, dbcore::kNoLogEntry);
  }
  log_.clear();
  liveChanges_ = 0;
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
  for (const LogEntry& e : log_) {
    if (e.kind == usUnmodified) continue;
    if (e.original != kNoRow) store_->FreeRow(e.original);
    if (e.kind == usDeleted) {
      store_->FreeRow(e.row);
      continue;
    }
    std::uint8_t* r = store_->Row(e.row);
    RowAccess::SetStatus(r, usUnmodified);
    RowAccess::SetLogPos(r, dbcore::kNoLogEntry);
  }
  std::vector<LogEntry>().swap(log_);
  liveChanges_ = 0;
}

void TClientDataSet::RevertRecord() {
  CheckActive();
  Cancel();
  if (!currentRecord_) return;
  std::uint32_t at = RowAccess::LogPos(currentRecord_);
  if (at == dbcore::kNoLogEntry) return;
  LogEntry e = log_[at];
  std::uint32_t row = curRow_;
  EraseFromOrders(row);
  if (e.kind == usInserted) {
    DropLogEntry(row);
    store_->FreeRow(row);
  } else {
    store_->WriteRow(row, store_->Row(e.original));
    DropLogEntry(row);
    RowAccess::SetStatus(store_->Row(row), usUnmodified);
    InsertIntoOrders(row);
  }
  ClearCursor();
  CursorFirst();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

std::vector<std::uint32_t> TClientDataSet::LiveLogEntries() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < log_.size(); ++i)
    if (log_[i].kind != usUnmodified) out.push_back(i);
  return out;
}

void TClientDataSet::MergeLogEntry(std::uint32_t at) {
  LogEntry& e = log_[at];
  if (e.kind == usUnmodified) return;
  if (e.original != kNoRow) store_->FreeRow(e.original);
  if (e.kind == usDeleted) {
    store_->FreeRow(e.row);
  } else {
    std::uint8_t* r = store_->Row(e.row);
    RowAccess::SetStatus(r, usUnmodified);
    RowAccess::SetLogPos(r, dbcore::kNoLogEntry);
  }
  e.kind = usUnmodified;
  --liveChanges_;
}

void TClientDataSet::RevertLogEntry(std::uint32_t at) {
  const LogEntry e = log_[at];
  if (e.kind == usUnmodified) return;
  if (e.kind != usDeleted) EraseFromOrders(e.row);
  if (e.kind == usInserted) {
    DropLogEntry(e.row);
    store_->FreeRow(e.row);
    return;
  }
  if (e.original != kNoRow) store_->WriteRow(e.row, store_->Row(e.original));
  DropLogEntry(e.row);
  RowAccess::SetStatus(store_->Row(e.row), usUnmodified);
  InsertIntoOrders(e.row);
}

// ---- packets and files ----

OleVariant TClientDataSet::Delta() const {
  CheckActive();
  std::string bytes = dbcore::PacketCodec::Write(*this, true);
  return VarArrayFromBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string TClientDataSet::SavePacket() const {
  CheckActive();
  if (State() == dsEdit || State() == dsInsert) DatabaseError("Dataset in edit or insert mode", this);
  return dbcore::PacketCodec::Write(*this, false);
}

OleVariant TClientDataSet::Data() const {
  if (!Active()) return OleVariant::Null();
  std::string bytes = SavePacket();
  return VarArrayFromBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void TClientDataSet::LoadFrom(dbcore::PacketSource& source) {
  Close();
  dbcore::PacketCodec::Read(*this, source);
  haveData_ = true;
  providerEOF_ = true;
  Open();
}

void TClientDataSet::LoadPacket(std::string_view bytes) {
  dbcore::MemorySource source(bytes);
  LoadFrom(source);
}

void TClientDataSet::SetData(const OleVariant& data) {
  if (data.IsNull() || data.IsEmpty()) {
    Close();
    return;
  }
  std::span<const std::uint8_t> bytes = VarArrayBytes(data);
  LoadPacket(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TClientDataSet::AppendData(const OleVariant& data, bool hitEOF) {
  if (!Active()) {
    SetData(data);
    providerEOF_ = hitEOF;
    return;
  }
  CheckBrowseMode();
  std::span<const std::uint8_t> bytes = VarArrayBytes(data);
  AppendRows(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  providerEOF_ = hitEOF;
  CursorResync();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

std::size_t TClientDataSet::AppendRows(std::string_view packet) {
  std::vector<std::uint32_t> rows = dbcore::PacketCodec::Append(*this, packet);
  for (std::uint32_t row : rows) {
    AssignSequence(row, true);
    NoteAutoIncrements(store_->Row(row));
    insertionOrder_.InsertRow(row);
  }
  // A packet that is small beside the records held joins each order row by
  // row; a large one has the orders built anew.
  if (rows.size() * 16 < insertionOrder_.Order().Size()) {
    for (auto& ix : indexes_)
      for (std::uint32_t row : rows) {
        if (ix->order.Unique() && ix->order.HasDuplicate(store_->Row(row), row)) KeyViolation();
        ix->order.InsertRow(row);
      }
    if (fieldListIndex_)
      for (std::uint32_t row : rows) fieldListIndex_->order.InsertRow(row);
  } else {
    std::vector<std::uint32_t> all = insertionOrder_.Order().ToVector();
    for (auto& ix : indexes_) {
      ix->order.Build(all);
      if (ix->order.Unique() && HasDuplicates(ix->order)) KeyViolation();
    }
    if (fieldListIndex_) fieldListIndex_->order.Build(all);
  }
  if (curRow_ != kNoRow) pos_ = current_->FindRow(curRow_);
  return rows.size();
}

void TClientDataSet::CheckCanSave(TDataPacketFormat format) const {
  if (format != dfBinary) DatabaseError("Only the binary data packet format is supported", this);
  CheckActive();
  if (State() == dsEdit || State() == dsInsert) DatabaseError("Dataset in edit or insert mode", this);
}

void TClientDataSet::SaveToStream(TStream& stream, TDataPacketFormat format) const {
  CheckCanSave(format);
  dbcore::StreamSink sink(stream);
  dbcore::PacketCodec::Write(*this, false, sink);
  sink.Flush();
}

void TClientDataSet::LoadFromStream(TStream& stream) {
  dbcore::StreamSource source(stream);
  LoadFrom(source);
}

void TClientDataSet::SaveToFile(const String& fileName, TDataPacketFormat format) const {
  CheckCanSave(format);
  SaveFileAtomically(fileName, [&](TStream& file) { SaveToStream(file, format); });
}

void TClientDataSet::LoadFromFile(const String& fileName) {
  TFileStream file(fileName, fmOpenRead);
  LoadFromStream(file);
}

// ---- keys and ranges ----

std::uint8_t* TClientDataSet::KeyBuffer() const { return const_cast<std::uint8_t*>(keys_[activeKey_].buffer.Data()); }

void TClientDataSet::BeginKeyEdit(KeyIndex which, bool clear) {
  CheckBrowseMode();
  if (currentFields_.empty()) DatabaseError("No index currently active", this);
  KeyBufferState& k = keys_[which];
  if (clear) {
    k.buffer.Clear();
    k.fieldCount = 0;
    k.exclusive = false;
    k.modified = false;
  }
  activeKey_ = which;
  SetState(dsSetKey);
  DataEvent(deDataSetChange);
}

void TClientDataSet::SetKey() { BeginKeyEdit(kiLookup, true); }
void TClientDataSet::EditKey() { BeginKeyEdit(kiLookup, false); }
void TClientDataSet::SetRangeStart() { BeginKeyEdit(kiRangeStart, true); }
void TClientDataSet::SetRangeEnd() { BeginKeyEdit(kiRangeEnd, true); }
void TClientDataSet::EditRangeStart() { BeginKeyEdit(kiRangeStart, false); }
void TClientDataSet::EditRangeEnd() { BeginKeyEdit(kiRangeEnd, false); }

bool TClientDataSet::KeyExclusive() const { return keys_[activeKey_].exclusive; }
void TClientDataSet::SetKeyExclusive(bool v) { ActiveKey().exclusive = v; }
int TClientDataSet::KeyFieldCount() const { return keys_[activeKey_].fieldCount; }
void TClientDataSet::SetKeyFieldCount(int n) { ActiveKey().fieldCount = n; }

std::size_t TClientDataSet::KeyCount(const KeyBufferState& k) const {
  std::size_t all = currentFields_.size();
  return k.fieldCount > 0 ? std::min(std::size_t(k.fieldCount), all) : all;
}

void TClientDataSet::FillKey(KeyIndex which, const std::vector<OleVariant>& values) {
  if (currentFields_.empty()) DatabaseError("No index currently active", this);
  KeyBufferState& k = keys_[which];
  k.buffer.Clear();
  k.exclusive = false;
  KeyIndex saved = activeKey_;
  activeKey_ = which;
  try {
    ActiveOverride guard(*this, k.buffer.Data(), dsSetKey);
    for (std::size_t i = 0; i < values.size(); ++i) IndexFields(int(i))->SetAsVariant(values[i]);
  } catch (...) {
    activeKey_ = saved;
    throw;
  }
  activeKey_ = saved;
  k.fieldCount = int(values.size());
  k.modified = true;
}

bool TClientDataSet::SeekKey(const KeyBufferState& k, bool nearest) {
  const RowOrder& o = current_->Order();
  std::size_t count = KeyCount(k);
  RowOrder::Pos p = current_->Seek(k.buffer.Data(), count, k.exclusive);
  for (; !o.AtEnd(p); o.Next(p)) {
    const std::uint8_t* row = store_->Row(o.RowAt(p));
    if (!nearest && current_->Key().Compare(row, k.buffer.Data(), count) != 0) return false;
    if (Visible(row)) {
      SetCursor(p);
      return true;
    }
  }
  return false;
}

bool TClientDataSet::GotoKey() {
  CheckBrowseMode();
  DoBeforeScroll();
  if (!SeekKey(keys_[kiLookup], false)) return false;
  SetCursorFlags(false, false);
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return true;
}

void TClientDataSet::GotoNearest() {
  CheckBrowseMode();
  DoBeforeScroll();
  bool found = SeekKey(keys_[kiLookup], true);
  if (!found) found = CursorLast();
  SetCursorFlags(false, !found);
  DataEvent(deDataSetChange);
  DoAfterScroll();
}

bool TClientDataSet::FindKey(const std::vector<OleVariant>& keyValues) {
  CheckBrowseMode();
  FillKey(kiLookup, keyValues);
  return GotoKey();
}

void TClientDataSet::FindNearest(const std::vector<OleVariant>& keyValues) {
  CheckBrowseMode();
  FillKey(kiLookup, keyValues);
  GotoNearest();
}

void TClientDataSet::ApplyRange() {
  CheckBrowseMode();
  const KeyBufferState& s = keys_[kiRangeStart];
  const KeyBufferState& e = keys_[kiRangeEnd];
  if (currentFields_.empty()) DatabaseError("No index currently active", this);
  range_.start.LoadFrom(s.buffer.Data());
  range_.end.LoadFrom(e.buffer.Data());
  range_.startCount = s.modified ? KeyCount(s) : 0;
  range_.endCount = e.modified ? KeyCount(e) : 0;
  range_.startExclusive = s.exclusive;
  range_.endExclusive = e.exclusive;
  range_.active = true;
  First();
}

void TClientDataSet::CancelRange() {
  CheckBrowseMode();
  if (!range_.active) return;
  range_.active = false;
  CursorResync();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

void TClientDataSet::SetRange(const std::vector<OleVariant>& startValues, const std::vector<OleVariant>& endValues) {
  CheckBrowseMode();
  FillKey(kiRangeStart, startValues);
  FillKey(kiRangeEnd, endValues);
  ApplyRange();
}

// ---- searching ----

bool TClientDataSet::FindMatch(const String& keyFields, const OleVariant& keyValues, TLocateOptions options,
                               std::uint32_t& found) {
  CheckBrowseMode();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  if (fields.empty()) return false;
  KeyBufferState& probe = keys_[kiProbe];
  probe.buffer.Clear();
  KeyIndex saved = activeKey_;
  activeKey_ = kiProbe;
  try {
    ActiveOverride guard(*this, probe.buffer.Data(), dsSetKey);
    OleVariant values = keyValues.IsByRef() ? keyValues.Deref() : keyValues;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      OleVariant v;
      if (values.IsArray()) v = values.GetElement(VarArrayLowBound(values, 1) + std::int32_t(i));
      else if (i == 0) v = values;
      else DatabaseError("Not enough key values for the key fields", this);
      if (fields[i]->Slot() < 0) DatabaseError(Fmt("Field '%s' cannot be searched", fields[i]->FieldName().c_str()), this);
      fields[i]->SetAsVariant(v);
    }
  } catch (...) {
    activeKey_ = saved;
    throw;
  }
  activeKey_ = saved;
  const bool ignoreCase = options.Contains(loCaseInsensitive);
  const bool partial = options.Contains(loPartialKey);
  const std::uint8_t* key = probe.buffer.Data();
  const RowOrder& o = current_->Order();
  RowOrder::Pos end = RangeEnd();
  for (RowOrder::Pos p = RangeBegin(); !o.AtEnd(p) && !(p == end); o.Next(p)) {
    std::uint32_t r = o.RowAt(p);
    const std::uint8_t* row = store_->Row(r);
    bool match = true;
    for (TField* f : fields) {
      if (dbcore::CompareSlot(*store_, std::size_t(f->Slot()), row, key, ignoreCase, partial) != 0) {
        match = false;
        break;
      }
    }
    if (match && Visible(row)) {
      found = r;
      return true;
    }
  }
  return false;
}

bool TClientDataSet::Locate(const String& keyFields, const OleVariant& keyValues, TLocateOptions options) {
  std::uint32_t row;
  if (!FindMatch(keyFields, keyValues, options, row)) return false;
  DoBeforeScroll();
  SetCursor(current_->FindRow(row));
  SetCursorFlags(false, false);
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return true;
}

OleVariant TClientDataSet::Lookup(const String& keyFields, const OleVariant& keyValues, const String& resultFields) {
  std::uint32_t row;
  if (!FindMatch(keyFields, keyValues, TLocateOptions{}, row)) return OleVariant::Null();
  ActiveOverride guard(*this, store_->Row(row), dsBrowse);
  return FieldValues(resultFields);
}

void TClientDataSet::FilterChanged() {
  filterExpr_.reset();
  if (!Active() || !Filtered() || Trim(Filter()).empty()) return;
  filterExpr_ = dbcore::CompileFilter(Filter(), *this, FilterOptions());
}
