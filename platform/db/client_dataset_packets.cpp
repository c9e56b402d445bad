// TClientDataSet's data packets: Data, Delta, AppendData and the stream and
// file forms, all through the packet codec.
#include "platform/db/client_dataset.h"

#include "platform/db/client_dataset_internal.h"
#include "platform/rtl/files.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/streams.h"

using dbcore::HasDuplicates;
using dbcore::KeyViolation;

namespace {

// A packet of fewer records than one in this many of those held joins the
// orders row by row; a larger one has them built anew, which is then cheaper.
constexpr std::size_t kRebuildRatio = 16;

}  // namespace

OleVariant TClientDataSet::Delta() const {
  CheckActive();
  return dbcore::PacketCodec::WriteArray(*this, true);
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
  // The packet is read into a data set of its own first: one that does not
  // read (truncated, garbled), or whose fields this data set's persistent
  // fields cannot take, leaves this data set as it was.
  ObjectPtr<TClientDataSet> loaded(NewObject<TClientDataSet>(nullptr));
  dbcore::PacketCodec::Read(*loaded, source);
  CheckFieldsFit(loaded->FieldDefs());
  Close();
  TakeContent(*loaded);
  haveData_ = true;
  provider_.eof = true;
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
    provider_.eof = hitEOF;
    return;
  }
  CheckBrowseMode();
  std::span<const std::uint8_t> bytes = VarArrayBytes(data);
  AppendRows(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  provider_.eof = hitEOF;
  ShowAddedRecords();
}

void TClientDataSet::AddDataPacket(const OleVariant& data, bool hitEOF) {
  if (!Active()) {
    AppendData(data, hitEOF);
    return;
  }
  CheckBrowseMode();
  std::span<const std::uint8_t> bytes = VarArrayBytes(data);
  if (AppendRows(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), true) && !provider_.eof)
    provider_.rowsBesideRead = true;
  provider_.eof = provider_.eof || hitEOF;
  ShowAddedRecords();
}

void TClientDataSet::ShowAddedRecords() {
  CursorResync();
  SetCursorFlags(currentRecord_ == nullptr, currentRecord_ == nullptr);
  DataEvent(deDataSetChange);
}

std::size_t TClientDataSet::AppendRows(std::string_view packet, bool skipHeld) {
  ObjectPtr<TClientDataSet> incoming(NewObject<TClientDataSet>(nullptr));
  dbcore::MemorySource source(packet);
  dbcore::PacketCodec::Read(*incoming, source);
  std::vector<std::uint32_t> rows = dbcore::PacketCodec::AppendRows(*incoming, FieldDefs(), *store_);
  const std::size_t received = rows.size();
  // The primary index's key names a record.
  const dbcore::RecordIndex* primary = nullptr;
  for (const auto& ix : indexes_)
    if (skipHeld && !primary && ix->def.Options.Contains(ixPrimary)) primary = &ix->order;
  if (primary)
    std::erase_if(rows, [&](std::uint32_t row) {
      if (!primary->HasDuplicate(store_->Row(row), row)) return false;
      store_->FreeRow(row);
      return true;
    });
  // A packet that a unique index refuses leaves none of its records behind.
  ScopeGuard undo([&] {
    for (std::uint32_t row : rows) {
      insertionOrder_.EraseRow(row);
      for (auto& ix : indexes_) ix->order.EraseRow(row);
      if (fieldListIndex_) fieldListIndex_->order.EraseRow(row);
      store_->FreeRow(row);
    }
  });
  for (std::uint32_t row : rows) {
    AssignSequence(row, true);
    NoteAutoIncrements(store_->Row(row));
    insertionOrder_.InsertRow(row);
  }
  if (rows.size() * kRebuildRatio < insertionOrder_.Order().Size()) {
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
  undo.Dismiss();
  if (curRow_ != kNoRow) pos_ = current_->FindRow(curRow_);
  return received;
}

void TClientDataSet::TakeContent(TClientDataSet& loaded) {
  FieldDefs().Clear();
  for (int i = 0; i < loaded.FieldDefs().Count(); ++i) FieldDefs().AddFieldDef() = loaded.FieldDefs()[i];
  indexDefs_.Clear();
  for (int i = 0; i < loaded.indexDefs_.Count(); ++i) indexDefs_.AddIndexDef() = loaded.indexDefs_[i];
  BuildStore();
  // The orders refer to the store object, which moves whole.
  store_ = std::move(loaded.store_);
  insertionOrder_ = std::move(loaded.insertionOrder_);
  log_ = std::move(loaded.log_);
  autoIncNext_ = std::move(loaded.autoIncNext_);
  presorted_ = std::move(loaded.presorted_);
}

std::vector<std::uint32_t> TClientDataSet::PacketRows() const { return VisibleRowsInInsertionOrder(); }

dbcore::RecordStore& TClientDataSet::ResetStructure(const std::vector<TFieldDef>& fields,
                                                    const std::vector<TIndexDef>& indexes) {
  FieldDefs().Clear();
  for (const TFieldDef& d : fields) FieldDefs().AddFieldDef() = d;
  indexDefs_.Clear();
  for (const TIndexDef& d : indexes) indexDefs_.AddIndexDef() = d;
  BuildStore();
  return *store_;
}

void TClientDataSet::RowsLoaded(const std::vector<dbcore::ChangeLog::Entry>& log,
                                std::vector<std::uint32_t> insertionOrder,
                                std::vector<dbcore::LoadedOrder> indexOrders) {
  for (const dbcore::ChangeLog::Entry& e : log) log_.Add(*store_, e.row, e.original, e.kind);
  for (int i = 0; i < FieldDefs().Count(); ++i)
    if (FieldDefs()[i].DataType == ftAutoInc) {
      for (std::uint32_t row : insertionOrder) NoteAutoIncrements(store_->Row(row));
      break;
    }
  insertionOrder_.Order().Assign(insertionOrder);
  presorted_ = std::move(indexOrders);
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
