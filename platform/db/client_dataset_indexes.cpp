// TClientDataSet's local indexes: their keys, building them, and choosing the
// current order (IndexName, IndexFieldNames).
#include "platform/db/client_dataset.h"

#include <algorithm>

#include "platform/db/client_dataset_internal.h"
#include "platform/db/db_text.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

using dbcore::HasDuplicates;
using dbcore::KeyViolation;
using dbcore::LoadedOrder;
using dbcore::RecordIndex;
using dbcore::RowOrder;
using dbtext::Fmt;

namespace {

// The name IndexName takes for the order of insertion.
const char* const kDefaultOrderName = "DEFAULT_ORDER";

bool NameListed(const std::vector<String>& names, const String& name) {
  return std::any_of(names.begin(), names.end(), [&](const String& n) { return SameText(n, name); });
}

bool SameKey(const dbcore::KeySpec& a, const dbcore::KeySpec& b) {
  const auto& x = a.Fields();
  const auto& y = b.Fields();
  return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const dbcore::KeyField& p, const dbcore::KeyField& q) {
    return p.field == q.field && p.descending == q.descending && p.caseInsensitive == q.caseInsensitive;
  });
}

}  // namespace

namespace dbcore {

void KeyViolation() { throw EDBClient("Key violation.", kKeyViolationCode); }

bool HasDuplicates(const RecordIndex& ix) {
  const RowOrder& o = ix.Order();
  const RecordStore& store = *ix.Key().Store();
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

}  // namespace dbcore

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
    const bool duplicates =
        known == LoadedOrder::Unknown ? HasDuplicates(ix->order) : known == LoadedOrder::SortedWithDuplicates;
    if (ix->order.Unique() && duplicates) KeyViolation();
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
  ClearSteps();
  currentFields_.clear();
  current_ = &insertionOrder_;
  fieldListIndex_.reset();
  if (!indexFieldNames_.empty()) {
    TIndexDef def;
    def.Fields = indexFieldNames_;
    dbcore::KeySpec key = KeyFor(def);
    // An index on the same key in the same directions is that order already
    // (both break ties by insertion): a second copy kept on every post would
    // cost time and memory for nothing.
    for (auto& ix : indexes_)
      if (SameKey(ix->order.Key(), key)) current_ = &ix->order;
    if (current_ == &insertionOrder_) {
      fieldListIndex_ = std::make_unique<Index>();
      fieldListIndex_->def = def;
      fieldListIndex_->order = RecordIndex(std::move(key));
      fieldListIndex_->order.Build(VisibleRowsInInsertionOrder());
      current_ = &fieldListIndex_->order;
    }
    GetFieldList(currentFields_, indexFieldNames_);
  } else if (!indexName_.empty() && !SameText(indexName_, kDefaultOrderName)) {
    Index* ix = FindIndex(indexName_);
    if (!ix) DatabaseError(Fmt("Index '%s' not found", indexName_.c_str()), this);
    current_ = &ix->order;
    GetFieldList(currentFields_, ix->def.Fields);
  }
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
  // An index that cannot be built leaves no definition behind.
  ScopeGuard dropDefinition([&] { indexDefs_.Delete(indexDefs_.IndexOf(name)); });
  CheckBrowseMode();
  auto ix = std::make_unique<Index>();
  ix->def = def;
  ix->order = RecordIndex(KeyFor(def), options.Contains(ixUnique) || options.Contains(ixPrimary));
  ix->order.Build(VisibleRowsInInsertionOrder());
  if (ix->order.Unique() && HasDuplicates(ix->order)) KeyViolation();
  indexes_.push_back(std::move(ix));
  dropDefinition.Dismiss();
}

void TClientDataSet::DeleteIndex(const String& name) {
  int i = indexDefs_.IndexOf(name);
  if (i < 0) DatabaseError(Fmt("Index '%s' not found", name.c_str()), this);
  if (Active()) CheckBrowseMode();
  bool wasCurrent = SameText(indexName_, name);
  if (wasCurrent) {
    indexName_.clear();
    if (Active()) {
      ClearSteps();
      current_ = &insertionOrder_;
      currentFields_.clear();
      range_.active = false;
    }
  }
  // The field list of IndexFieldNames may be using the index as its order.
  const Index* gone = FindIndex(name);
  const bool fieldListOnIt = Active() && gone && current_ == &gone->order && !wasCurrent;
  indexDefs_.Delete(i);
  indexes_.erase(std::remove_if(indexes_.begin(), indexes_.end(),
                                [&](const std::unique_ptr<Index>& ix) { return SameText(ix->def.Name, name); }),
                 indexes_.end());
  if (fieldListOnIt) SelectCurrentOrder();
  if ((wasCurrent || fieldListOnIt) && Active()) {
    CursorResync();
    DataEvent(deDataSetChange);
  }
}

// The index definitions are the local indexes themselves: AddIndex and
// DeleteIndex keep them, and a packet brings its own.
void TClientDataSet::UpdateIndexDefs() {}

TField* TClientDataSet::IndexFields(int i) const {
  if (i < 0 || i >= IndexFieldCount()) DatabaseError("Index field number out of range", this);
  return currentFields_[std::size_t(i)];
}
