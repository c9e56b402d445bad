// TClientDataSet's cursor: moving over the current order within the range,
// the master/detail link and the filter; record numbers and bookmarks.
#include "platform/db/client_dataset.h"

#include <cstring>

#include "platform/db/filter_expr.h"

using dbcore::RowAccess;
using dbcore::RowOrder;

void TClientDataSet::ClearCursor() {
  ClearSteps();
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
  FetchRestOnDemand();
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
