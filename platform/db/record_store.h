// Compact record storage of the client table engine.
//
// A record is a fixed-width row: a small header (update status, change-log
// position), a null bitmap and one slot per field at a fixed offset. Numbers
// are stored in place; texts and byte strings are stored in place up to the
// slot's capacity and out of line beyond it; blobs and variants always live
// out of line. Out-of-line values sit in a reference-counted ValueHeap, so
// that copying a row (an edit buffer, the original version of a modified
// record) is a memcpy plus reference increments, never a deep copy.
//
// Rows live in fixed-size pages, so row addresses stay stable while the table
// grows and no reallocation ever copies the whole table. Nothing here knows
// about fields or data sets: RecordLayout maps field numbers to slots.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field_types.h"

namespace dbcore {

// How a field's value is held in its slot.
enum class SlotKind : std::uint8_t {
  Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, Bool,
  Float32, Float64,  // Float64 also holds currencies and date-times
  Date,              // int32 days since 30 December 1899
  Time,              // int32 milliseconds since midnight
  Text,              // UTF-8, in place up to the capacity
  Bytes,             // raw bytes, in place up to the capacity
  Blob,              // out of line always
  Variant,           // out of line always, in the packet encoding of a variant
};

// The slot kind and in-place capacity (in bytes) that a field type is stored
// with; `size` is the field's declared size. Returns false for a type the
// engine cannot store.
bool SlotFor(TFieldType type, std::uint32_t size, SlotKind& kind, std::uint32_t& capacity);

inline bool IsOutOfLineKind(SlotKind kind) {
  return kind == SlotKind::Text || kind == SlotKind::Bytes || kind == SlotKind::Blob || kind == SlotKind::Variant;
}

struct Slot {
  SlotKind kind;
  std::uint32_t offset;    // from the row start
  std::uint32_t capacity;  // in-place bytes for Text and Bytes
};

// Text and byte slots of a capacity below this hold their length in one
// byte, the others in two.
constexpr std::uint32_t kShortSlotLimit = 255;
inline std::uint32_t LengthBytes(const Slot& s) { return s.capacity < kShortSlotLimit ? 1 : 2; }

// The bytes a slot takes in a row image.
inline std::uint32_t SlotWidth(const Slot& s) {
  switch (s.kind) {
    case SlotKind::Int8:
    case SlotKind::UInt8:
    case SlotKind::Bool: return 1;
    case SlotKind::Int16:
    case SlotKind::UInt16: return 2;
    case SlotKind::Int32:
    case SlotKind::UInt32:
    case SlotKind::Float32:
    case SlotKind::Date:
    case SlotKind::Time:
    case SlotKind::Blob:
    case SlotKind::Variant: return 4;
    case SlotKind::Int64:
    case SlotKind::Float64: return 8;
    case SlotKind::Text:
    case SlotKind::Bytes: return LengthBytes(s) + s.capacity;
  }
  return 0;
}

// Row header layout: byte 0 the status, bytes 1..8 the sequence number that
// places the record in the order of insertion, then the null bitmap (a set
// bit means null). A changed record's place in the change log is the log's
// to keep: most tables hold no changes most of the time.
constexpr std::uint32_t kStatusOffset = 0;
constexpr std::uint32_t kSeqOffset = 1;
constexpr std::uint32_t kNullOffset = 9;
// Sequence numbers of records added in turn lie this far apart, so that about
// twenty halvings place records inserted between two others before the table
// has to be renumbered.
constexpr std::uint64_t kSequenceGap = std::uint64_t(1) << 20;

// Status byte: the low two bits are the TUpdateStatus; the flags mark rows
// that are not visible records.
constexpr std::uint8_t kStatusMask = 0x03;
constexpr std::uint8_t kOriginalFlag = 0x10;  // the saved original of a modified record
constexpr std::uint8_t kFreeFlag = 0x80;      // an unused row on the free list

class RecordLayout {
 public:
  RecordLayout() = default;
  // Appends a slot; returns its number.
  std::size_t Add(SlotKind kind, std::uint32_t capacity);
  std::size_t Count() const { return slots_.size(); }
  const Slot& operator[](std::size_t i) const { return slots_[i]; }
  std::uint32_t RowSize() const { return rowSize_; }
  // The payload area begins after the header and null bitmap.
  std::uint32_t DataOffset() const { return kNullOffset + NullBytes(); }
  std::uint32_t NullBytes() const { return std::uint32_t((slots_.size() + 7) / 8); }
  // The slots that may hold out-of-line values.
  const std::vector<std::size_t>& OutOfLineSlots() const { return outOfLine_; }
  // Marks every field of a row image null (and leaves the bits past the last field clear).
  void SetAllNull(std::uint8_t* row) const;

