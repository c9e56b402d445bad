#include "platform/db/data_packet.h"

#include <algorithm>

#include "platform/db/client_dataset.h"
#include "platform/db/variant_codec.h"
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

enum FieldFlags : std::uint8_t { kRequired = 1, kReadOnly = 2, kHidden = 4 };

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

// Writes one record's null bitmap and values.
void WriteRecord(ByteWriter& w, const RecordStore& store, const std::uint8_t* row) {
  const RecordLayout& layout = store.Layout();
  w.PutBytes(std::string_view(reinterpret_cast<const char*>(row + kNullOffset), layout.NullBytes()));
  for (std::size_t i = 0; i < layout.Count(); ++i) {
    if (RowAccess::IsNull(row, i)) continue;
    const Slot& s = layout[i];
    const char* p = reinterpret_cast<const char*>(row + s.offset);
    switch (s.kind) {
      case SlotKind::Int8:
      case SlotKind::UInt8:
      case SlotKind::Bool: w.PutBytes(std::string_view(p, 1)); break;
      case SlotKind::Int16:
      case SlotKind::UInt16: w.PutBytes(std::string_view(p, 2)); break;
      case SlotKind::Int32:
      case SlotKind::UInt32:
      case SlotKind::Float32:
      case SlotKind::Date:
      case SlotKind::Time: w.PutBytes(std::string_view(p, 4)); break;
      case SlotKind::Int64:
      case SlotKind::Float64: w.PutBytes(std::string_view(p, 8)); break;
      case SlotKind::Text:
      case SlotKind::Bytes:
      case SlotKind::Blob:
      case SlotKind::Variant: w.PutString(RowAccess::Bytes(row, s, store.Heap())); break;
    }
  }
}

void FillRecord(ByteReader& r, RecordStore& store, std::uint8_t* row, std::string_view nulls);

// Reads one record into a fresh row of the store.
std::uint32_t ReadRecord(ByteReader& r, RecordStore& store) {
  const RecordLayout& layout = store.Layout();
  std::string_view nulls = r.GetBytes(layout.NullBytes());
  // Bits past the last field must be clear, so that a packet has one reading.
  if (layout.Count() % 8 && (std::uint8_t(nulls.back()) >> (layout.Count() % 8)))
    Fail("null bits set past the last field");
  std::uint32_t id = store.NewRow();
  try {
    FillRecord(r, store, store.Row(id), nulls);
  } catch (...) {
    store.FreeRow(id);
    throw;
  }
  return id;
}

void FillRecord(ByteReader& r, RecordStore& store, std::uint8_t* row, std::string_view nulls) {
  const RecordLayout& layout = store.Layout();
  for (std::size_t i = 0; i < layout.Count(); ++i) {
    if ((std::uint8_t(nulls[i / 8]) >> (i % 8)) & 1) continue;
    const Slot& s = layout[i];
    switch (s.kind) {
      case SlotKind::Int8:
      case SlotKind::UInt8: std::memcpy(row + s.offset, r.GetBytes(1).data(), 1); break;
      case SlotKind::Bool: {
        std::uint8_t b = r.Get<std::uint8_t>();
        if (b > 1) Fail("bad Boolean value");
        row[s.offset] = b;
        break;
      }
      case SlotKind::Int16:
      case SlotKind::UInt16: std::memcpy(row + s.offset, r.GetBytes(2).data(), 2); break;
      case SlotKind::Time: {
        std::int32_t ms = r.Get<std::int32_t>();
        if (ms < 0 || ms >= 86400000) Fail("bad time value");
        RowAccess::StoreRaw(row, s, ms);
        break;
      }
      case SlotKind::Int32:
      case SlotKind::UInt32:
      case SlotKind::Float32:
      case SlotKind::Date: std::memcpy(row + s.offset, r.GetBytes(4).data(), 4); break;
      case SlotKind::Int64:
      case SlotKind::Float64: std::memcpy(row + s.offset, r.GetBytes(8).data(), 8); break;
      case SlotKind::Variant: {
        std::string_view bytes = r.GetString();
        DecodeVariant(bytes);
        RowAccess::SetBytes(row, i, s, store.Heap(), bytes);
        break;
      }
      case SlotKind::Text:
      case SlotKind::Bytes:
      case SlotKind::Blob: RowAccess::SetBytes(row, i, s, store.Heap(), r.GetString()); break;
    }
    RowAccess::SetNullBit(row, i, false);
  }
}

struct Header {
  std::vector<TFieldDef> fields;
  std::vector<TIndexDef> indexes;
  bool delta = false;
};

