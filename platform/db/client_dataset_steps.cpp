// Steps of TClientDataSet that descendants and the apply reply build on: the
// replacement of a master record's detail records by a fresh fetch, and the
// values a server gave the records it inserted.
#include "platform/db/client_dataset.h"
#include "platform/db/db_text.h"
#include "platform/db/row_values.h"

using dbcore::RowAccess;
using dbcore::RowOrder;

namespace {

[[noreturn]] void InvalidAssigned(const char* reason) {
  DatabaseError(String("Invalid values assigned by the server: ") + reason);
}

}  // namespace

void TClientDataSet::ReplaceLinkedRecords(const OleVariant& packet) {
  CheckActive();
  CheckBrowseMode();
  if (ChangeCount() > 0) DatabaseError("Must apply updates before refreshing data", this);
  if (packet.Type() != (varArray | varByte)) DatabaseError("Missing data provider or data packet", this);
  std::vector<std::uint32_t> held;
  const RowOrder& order = current_->Order();
  for (RowOrder::Pos p = RangeBegin(), end = RangeEnd(); !(p == end); order.Next(p)) held.push_back(order.RowAt(p));
  ClearCursor();
  for (std::uint32_t row : held) {
    EraseFromOrders(row);
    store_->FreeRow(row);
  }
  const std::span<const std::uint8_t> bytes = VarArrayBytes(packet);
  AppendRows(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  CursorResync();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

void TClientDataSet::TakeAssignedValues(const OleVariant& assigned, const std::vector<std::uint32_t>& changes) {
  if (assigned.IsEmpty() || assigned.IsNull()) return;
  if (VarArrayDimCount(assigned) != 1) InvalidAssigned("not an array");
  for (std::int32_t i = VarArrayLowBound(assigned, 1); i <= VarArrayHighBound(assigned, 1); ++i) {
    const OleVariant item = assigned.GetElement(i);
    if (VarArrayDimCount(item) != 1 || VarArrayHighBound(item, 1) - VarArrayLowBound(item, 1) != 2)
      InvalidAssigned("an element is not a change, a field and a value");
    const std::int32_t low = VarArrayLowBound(item, 1);
    const std::int32_t change = item.GetElement(low).AsInteger();
    if (change < 0 || std::size_t(change) >= changes.size()) InvalidAssigned("a change outside the delta");
    const dbcore::ChangeLog::Entry& entry = log_.At(changes[std::size_t(change)]);
    if (entry.kind != usInserted) InvalidAssigned("a change that is not an insert");
    const int field = FieldDefs().IndexOf(VarToStr(item.GetElement(low + 1)));
    if (field < 0) InvalidAssigned("a field the data set lacks");
    // The new value may move the record in every order over the field.
    EraseFromOrders(entry.row);
    dbcore::WriteValue(*store_, store_->Row(entry.row), std::size_t(field), FieldDefs()[field],
                       item.GetElement(low + 2));
    NoteAutoIncrements(store_->Row(entry.row));
    InsertIntoOrders(entry.row);
  }
  if (curRow_ != kNoRow) pos_ = current_->FindRow(curRow_);
}
