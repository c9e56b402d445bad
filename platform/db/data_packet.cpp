#include "platform/db/data_packet.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "platform/db/packet_rows.h"
#include "platform/db/record_index.h"
#include "platform/db/variant_codec.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/text.h"

namespace dbcore {

namespace {

constexpr char kMagic[4] = {'Q', 'D', 'P', 'K'};
constexpr char kEndMarker[4] = {'Q', 'E', 'N', 'D'};
constexpr std::uint16_t kDeltaFlag = 1;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kMaxFields = 4096;
constexpr std::uint32_t kMaxIndexes = 1024;
constexpr std::uint32_t kMaxNameBytes = 1024;
constexpr std::size_t kSinkBuffer = 1 << 16;

enum FieldFlags : std::uint8_t { kRequired = 1, kReadOnly = 2, kHidden = 4 };

// A change log entry as the packet holds it.
struct PacketLogEntry {
  std::uint8_t kind;
  std::uint32_t row, original;
};

[[noreturn]] void Fail(const char* what) { ByteReader::Fail(what); }

std::uint8_t IndexOptionBits(TIndexOptions o) {
  std::uint8_t b = 0;
  for (int i = ixPrimary; i <= ixNonMaintained; ++i)
    if (o.Contains(TIndexOption(i))) b |= std::uint8_t(1u << i);
  return b;
}

TIndexOptions IndexOptionsFromBits(std::uint8_t b) {
  TIndexOptions o;
  for (int i = ixPrimary; i <= ixNonMaintained; ++i)
    if (b & (1u << i)) o.Include(TIndexOption(i));
  return o;
}

// The attributes of a field definition that a packet carries.
std::uint8_t FieldFlagsOf(const TFieldDef& d) {
  return std::uint8_t((d.Required() ? kRequired : 0) | (d.Attributes.Contains(faReadonly) ? kReadOnly : 0) |
                      (d.Attributes.Contains(faHiddenCol) ? kHidden : 0));
}

void SetFieldFlags(TFieldDef& d, std::uint8_t f) {
  d.SetRequired(f & kRequired);
  if (f & kReadOnly) d.Attributes.Include(faReadonly);
  if (f & kHidden) d.Attributes.Include(faHiddenCol);
}

// The bytes of one log entry: its kind, its row and its original's row.
constexpr std::uint64_t kLogEntryBytes = 1 + 4 + 4;

template <class T>
void PutValue(PacketSink& sink, T v) {
  sink.Put(&v, sizeof v);
}

template <class T>
T GetValue(PacketSource& source) {
  T v;
  source.Get(&v, sizeof v);
  return v;
}

// The structure section: field and index definitions.
std::string StructureBytes(const PacketTable& table) {
  std::string out;
  ByteWriter w(out);
  const TFieldDefs& defs = table.PacketFieldDefs();
  w.Put<std::uint32_t>(std::uint32_t(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& d = defs[i];
    w.PutString(d.Name);
    w.Put<std::uint8_t>(d.DataType);
    w.Put<std::int32_t>(d.Size);
    w.Put<std::uint8_t>(FieldFlagsOf(d));
  }
  const TIndexDefs& ix = table.PacketIndexDefs();
  w.Put<std::uint32_t>(std::uint32_t(ix.Count()));
  for (int i = 0; i < ix.Count(); ++i) {
    const TIndexDef& d = ix[i];
    w.PutString(d.Name);
    w.PutString(d.Fields);
    w.PutString(d.DescFields);
    w.PutString(d.CaseInsFields);
    w.Put<std::uint8_t>(IndexOptionBits(d.Options));
    w.Put<std::int32_t>(d.GroupingLevel);
  }
  return out;
}

String ReadName(ByteReader& r) {
  std::string_view s = r.GetString();
  if (s.size() > kMaxNameBytes) Fail("name too long");
  return String(s);
}

struct Structure {
  std::uint16_t version = 0;
  std::vector<TFieldDef> fields;
  std::vector<TIndexDef> indexes;
  std::uint32_t rowSize = 0;  // version 1 only: the width of its row images
};

Structure ParseStructure(ByteReader& r, std::uint16_t version) {
  Structure h;
  h.version = version;
  std::uint32_t n = r.Get<std::uint32_t>();
  if (n == 0 || n > kMaxFields) Fail("bad field count");
  for (std::uint32_t i = 0; i < n; ++i) {
    TFieldDef d;
    d.Name = ReadName(r);
    d.DataType = TFieldType(r.Get<std::uint8_t>());
    d.Size = r.Get<std::int32_t>();
    std::uint8_t f = r.Get<std::uint8_t>();
    if (f & ~(kRequired | kReadOnly | kHidden)) Fail("unknown field flags");
    SlotKind kind;
    std::uint32_t capacity;
    if (d.Name.empty() || d.Size < 0 || d.Size > 65535 || !SlotFor(d.DataType, std::uint32_t(d.Size), kind, capacity))
      Fail("bad field definition");
    for (const TFieldDef& other : h.fields)
      if (SameText(other.Name, d.Name)) Fail("duplicate field name");
    SetFieldFlags(d, f);
    d.FieldNo = int(i + 1);
    h.fields.push_back(std::move(d));
  }
  n = r.Get<std::uint32_t>();
  if (n > kMaxIndexes) Fail("bad index count");
  for (std::uint32_t i = 0; i < n; ++i) {
    TIndexDef d;
    d.Name = ReadName(r);
    d.Fields = ReadName(r);
    d.DescFields = ReadName(r);
    d.CaseInsFields = ReadName(r);
    d.Options = IndexOptionsFromBits(r.Get<std::uint8_t>());
    d.GroupingLevel = r.Get<std::int32_t>();
    if (d.Name.empty() || d.Fields.empty()) Fail("bad index definition");
    for (const TIndexDef& other : h.indexes)
      if (SameText(other.Name, d.Name)) Fail("duplicate index name");
    h.indexes.push_back(std::move(d));
  }
  if (version == 1) h.rowSize = r.Get<std::uint32_t>();
  if (!r.AtEnd()) Fail("bad structure section");
  return h;
}

// The checks of the numbers a version 1 row holds, once it is a row of the store.
class RowChecker {
 public:
  explicit RowChecker(const RecordLayout& layout) : layout_(layout) {
    for (std::size_t i = 0; i < layout.Count(); ++i) {
      SlotKind k = layout[i].kind;
      if (k == SlotKind::Bool || k == SlotKind::Time) checked_.push_back(i);
    }
  }
  void Check(const std::uint8_t* row) const {
    for (std::size_t i : checked_) {
      if (RowAccess::IsNull(row, i)) continue;
      const Slot& s = layout_[i];
      if (s.kind == SlotKind::Bool) {
        if (row[s.offset] > 1) Fail("bad Boolean value");
      } else {
        std::int32_t ms = RowAccess::Load<std::int32_t>(row, s);
        if (ms < 0 || ms >= 86400000) Fail("bad time value");
      }
    }
  }

 private:
  const RecordLayout& layout_;
  std::vector<std::size_t> checked_;
};

// An order check for each index that is a key on one 32-bit integer field,
// so that loading can confirm in its single pass over the rows that they
// come in that order already.
std::vector<std::unique_ptr<IntKeyOrderCheck>> IndexOrderChecks(const Structure& h, const RecordLayout& layout) {
  std::vector<std::unique_ptr<IntKeyOrderCheck>> checks;
  for (const TIndexDef& d : h.indexes) {
    std::unique_ptr<IntKeyOrderCheck> check;
    String name = Trim(d.Fields);
    auto field = std::find_if(h.fields.begin(), h.fields.end(), [&](const TFieldDef& f) { return SameText(f.Name, name); });
    if (name.find(';') == String::npos && field != h.fields.end()) {
      std::size_t slot = std::size_t(field - h.fields.begin());
      bool descending = d.Options.Contains(ixDescending) || SameText(Trim(d.DescFields), name);
      if (layout[slot].kind == SlotKind::Int32 && !d.Options.Contains(ixCaseInsensitive) &&
          (d.DescFields.empty() || descending))
        check = std::make_unique<IntKeyOrderCheck>(layout[slot], slot, descending);
    }
    checks.push_back(std::move(check));
  }
  return checks;
}

void WriteHeader(PacketSink& sink, const PacketTable& table, bool delta) {
  sink.Put(kMagic, 4);
  PutValue<std::uint16_t>(sink, PacketCodec::kVersion);
  PutValue<std::uint16_t>(sink, delta ? kDeltaFlag : 0);
  std::string structure = StructureBytes(table);
  PutValue<std::uint32_t>(sink, std::uint32_t(structure.size()));
  sink.Put(structure.data(), structure.size());
}

}  // namespace

StreamSink::~StreamSink() {
  try {
    Flush();
  } catch (const Exception&) {
    // Callers that care flush themselves and see the error.
  }
}

void StreamSink::Put(const void* data, std::size_t size) {
  if (buffer_.size() + size <= kSinkBuffer) {
    buffer_.append(static_cast<const char*>(data), size);
    return;
  }
  Flush();
  if (size >= kSinkBuffer) stream_.WriteBuffer(data, std::int64_t(size));
  else buffer_.append(static_cast<const char*>(data), size);
}

void StreamSink::Flush() {
  if (buffer_.empty()) return;
  stream_.WriteBuffer(buffer_.data(), std::int64_t(buffer_.size()));
  buffer_.clear();
}

void MemorySource::Get(void* data, std::size_t size) {
  if (size > bytes_.size() - pos_) Fail("unexpected end of data");
  std::memcpy(data, bytes_.data() + pos_, size);
  pos_ += size;
}

StreamSource::StreamSource(TStream& stream)
    : stream_(stream), remaining_(std::uint64_t(std::max<std::int64_t>(stream.Size() - stream.Position(), 0))) {}

void StreamSource::Get(void* data, std::size_t size) {
  if (size > remaining_) Fail("unexpected end of data");
  stream_.ReadBuffer(data, std::int64_t(size));
  remaining_ -= size;
}

void PacketCodec::Write(const PacketTable& table, bool deltaOnly, PacketSink& sink) {
  const RecordStore& store = table.PacketStore();
  const ChangeLog& log = table.PacketLog();
  WriteHeader(sink, table, deltaOnly);

  // The rows in the packet's order, and the changes naming them by their
  // number there: every row but the free ones, or in a delta the rows of
  // the log only.
  std::vector<std::uint32_t> rows;
  std::vector<PacketLogEntry> changes;
  changes.reserve(log.Count());
  if (deltaOnly) {
    for (const auto& e : log.Entries()) {
      if (e.kind == usUnmodified) continue;
      std::uint32_t n = std::uint32_t(rows.size());
      rows.push_back(e.row);
      if (e.original != ChangeLog::kNoRow) rows.push_back(e.original);
      changes.push_back(PacketLogEntry{std::uint8_t(e.kind), n, e.original == ChangeLog::kNoRow ? kNone : n + 1});
    }
  } else {
    std::vector<std::uint32_t> number(store.Allocated(), kNone);
    rows.reserve(store.LiveRows());
    for (std::uint32_t id = 0; id < store.Allocated(); ++id)
      if (!(RowAccess::Status(store.Row(id)) & kFreeFlag)) {
        number[id] = std::uint32_t(rows.size());
        rows.push_back(id);
      }
    for (const auto& e : log.Entries())
      if (e.kind != usUnmodified)
        changes.push_back(PacketLogEntry{std::uint8_t(e.kind), number[e.row],
                                         e.original == ChangeLog::kNoRow ? kNone : number[e.original]});
  }

  PutValue<std::uint32_t>(sink, std::uint32_t(rows.size()));
  CompactRowWriter writer(store, sink);
  for (std::uint32_t row : rows) writer.Write(store.Row(row));
  writer.Flush();
  PutValue<std::uint32_t>(sink, std::uint32_t(changes.size()));
  // The entries go to the sink in one piece, not three calls each.
  std::string entries(changes.size() * kLogEntryBytes, '\0');
  char* at = entries.data();
  for (const PacketLogEntry& e : changes) {
    *at++ = char(e.kind);
    std::memcpy(at, &e.row, 4);
    std::memcpy(at + 4, &e.original, 4);
    at += 8;
  }
  if (!entries.empty()) sink.Put(entries.data(), entries.size());
  sink.Put(kEndMarker, 4);
}

namespace {

// Room for the rows of a packet: at their images' width, and for a whole
// table the bytes its heap holds besides (its texts held by reference,
// blobs), which the packet carries in its rows. Packets mostly stay under it
// (the pages of room not written are never touched). A delta holds the rows
// of its changes and their originals only.
std::size_t PacketRoom(const PacketTable& table, bool deltaOnly) {
  const RecordStore& store = table.PacketStore();
  if (deltaOnly) return 256 + 2 * table.PacketLog().Count() * store.Layout().RowSize();
  return 256 + store.LiveRows() * store.Layout().RowSize() + store.Heap().MemoryBytes();
}

class ArraySink : public PacketSink {
 public:
  explicit ArraySink(VarByteArrayWriter& out) : out_(out) {}
  void Put(const void* data, std::size_t size) override { out_.Append(data, size); }