void WriteHeader(ByteWriter& w, TClientDataSet& ds, bool delta) {
  w.PutBytes(std::string_view(kMagic, 4));
  w.Put<std::uint16_t>(PacketCodec::kVersion);
  w.Put<std::uint16_t>(delta ? kDeltaFlag : 0);
  TFieldDefs& defs = ds.FieldDefs();
  w.Put<std::uint32_t>(std::uint32_t(defs.Count()));
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& d = defs[i];
    w.PutString(d.Name);
    w.Put<std::uint8_t>(d.DataType);
    w.Put<std::int32_t>(d.Size);
    std::uint8_t flags = (d.Required() ? kRequired : 0) | (d.Attributes.Contains(faReadonly) ? kReadOnly : 0) |
                         (d.Attributes.Contains(faHiddenCol) ? kHidden : 0);
    w.Put<std::uint8_t>(flags);
  }
  TIndexDefs& ix = ds.IndexDefs();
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
}

String ReadName(ByteReader& r) {
  std::string_view s = r.GetString();
  if (s.size() > kMaxNameBytes) Fail("name too long");
  return String(s);
}

Header ReadHeader(ByteReader& r) {
  if (r.GetBytes(4) != std::string_view(kMagic, 4)) Fail("not a data packet");
  std::uint16_t version = r.Get<std::uint16_t>();
  if (version == 0 || version > PacketCodec::kVersion) Fail("unsupported version");
  std::uint16_t flags = r.Get<std::uint16_t>();
  if (flags & ~kDeltaFlag) Fail("unknown flags");
  Header h;
  h.delta = flags & kDeltaFlag;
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
    if (d.Name.empty() || d.Size < 0 || d.Size > 65535 ||
        !SlotFor(d.DataType, std::uint32_t(d.Size), kind, capacity))
      Fail("bad field definition");
    for (const TFieldDef& other : h.fields)
      if (SameText(other.Name, d.Name)) Fail("duplicate field name");
    d.SetRequired(f & kRequired);
    if (f & kReadOnly) d.Attributes.Include(faReadonly);
    if (f & kHidden) d.Attributes.Include(faHiddenCol);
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
  return h;
}

// Record counts that the remaining input cannot hold, or that would make the
// storage far larger than the input, are refused before anything is allocated.
void CheckRecordCounts(const ByteReader& r, const RecordLayout& layout, std::uint64_t records, std::size_t inputSize) {
  if (records * layout.NullBytes() > r.Remaining()) Fail("more records than data");
  if (records * layout.RowSize() > 64 * std::uint64_t(inputSize) + (16u << 20)) Fail("records too large for the packet");
}

void ReadEnd(ByteReader& r) {
  if (r.GetBytes(4) != std::string_view(kEndMarker, 4)) Fail("missing end marker");
  if (!r.AtEnd()) Fail("trailing bytes");
}

}  // namespace

std::string PacketCodec::Write(const TClientDataSet& constDs, bool deltaOnly) {
  TClientDataSet& ds = const_cast<TClientDataSet&>(constDs);
  const RecordStore& store = *ds.store_;
  std::string out;
  out.reserve(256 + store.LiveRows() * (store.Layout().RowSize() + 8));
  ByteWriter w(out);
  WriteHeader(w, ds, deltaOnly);

  // Visible records in insertion order (only the changed ones for a delta),
  // then the originals and deleted records that the log refers to.
  std::vector<std::uint32_t> visible;
  if (deltaOnly) {
    for (const auto& e : ds.log_)
      if (e.kind == usModified || e.kind == usInserted) visible.push_back(e.row);
  } else {
    visible = ds.insertionOrder_.Order().ToVector();
  }
  std::vector<std::uint32_t> extra;
  for (const auto& e : ds.log_) {
    if (e.kind == usUnmodified) continue;
    if (e.kind == usDeleted) extra.push_back(e.row);
    if (e.original != TClientDataSet::kNoRow) extra.push_back(e.original);
  }
  w.Put<std::uint32_t>(std::uint32_t(visible.size()));
  w.Put<std::uint32_t>(std::uint32_t(extra.size()));
  for (std::uint32_t row : visible) WriteRecord(w, store, store.Row(row));
  // A deleted record is written with its original values when it has them.
  for (std::uint32_t row : extra) WriteRecord(w, store, store.Row(row));

  // The log, by positions in the records just written.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> where;  // row -> record number
  where.reserve(visible.size() + extra.size());
  for (std::uint32_t i = 0; i < visible.size(); ++i) where.emplace_back(visible[i], i);
  for (std::uint32_t i = 0; i < extra.size(); ++i) where.emplace_back(extra[i], std::uint32_t(visible.size() + i));
  std::sort(where.begin(), where.end());
  auto numberOf = [&](std::uint32_t row) {
    auto it = std::lower_bound(where.begin(), where.end(), std::make_pair(row, std::uint32_t(0)));
    return it->second;
  };
  w.Put<std::uint32_t>(std::uint32_t(ds.liveChanges_));
  for (const auto& e : ds.log_) {
    if (e.kind == usUnmodified) continue;
    w.Put<std::uint8_t>(e.kind);
    w.Put<std::uint32_t>(numberOf(e.row));
    w.Put<std::uint32_t>(e.original == TClientDataSet::kNoRow ? kNone : numberOf(e.original));
  }
  w.PutBytes(std::string_view(kEndMarker, 4));
  return out;
}