 private:
  void Relayout();
  std::vector<Slot> slots_;
  std::vector<std::size_t> outOfLine_;
  std::uint32_t rowSize_ = kNullOffset;
};

using Handle = std::uint32_t;  // 0 is the empty value

// Out-of-line values with reference counts; handles are reused after release.
class ValueHeap {
 public:
  Handle Store(std::string_view bytes);
  void AddRef(Handle h) {
    if (h) ++entries_[h - 1].refs;
  }
  void Release(Handle h);
  std::string_view Get(Handle h) const {
    return h ? std::string_view(entries_[h - 1].bytes) : std::string_view();
  }
  std::size_t LiveCount() const { return entries_.size() - free_.size(); }
  // Bulk loading: the values as given, handles 1..n, with no references yet;
  // once the rows have added theirs, Settle frees the values nobody holds.
  void Load(std::vector<std::string> values);
  void Settle();
  std::size_t Count() const { return entries_.size(); }
  std::size_t MemoryBytes() const;
  void Clear();

 private:
  struct Entry {
    std::string bytes;
    std::uint32_t refs = 0;
  };
  std::vector<Entry> entries_;
  std::vector<Handle> free_;
};

// Reading and writing single slots of a row in place. A text or byte slot
// holds its length (in LengthBytes) then the bytes; the largest length of
// that width means that the first four bytes are a heap handle instead.
class RowAccess {
 public:
  // What StoredLength answers for a value out of line.
  static constexpr std::uint32_t kOutOfLine = 0xFFFFFFFFu;

  static bool IsNull(const std::uint8_t* row, std::size_t field) {
    return (row[kNullOffset + field / 8] >> (field % 8)) & 1;
  }
  static void SetNullBit(std::uint8_t* row, std::size_t field, bool null) {
    std::uint8_t& b = row[kNullOffset + field / 8];
    b = null ? std::uint8_t(b | (1u << (field % 8))) : std::uint8_t(b & ~(1u << (field % 8)));
  }
  template <class T>
  static T Load(const std::uint8_t* row, const Slot& s) {
    T v;
    std::memcpy(&v, row + s.offset, sizeof v);
    return v;
  }
  template <class T>
  static void StoreRaw(std::uint8_t* row, const Slot& s, T v) {
    std::memcpy(row + s.offset, &v, sizeof v);
  }
  // Text and Bytes slots: the length held in place, or kOutOfLine.
  static std::uint32_t StoredLength(const std::uint8_t* row, const Slot& s) {
    if (LengthBytes(s) == 1) return row[s.offset] == 0xFF ? kOutOfLine : row[s.offset];
    const std::uint16_t len = Load<std::uint16_t>(row, s);
    return len == 0xFFFF ? kOutOfLine : len;
  }
  // kOutOfLine stores the out-of-line mark of the slot's width.
  static void SetStoredLength(std::uint8_t* row, const Slot& s, std::uint32_t len) {
    if (LengthBytes(s) == 1) row[s.offset] = std::uint8_t(len);
    else StoreRaw<std::uint16_t>(row, s, std::uint16_t(len));
  }
  // Where a Text or Bytes slot's bytes (or handle) begin.
  static std::uint8_t* InPlace(std::uint8_t* row, const Slot& s) { return row + s.offset + LengthBytes(s); }
  static const std::uint8_t* InPlace(const std::uint8_t* row, const Slot& s) {
    return row + s.offset + LengthBytes(s);
  }
  // Text, Bytes, Blob and Variant slots: the value's bytes (empty for null).
  static std::string_view Bytes(const std::uint8_t* row, const Slot& s, const ValueHeap& heap) {
    if (s.kind == SlotKind::Blob || s.kind == SlotKind::Variant) return heap.Get(Load<Handle>(row, s));
    const std::uint32_t len = StoredLength(row, s);
    const std::uint8_t* at = InPlace(row, s);
    if (len == kOutOfLine) {
      Handle h;
      std::memcpy(&h, at, sizeof h);
      return heap.Get(h);
    }
    return std::string_view(reinterpret_cast<const char*>(at), len);
  }
  // Replaces the value of a Text, Bytes, Blob or Variant slot, releasing a
  // heap value it held; clears the null bit.
  static void SetBytes(std::uint8_t* row, std::size_t field, const Slot& s, ValueHeap& heap,
                       std::string_view bytes);
  // Makes a field null, releasing a heap value it held.
  static void SetNull(std::uint8_t* row, std::size_t field, const Slot& s, ValueHeap& heap);
  // The heap handle a slot holds, or 0.
  static Handle HandleOf(const std::uint8_t* row, const Slot& s);
  static std::uint8_t Status(const std::uint8_t* row) { return row[kStatusOffset]; }
  static std::uint64_t Seq(const std::uint8_t* row) {
    std::uint64_t v;
    std::memcpy(&v, row + kSeqOffset, 8);
    return v;
  }
  static void SetSeq(std::uint8_t* row, std::uint64_t seq) { std::memcpy(row + kSeqOffset, &seq, 8); }
  static void SetStatus(std::uint8_t* row, std::uint8_t status) { row[kStatusOffset] = status; }
};

// The rows of one table.
class RecordStore {
 public:
  static constexpr std::uint32_t kPageShift = 12;
  static constexpr std::uint32_t kPageRows = 1u << kPageShift;