 private:
  VarByteArrayWriter& out_;
};

}  // namespace

std::string PacketCodec::Write(const PacketTable& table, bool deltaOnly) {
  std::string out;
  out.reserve(PacketRoom(table, deltaOnly));
  StringSink sink(out);
  Write(table, deltaOnly, sink);
  return out;
}

OleVariant PacketCodec::WriteArray(const PacketTable& table, bool deltaOnly) {
  VarByteArrayWriter out(PacketRoom(table, deltaOnly));
  ArraySink sink(out);
  Write(table, deltaOnly, sink);
  return out.Finish();
}

namespace {

// The first room of a streamed packet whose rows are not counted before:
// pages of it never written are never touched, and growing copies.
constexpr std::size_t kStreamRoom = std::size_t(128) << 20;

}  // namespace

struct PacketRowStream::Writer {
  Writer(const PacketTable& table, std::size_t room) : out(room), sink(out), rows(table.PacketStore(), sink) {}
  VarByteArrayWriter out;
  ArraySink sink;
  std::size_t countAt = 0;
  std::uint32_t count = 0;
  CompactRowWriter rows;
};

PacketRowStream::PacketRowStream(const PacketTable& table, std::int64_t expectedRows) {
  const std::size_t rowBytes = table.PacketStore().Layout().RowSize();
  const std::size_t room =
      expectedRows < 0 ? kStreamRoom
                       : 256 + std::min(std::size_t(expectedRows), kStreamRoom / rowBytes) * rowBytes;
  writer_ = std::make_unique<Writer>(table, room);
  WriteHeader(writer_->sink, table, false);
  writer_->countAt = writer_->out.Size();
  PutValue<std::uint32_t>(writer_->sink, 0);
}

PacketRowStream::~PacketRowStream() = default;

void PacketRowStream::Add(const std::uint8_t* row) {
  writer_->rows.Write(row);
  ++writer_->count;
}

OleVariant PacketRowStream::Finish() {
  Writer& w = *writer_;
  w.rows.Flush();
  w.out.Overwrite(w.countAt, &w.count, sizeof w.count);
  PutValue<std::uint32_t>(w.sink, 0);  // no changes
  w.sink.Put(kEndMarker, 4);
  return w.out.Finish();
}

namespace {

// The header and the structure section.
Structure ReadStructure(PacketSource& source) {
  char magic[4];
  source.Get(magic, 4);
  if (std::memcmp(magic, kMagic, 4) != 0) Fail("not a data packet");
  std::uint16_t version = GetValue<std::uint16_t>(source);
  if (version == 0 || version > PacketCodec::kVersion) Fail("unsupported version");
  std::uint16_t flags = GetValue<std::uint16_t>(source);
  if (flags & ~kDeltaFlag) Fail("unknown flags");
  std::uint32_t structureSize = GetValue<std::uint32_t>(source);
  if (structureSize > source.Remaining()) Fail("unexpected end of data");
  std::string structureBytes(structureSize, '\0');
  source.Get(structureBytes.data(), structureSize);
  ByteReader sr(structureBytes);
  return ParseStructure(sr, version);
}

// Version 1 images hold four more header bytes than a row of the store (the
// writer's change-log position, which readers ignore) between the status and
// the sequence number, and every text or byte slot holds a 16-bit length.
constexpr std::uint32_t kV1LogBytes = 4;

// Where each slot lies in a version 1 image of a store's rows, and the width
// of the image.
struct V1Layout {
  std::vector<std::uint32_t> offsets;
  std::uint32_t width = 0;
  explicit V1Layout(const RecordLayout& layout) {
    width = layout.DataOffset() + kV1LogBytes;
    for (std::size_t i = 0; i < layout.Count(); ++i) {
      offsets.push_back(width);
      const Slot& s = layout[i];
      width += s.kind == SlotKind::Text || s.kind == SlotKind::Bytes ? 2 + s.capacity : SlotWidth(s);
    }
  }
};

// Version 1: the row images and the out-of-line values, read whole and
// made rows of the store once the rest of the packet is known to be there.
struct V1Rows {
  explicit V1Rows(const RecordLayout& layout) : layout(layout) {}
  V1Layout layout;
  std::vector<std::uint8_t> images;
  std::vector<std::string> values;
  std::vector<std::uint8_t> variantChecked;  // per value
};

// Makes a version 1 image a row of the store: numbers as they are, every
// text, byte string, blob and variant stored anew in the store's heap, after
// checking it (within its slot, naming a value of the packet, a variant that
// decodes).
void RowFromV1Image(RecordStore& store, V1Rows& v1, const std::uint8_t* image, std::uint8_t* row) {
  const RecordLayout& layout = store.Layout();
  row[kStatusOffset] = image[kStatusOffset];
  std::memcpy(row + kSeqOffset, image + kSeqOffset + kV1LogBytes, kNullOffset - kSeqOffset + layout.NullBytes());
  const std::size_t n = layout.Count();
  if (n % 8 && (row[kNullOffset + n / 8] >> (n % 8))) Fail("null bits set past the last field");
  for (std::size_t i = 0; i < n; ++i) {
    const Slot& s = layout[i];
    const std::uint8_t* from = image + v1.layout.offsets[i];
    if (!IsOutOfLineKind(s.kind)) {
      std::memcpy(row + s.offset, from, SlotWidth(s));
      continue;
    }
    if (RowAccess::IsNull(row, i)) continue;
    std::string_view value;
    Handle h = 0;
    if (s.kind == SlotKind::Text || s.kind == SlotKind::Bytes) {
      std::uint16_t len;
      std::memcpy(&len, from, 2);
      if (len == 0xFFFF) {
        std::memcpy(&h, from + 2, sizeof h);
        if (!h) Fail("bad value reference");
      } else if (len > s.capacity) {
        Fail("text longer than its slot");
      } else {
        value = std::string_view(reinterpret_cast<const char*>(from + 2), len);
      }
    } else {
      std::memcpy(&h, from, sizeof h);
    }
    if (h) {
      if (h > v1.values.size()) Fail("bad value reference");
      value = v1.values[h - 1];
      if (s.kind == SlotKind::Variant && !v1.variantChecked[h - 1]) {
        DecodeVariant(value);
        v1.variantChecked[h - 1] = 1;
      }
    }
    RowAccess::SetBytes(row, i, s, store.Heap(), value);
  }
}

// Version 1: the row images, after checking that they are there; returns their number.
std::uint32_t ReadRowImages(PacketSource& source, V1Rows& v1) {
  std::uint32_t rowCount = GetValue<std::uint32_t>(source);
  if (std::uint64_t(rowCount) * v1.layout.width > source.Remaining()) Fail("more records than data");
  v1.images.resize(std::size_t(rowCount) * v1.layout.width);
  if (!v1.images.empty()) source.Get(v1.images.data(), v1.images.size());
  return rowCount;
}

// Version 1: the out-of-line values.
void ReadValues(PacketSource& source, V1Rows& v1) {
  // Each value takes at least its 4-byte length.
  std::uint32_t valueCount = GetValue<std::uint32_t>(source);
  if (valueCount > source.Remaining() / 4) Fail("more values than data");
  v1.values.resize(valueCount);
  for (std::string& v : v1.values) {
    std::uint32_t len = GetValue<std::uint32_t>(source);
    if (len > source.Remaining()) Fail("unexpected end of data");
    v.resize(len);
    source.Get(v.data(), len);
  }
  v1.variantChecked.assign(valueCount, 0);
}

// From version 2: the rows in their compact encoding, checked as they are
// decoded; returns their number.
std::uint32_t ReadCompactRows(BufferedSource& source, RecordStore& store) {
  CompactRowReader reader(store, source);
  std::uint32_t rowCount = GetValue<std::uint32_t>(source);
  if (rowCount > source.Remaining() / reader.MinRowBytes()) Fail("more records than data");
  store.AllocateRows(rowCount);
  for (std::uint32_t id = 0; id < rowCount; ++id) reader.Read(store.Row(id));
  return rowCount;
}

// The change log and the end marker, which must end the packet.
std::vector<PacketLogEntry> ReadLogAndEnd(PacketSource& source, std::uint32_t rowCount) {
  std::uint32_t logCount = GetValue<std::uint32_t>(source);
  if (logCount > rowCount || logCount > source.Remaining() / kLogEntryBytes) Fail("more changes than records");
  std::vector<PacketLogEntry> log(logCount);
  std::string entries(logCount * kLogEntryBytes, '\0');
  if (logCount) source.Get(entries.data(), entries.size());
  const char* at = entries.data();
  for (PacketLogEntry& e : log) {
    e.kind = std::uint8_t(*at++);
    std::memcpy(&e.row, at, 4);
    std::memcpy(&e.original, at + 4, 4);
    at += 8;
  }
  char end[4];
  source.Get(end, 4);
  if (std::memcmp(end, kEndMarker, 4) != 0) Fail("missing end marker");
  if (source.Remaining() != 0) Fail("trailing bytes");
  return log;
}

// What one pass over the rows learns.
struct RowScan {
  std::vector<std::uint32_t> visible;  // the records, in the store's order
  std::uint32_t changed = 0;           // rows of any status but usUnmodified
  bool inOrder = true;                 // whether `visible` rises in sequence number
  std::vector<LoadedOrder> indexOrders;
};

// Every row of version 1 made a row of the store, with a known status,
// consistent nulls and values in range (rows of later versions were checked
// as they were decoded); and whether the records come in their order of
// insertion and in each index's order.
RowScan CheckRows(RecordStore& store, std::uint32_t rowCount, V1Rows* v1, const Structure& h) {
  const RecordLayout& layout = store.Layout();
  RowChecker checker(layout);
  if (v1) store.AllocateRows(rowCount);
  std::vector<std::unique_ptr<IntKeyOrderCheck>> orderChecks = IndexOrderChecks(h, layout);
  RowScan scan;
  scan.visible.reserve(rowCount);
  std::uint64_t lastSeq = 0;
  for (std::uint32_t id = 0; id < rowCount; ++id) {
    std::uint8_t* row = store.Row(id);
    if (v1) {
      const std::uint8_t* image = v1->images.data() + std::size_t(id) * v1->layout.width;
      const std::uint8_t status = image[kStatusOffset];
      if (status == kFreeFlag) {
        row[kStatusOffset] = kFreeFlag;
        store.SettleRow(id);
        continue;
      }
      if (status > usDeleted && status != kOriginalFlag) Fail("bad record status");
      RowFromV1Image(store, *v1, image, row);
      checker.Check(row);
    }
    const std::uint8_t status = row[kStatusOffset];
    if (status == usUnmodified || status == usModified || status == usInserted) {
      std::uint64_t seq = RowAccess::Seq(row);
      if (!scan.visible.empty() && seq <= lastSeq) scan.inOrder = false;
      lastSeq = seq;
      scan.visible.push_back(id);
      for (auto& check : orderChecks)
        if (check) check->Add(row, id);
    }
    if (status != usUnmodified) ++scan.changed;
  }
  for (auto& check : orderChecks)
    scan.indexOrders.push_back(!scan.inOrder || !check || !check->Sorted() ? LoadedOrder::Unknown
                               : check->Duplicates()                      ? LoadedOrder::SortedWithDuplicates
                                                                          : LoadedOrder::Sorted);
  if (!scan.inOrder)
    std::sort(scan.visible.begin(), scan.visible.end(), [&](std::uint32_t a, std::uint32_t b) {
      std::uint64_t sa = RowAccess::Seq(store.Row(a)), sb = RowAccess::Seq(store.Row(b));
      return sa != sb ? sa < sb : a < b;
    });
  return scan;
}

// The log: each entry names rows of the matching status, each row once, and
// every changed row is named.
std::vector<ChangeLog::Entry> CheckLog(const std::vector<PacketLogEntry>& log, const RecordStore& store,
                                       std::uint32_t rowCount, std::uint32_t changed) {
  std::vector<std::uint8_t> used(rowCount, 0);
  std::uint32_t referenced = 0;
  auto statusOf = [&](std::uint32_t id) { return store.Row(id)[kStatusOffset]; };
  std::vector<ChangeLog::Entry> entries;
  entries.reserve(log.size());
  for (const PacketLogEntry& e : log) {
    bool ok = e.row < rowCount && !used[e.row] && statusOf(e.row) == e.kind && e.kind >= usModified &&
              e.kind <= usDeleted;
    if (ok && e.original != kNone)
      ok = e.kind != usInserted && e.original < rowCount && !used[e.original] && e.original != e.row &&
           statusOf(e.original) == kOriginalFlag;
    else if (ok)
      ok = e.kind != usModified;
    if (!ok) Fail("bad change log entry");
    used[e.row] = 1;
    ++referenced;
    if (e.original != kNone) {
      used[e.original] = 1;
      ++referenced;
    }
    entries.push_back(ChangeLog::Entry{e.row, e.original == kNone ? ChangeLog::kNoRow : e.original, TUpdateStatus(e.kind)});
  }
  if (referenced != changed) Fail("changed record outside the change log");
  return entries;
}

}  // namespace

void PacketCodec::Read(PacketTable& table, PacketSource& source) {
  Structure h = ReadStructure(source);
  RecordStore& store = table.ResetStructure(h.fields, h.indexes);
  std::uint32_t rowCount = 0;
  BufferedSource buffered(source);
  std::optional<V1Rows> v1;
  if (h.version == 1) {
    v1.emplace(store.Layout());
    if (h.rowSize != v1->layout.width) Fail("record width differs from the field list");
    rowCount = ReadRowImages(source, *v1);
    ReadValues(source, *v1);
  } else {
    rowCount = ReadCompactRows(buffered, store);
  }
  std::vector<PacketLogEntry> log = ReadLogAndEnd(buffered, rowCount);
  RowScan scan = CheckRows(store, rowCount, v1 ? &*v1 : nullptr, h);
  v1.reset();
  std::vector<ChangeLog::Entry> entries = CheckLog(log, store, rowCount, scan.changed);
  table.RowsLoaded(entries, std::move(scan.visible), std::move(scan.indexOrders));
}

std::vector<std::uint32_t> PacketCodec::AppendRows(const PacketTable& incoming, const TFieldDefs& mine,
                                                   RecordStore& store) {
  const TFieldDefs& theirs = incoming.PacketFieldDefs();
  bool same = mine.Count() == theirs.Count();
  for (int i = 0; same && i < mine.Count(); ++i)
    same = SameText(mine[i].Name, theirs[i].Name) && mine[i].DataType == theirs[i].DataType && mine[i].Size == theirs[i].Size;
  if (!same) Fail("fields differ from the data set's");
  if (incoming.PacketLog().Count()) Fail("an appended packet holds no change log");

  const RecordStore& from = incoming.PacketStore();
  const RecordLayout& layout = store.Layout();
  std::vector<std::uint32_t> rows;
  for (std::uint32_t src : incoming.PacketRows()) {
    std::uint32_t row = store.NewRow();
    std::uint8_t* image = store.Row(row);
    std::memcpy(image + kNullOffset, from.Row(src) + kNullOffset, layout.RowSize() - kNullOffset);
    for (std::size_t i = 0; i < layout.Count(); ++i) {
      const Slot& s = layout[i];
      if (!IsOutOfLineKind(s.kind) || RowAccess::IsNull(image, i)) continue;
      Handle h = RowAccess::HandleOf(image, s);
      if (!h) continue;
      // The value moves into this store's heap under a handle of its own.
      RowAccess::SetNullBit(image, i, true);
      RowAccess::SetBytes(image, i, s, store.Heap(), from.Heap().Get(h));
    }
    rows.push_back(row);
  }
  return rows;
}

RecordStore& PacketCodec::PrepareRows(PacketTable& table) {
  std::vector<TFieldDef> fields;
  const TFieldDefs& defs = table.PacketFieldDefs();
  for (int i = 0; i < defs.Count(); ++i) fields.push_back(defs[i]);
  std::vector<TIndexDef> indexes;
  const TIndexDefs& indexDefs = table.PacketIndexDefs();
  for (int i = 0; i < indexDefs.Count(); ++i) indexes.push_back(indexDefs[i]);
  return table.ResetStructure(fields, indexes);
}

void PacketCodec::CarriedFieldDefs(const PacketTable& table, TFieldDefs& out) {
  const TFieldDefs& defs = table.PacketFieldDefs();
  out.Clear();
  for (int i = 0; i < defs.Count(); ++i) {
    TFieldDef& d = out.AddFieldDef();
    d.Name = defs[i].Name;
    d.DataType = defs[i].DataType;
    d.Size = defs[i].Size;
    SetFieldFlags(d, FieldFlagsOf(defs[i]));
  }
}

std::vector<PacketCodec::Change> PacketCodec::Changes(const PacketTable& table) {
  std::vector<Change> out;
  const ChangeLog& log = table.PacketLog();
  out.reserve(log.Count());
  for (const auto& e : log.Entries())
    if (e.kind != usUnmodified) out.push_back(e);
  return out;
}

}  // namespace dbcore