void PacketCodec::Read(TClientDataSet& ds, std::string_view bytes) {
  ByteReader r(bytes);
  Header h = ReadHeader(r);
  ds.FieldDefs().Clear();
  for (const TFieldDef& d : h.fields) ds.FieldDefs().AddFieldDef() = d;
  ds.IndexDefs().Clear();
  for (const TIndexDef& d : h.indexes) ds.IndexDefs().AddIndexDef() = d;
  ds.BuildStore();
  RecordStore& store = *ds.store_;

  std::uint32_t visibleCount = r.Get<std::uint32_t>();
  std::uint32_t extraCount = r.Get<std::uint32_t>();
  CheckRecordCounts(r, store.Layout(), std::uint64_t(visibleCount) + extraCount, bytes.size());
  std::vector<std::uint32_t> rows;
  rows.reserve(std::size_t(visibleCount) + extraCount);
  for (std::uint64_t i = 0; i < std::uint64_t(visibleCount) + extraCount; ++i) rows.push_back(ReadRecord(r, store));

  std::uint32_t logCount = r.Get<std::uint32_t>();
  if (logCount > rows.size()) Fail("more changes than records");
  std::vector<std::uint8_t> used(rows.size(), 0);
  for (std::uint32_t i = 0; i < logCount; ++i) {
    std::uint8_t kind = r.Get<std::uint8_t>();
    std::uint32_t rec = r.Get<std::uint32_t>();
    std::uint32_t orig = r.Get<std::uint32_t>();
    bool visible = rec < visibleCount;
    bool ok = rec < rows.size() && !used[rec] &&
              ((kind == usInserted && visible && orig == kNone) ||
               (kind == usModified && visible && orig >= visibleCount && orig < rows.size()) ||
               (kind == usDeleted && !visible && (orig == kNone || (orig >= visibleCount && orig < rows.size()))));
    if (!ok || (orig != kNone && used[orig])) Fail("bad change log entry");
    used[rec] = 1;
    if (orig != kNone) used[orig] = 1;
    std::uint32_t original = orig == kNone ? TClientDataSet::kNoRow : rows[orig];
    RowAccess::SetStatus(store.Row(rows[rec]), kind);
    if (original != TClientDataSet::kNoRow) RowAccess::SetStatus(store.Row(original), kOriginalFlag);
    ds.Log(rows[rec], original, TUpdateStatus(kind));
  }
  for (std::size_t i = visibleCount; i < rows.size(); ++i)
    if (!used[i]) Fail("record outside the change log");
  ReadEnd(r);

  std::uint64_t seq = 0;
  rows.resize(visibleCount);
  for (std::uint32_t row : rows) {
    RowAccess::SetSeq(store.Row(row), seq += (std::uint64_t(1) << 20));
    ds.NoteAutoIncrements(store.Row(row));
  }
  ds.insertionOrder_.Order().Assign(rows);
}

std::vector<std::uint32_t> PacketCodec::Append(TClientDataSet& ds, std::string_view bytes) {
  ByteReader r(bytes);
  Header h = ReadHeader(r);
  TFieldDefs& defs = ds.FieldDefs();
  bool same = int(h.fields.size()) == defs.Count();
  for (int i = 0; same && i < defs.Count(); ++i)
    same = SameText(h.fields[std::size_t(i)].Name, defs[i].Name) && h.fields[std::size_t(i)].DataType == defs[i].DataType &&
           h.fields[std::size_t(i)].Size == defs[i].Size;
  if (!same) Fail("fields differ from the data set's");
  RecordStore& store = *ds.store_;
  std::uint32_t visibleCount = r.Get<std::uint32_t>();
  std::uint32_t extraCount = r.Get<std::uint32_t>();
  if (extraCount) Fail("an appended packet holds no change log");
  CheckRecordCounts(r, store.Layout(), visibleCount, bytes.size());
  std::vector<std::uint32_t> rows;
  try {
    for (std::uint32_t i = 0; i < visibleCount; ++i) rows.push_back(ReadRecord(r, store));
    if (r.Get<std::uint32_t>() != 0) Fail("an appended packet holds no change log");
    ReadEnd(r);
  } catch (...) {
    for (std::uint32_t row : rows) store.FreeRow(row);
    throw;
  }
  return rows;
}

}  // namespace dbcore
