// TClientDataSet's searching by field values (Locate, Lookup) and its
// filter expression.
#include "platform/db/client_dataset.h"

#include "platform/db/db_text.h"
#include "platform/db/filter_expr.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/text.h"

using dbcore::RowOrder;
using dbtext::Fmt;

bool TClientDataSet::FindMatch(const String& keyFields, const OleVariant& keyValues, TLocateOptions options,
                               std::uint32_t& found) {
  CheckBrowseMode();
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