  RecordStore() = default;
  explicit RecordStore(RecordLayout layout) : layout_(std::move(layout)) {}
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  ~RecordStore();

  const RecordLayout& Layout() const { return layout_; }
  ValueHeap& Heap() { return heap_; }
  const ValueHeap& Heap() const { return heap_; }

  // A new row, all fields null, status usUnmodified.
  std::uint32_t NewRow();
  // Returns the row to the free list, releasing its out-of-line values.
  void FreeRow(std::uint32_t id);
  std::uint8_t* Row(std::uint32_t id) {
    return pages_[id >> kPageShift] + std::size_t(id & (kPageRows - 1)) * layout_.RowSize();
  }
  const std::uint8_t* Row(std::uint32_t id) const {
    return pages_[id >> kPageShift] + std::size_t(id & (kPageRows - 1)) * layout_.RowSize();
  }
  // Overwrites a row's fields with a buffer's (header kept), sharing the
  // buffer's out-of-line values.
  void WriteRow(std::uint32_t id, const std::uint8_t* buffer);
  // A row that holds the same field values and sequence number as `src`.
  std::uint32_t CopyRow(std::uint32_t src);
  bool IsValidRow(std::uint32_t id) const {
    return id < allocated_ && !(Row(id)[kStatusOffset] & kFreeFlag);
  }
  std::uint32_t Allocated() const { return allocated_; }
  // Bulk loading: makes rows 0..count-1 (zero-filled) in an empty store, for
  // the caller to fill page by page; then SettleRow for each row
  // rebuilds the free list and the value references, and the heap's Settle
  // frees the values no row holds.
  void AllocateRows(std::uint32_t count);
  void SettleRow(std::uint32_t id) {
    const std::uint8_t* row = Row(id);
    if (row[kStatusOffset] & kFreeFlag) free_.push_back(id);
    else if (heap_.Count()) AddRefs(row);
  }
  std::size_t PageCount() const { return pages_.size(); }
  std::uint8_t* Page(std::size_t i) { return pages_[i]; }
  const std::uint8_t* Page(std::size_t i) const { return pages_[i]; }
  // Rows in page i that are allocated.
  std::uint32_t RowsInPage(std::size_t i) const {
    std::uint32_t first = std::uint32_t(i) << kPageShift;
    return allocated_ - first < kPageRows ? allocated_ - first : kPageRows;
  }
  std::size_t LiveRows() const { return allocated_ - free_.size(); }
  void Clear();
  std::size_t MemoryBytes() const;

  // Reference bookkeeping for buffers that hold copies of rows.
  void AddRefs(const std::uint8_t* row);
  void ReleaseRefs(const std::uint8_t* row);
  // Sets every field of a row image null and releases what it held.
  void ClearFields(std::uint8_t* row);

 private:
  RecordLayout layout_;
  ValueHeap heap_;
  // Pages point into blocks of memory: one page each as the table grows
  // (from malloc), one mapping of `mapped` bytes for all pages of a bulk load.
  struct FreeBlock {
    std::size_t mapped = 0;
    void operator()(std::uint8_t* p) const;
  };
  std::vector<std::unique_ptr<std::uint8_t, FreeBlock>> blocks_;
  std::vector<std::uint8_t*> pages_;
  std::size_t blockBytes_ = 0;
  std::uint32_t allocated_ = 0;
  std::vector<std::uint32_t> free_;
};

// A row image outside the store (an edit or key buffer) that owns references
// to the out-of-line values it names, like a row in the store does.
class RowBuffer {
 public:
  RowBuffer() = default;
  explicit RowBuffer(RecordStore& store) { Bind(store); }
  RowBuffer(const RowBuffer&) = delete;
  RowBuffer& operator=(const RowBuffer&) = delete;
  ~RowBuffer() { Release(); }

  void Bind(RecordStore& store);
  void Unbind() {
    Release();
    store_ = nullptr;
    bytes_.clear();
  }
  bool Bound() const { return store_ != nullptr; }
  void LoadFrom(std::uint32_t row);
  void LoadFrom(const std::uint8_t* row);
  void Clear();  // all fields null
  std::uint8_t* Data() { return bytes_.data(); }
  const std::uint8_t* Data() const { return bytes_.data(); }

 private:
  void Release() {
    if (store_ && !bytes_.empty()) store_->ReleaseRefs(bytes_.data());
  }
  RecordStore* store_ = nullptr;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace dbcore
