// TClientDataSet's searching by field values (Locate, Lookup) and its
// filter expression.
#include "platform/db/client_dataset.h"

#include <algorithm>

#include "platform/db/db_text.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

using dbcore::RowOrder;
using dbtext::Fmt;

namespace {

using dbcore::SlotKind;

// A search through an index other than the current order gives up once its
// candidates outnumber one in this many records, and reads the current order
// instead: finding each candidate's place in it would cost more.
constexpr std::size_t kNarrowRatio = 16;

// Whether Locate's partial option compares a value of this kind as a prefix.
bool ComparesPartially(SlotKind kind) {
  return kind == SlotKind::Text || kind == SlotKind::Bytes || kind == SlotKind::Blob || kind == SlotKind::Variant;
}

}  // namespace

TClientDataSet::Narrowing TClientDataSet::NarrowingFor(const std::vector<TField*>& fields, bool ignoreCase,
                                                       bool partial) const {
  Narrowing best;
  auto consider = [&](const dbcore::RecordIndex& ix) {
    const std::vector<dbcore::KeyField>& keys = ix.Key().Fields();
    if (keys.size() < fields.size()) return;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (std::none_of(fields.begin(), fields.end(),
                       [&](const TField* f) { return std::uint32_t(f->Slot()) == keys[i].field; }))
        return;
    // The leading fields narrow the search as far as the index's order
    // keeps every record the options accept together.
    Narrowing n{&ix, 0, false};
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const SlotKind kind = store_->Layout()[keys[i].field].kind;
      if (ignoreCase && kind == SlotKind::Text && !keys[i].caseInsensitive) break;
      if (partial && ComparesPartially(kind)) {
        // A prefix narrows a text in either case, but bytes only where
        // neither side ignores letter case: their order never does.
        if (kind == SlotKind::Text || (kind == SlotKind::Bytes && !ignoreCase && !keys[i].caseInsensitive)) {
          n.count = i + 1;
          n.partialLast = true;
        }
        break;
      }
      n.count = i + 1;
    }
    if (n.count > best.count) best = n;
  };
  // The current order first: of equal ones it needs no second look-up.
  consider(*current_);
  for (const auto& ix : indexes_) consider(ix->order);
  if (fieldListIndex_) consider(fieldListIndex_->order);
  return best;
}

bool TClientDataSet::FindMatch(const String& keyFields, const OleVariant& keyValues, TLocateOptions options,
                               std::uint32_t& found, dbcore::RowOrder::Pos& at) {
  CheckBrowseMode();
  FetchRestForSearch();
  std::vector<TField*> fields;
  GetFieldList(fields, keyFields);
  if (fields.empty()) return false;
  KeyBufferState& probe = keys_[kiProbe];
  probe.buffer.Clear();
  {
    ValueRestorer<KeyIndex> active(activeKey_, kiProbe);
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
  }
  const bool ignoreCase = options.Contains(loCaseInsensitive);
  const bool partial = options.Contains(loPartialKey);
  const std::uint8_t* key = probe.buffer.Data();
  auto matches = [&](const std::uint8_t* row) {
    for (TField* f : fields)
      if (dbcore::CompareSlot(*store_, std::size_t(f->Slot()), row, key, ignoreCase, partial) != 0) return false;
    return Visible(row);
  };
  const RowOrder& o = current_->Order();

  const Narrowing n = NarrowingFor(fields, ignoreCase, partial);
  if (n.index) {
    const RowOrder& io = n.index->Order();
    const bool inCurrentOrder = n.index == current_;
    const std::size_t most = o.Size() / kNarrowRatio;
    std::size_t candidates = 0;
    // Of the candidates, the first of the current order is the one found.
    bool any = false;
    std::size_t first = 0;
    RowOrder::Pos p = n.index->Seek(key, n.count, false, n.partialLast);
    for (; !io.AtEnd(p); io.Next(p)) {
      const std::uint32_t r = io.RowAt(p);
      const std::uint8_t* row = store_->Row(r);
      if (n.index->Key().Compare(row, key, n.count, n.partialLast) != 0) break;
      if (!inCurrentOrder && ++candidates > most) break;
      if (!matches(row)) continue;
      if (inCurrentOrder) {
        found = r;
        at = p;
        return true;
      }
      const RowOrder::Pos q = current_->FindRow(r);
      if (!any || o.OrdinalOf(q) < first) {
        any = true;
        first = o.OrdinalOf(q);
        found = r;
        at = q;
      }
    }
    if (inCurrentOrder || candidates <= most) return any;
  }

  const RowOrder::Pos end = RangeEnd();
  for (RowOrder::Pos p = RangeBegin(); !o.AtEnd(p) && !(p == end); o.Next(p)) {
    const std::uint32_t r = o.RowAt(p);
    if (matches(store_->Row(r))) {
      found = r;
      at = p;
      return true;
    }
  }
  return false;
}

bool TClientDataSet::Locate(const String& keyFields, const OleVariant& keyValues, TLocateOptions options) {
  std::uint32_t row;
  RowOrder::Pos at;
  if (!FindMatch(keyFields, keyValues, options, row, at)) return false;
  DoBeforeScroll();
  SetCursor(at);
  SetCursorFlags(false, false);
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return true;
}

OleVariant TClientDataSet::Lookup(const String& keyFields, const OleVariant& keyValues, const String& resultFields) {
  std::uint32_t row;
  RowOrder::Pos at;
  if (!FindMatch(keyFields, keyValues, TLocateOptions{}, row, at)) return OleVariant::Null();
  ActiveOverride guard(*this, store_->Row(row), dsBrowse);
  return FieldValues(resultFields);
}

// Runs on an active data set, and while one opens (with its fields bound,
// before it is active), so that a filter set before the open holds.
void TClientDataSet::FilterChanged() {
  filterExpr_.reset();
  if (!Filtered() || Trim(Filter()).empty()) return;
  filterExpr_ = dbcore::CompileFilter(Filter(), *this, FilterOptions());
}
