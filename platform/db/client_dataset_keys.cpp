// TClientDataSet's key search and ranges over the current index: the key
// buffers, GotoKey and FindKey, SetRange and ApplyRange.
#include "platform/db/client_dataset.h"

#include <algorithm>

#include "platform/rtl/scope_guard.h"

using dbcore::RowOrder;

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
  {
    ValueRestorer<KeyIndex> active(activeKey_, which);
    ActiveOverride guard(*this, k.buffer.Data(), dsSetKey);
    for (std::size_t i = 0; i < values.size(); ++i) IndexFields(int(i))->SetAsVariant(values[i]);
  }
  k.fieldCount = int(values.size());
  k.modified = true;
}

bool TClientDataSet::SeekKey(const KeyBufferState& k, bool nearest) {
  const RowOrder& o = current_->Order();
  std::size_t count = KeyCount(k);
  RowOrder::Pos p = current_->Seek(k.buffer.Data(), count, k.exclusive);
  for (; !o.AtEnd(p); o.Next(p)) {
    const std::uint8_t* row = store_->Row(o.RowAt(p));
    if (!nearest && !current_->Matches(row, k.buffer.Data(), count)) return false;
    if (Visible(row)) {
      SetCursor(p);
      return true;
    }
  }
  return false;
}

bool TClientDataSet::GotoKey() {
  CheckBrowseMode();
  FetchRestForSearch();
  DoBeforeScroll();
  if (!SeekKey(keys_[kiLookup], false)) return false;
  SetCursorFlags(false, false);
  DataEvent(deDataSetChange);
  DoAfterScroll();
  return true;
}

void TClientDataSet::GotoNearest() {
  CheckBrowseMode();
  FetchRestForSearch();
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
