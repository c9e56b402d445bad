// Compact record storage of the client table engine.
//
// A record is a fixed-width row: a small header (update status, sequence
// number), a null bitmap and one slot per field at a fixed offset. Numbers
// are stored in place; short texts and byte strings are stored in place up to
// the slot's capacity and out of line beyond it; long text and byte slots,
// blobs and variants hold a reference to a value out of line, so that a row
// takes what its values need rather than its fields' declared widths.
// Out-of-line values sit in a reference-counted ValueHeap, so that copying a
// row (an edit buffer, the original version of a modified record) is a memcpy
// plus reference increments, never a deep copy.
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
#include <unordered_map>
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
  // A Text or Bytes slot that holds a heap reference only (see kInPlaceLimit).
  bool byReference;
  std::uint32_t offset;    // from the row start
  std::uint32_t capacity;  // the declared capacity of Text and Bytes, in bytes
};

// Text and byte slots of a capacity above this hold a reference to their
// value in the heap instead of the value: the heap keeps a value at its
// length, where a slot in place pays for the declared width in every row.
// At this width in place costs less than a reference and the heap's length
// byte for any value but the shortest.
constexpr std::uint32_t kInPlaceLimit = 24;

// Whether a slot holds a heap reference (four bytes, 0 the empty value) and
// nothing else.
inline bool HoldsReference(const Slot& s) {
  return s.byReference || s.kind == SlotKind::Blob || s.kind == SlotKind::Variant;
}

// Text and byte slots of a capacity below this hold their length in one
// byte, the others in two.
constexpr std::uint32_t kShortSlotLimit = 255;
inline std::uint32_t LengthBytes(const Slot& s) { return s.capacity < kShortSlotLimit ? 1 : 2; }
// So a text or byte slot that holds its value in place has a one-byte length.
static_assert(kInPlaceLimit < kShortSlotLimit);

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
    case SlotKind::Bytes: return s.byReference ? 4 : LengthBytes(s) + s.capacity;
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
  // Makes every field of a row image null, with zero bytes in every slot
  // and the null bits past the last field clear; the header is left alone.
  void BlankFields(std::uint8_t* row) const {
    std::memcpy(row + kNullOffset, blank_.data() + kNullOffset, rowSize_ - kNullOffset);
  }
  // A row image of RowSize bytes: a zero header and every field null.
  const std::uint8_t* BlankRow() const { return blank_.data(); }

 private:
  void Relayout();
  std::vector<Slot> slots_;
  std::vector<std::size_t> outOfLine_;
  std::uint32_t rowSize_ = kNullOffset;
  std::vector<std::uint8_t> blank_ = std::vector<std::uint8_t>(kNullOffset, 0);
};

// A block of memory from malloc, or, when `mapped` is its size, a mapping
// that the kernel faulted in whole when it was made: memory filled at once
// then costs no page fault per 4 KiB, the same on every load.
struct FreeBlock {
  std::size_t mapped = 0;
  void operator()(std::uint8_t* p) const;
};
using Block = std::unique_ptr<std::uint8_t, FreeBlock>;
Block MapBlock(std::size_t bytes);

using Handle = std::uint32_t;  // 0 is the empty value

// Out-of-line values with reference counts; their space is reused after
// release. Values up to kSmallValue bytes lie in an arena of large chunks,
// each behind a one- or two-byte length, and the handle is their place
// there: a table of long texts pays about one byte a value besides the
// bytes. Larger values are kept one by one. A value has one reference when
// stored; the few that rows share (an edit buffer, a modified record's
// original) count the others aside.
class ValueHeap {
 public:
  static constexpr std::uint32_t kSmallValue = 4096;

  ValueHeap() = default;
  ValueHeap(const ValueHeap&) = delete;
  ValueHeap& operator=(const ValueHeap&) = delete;

  Handle Store(std::string_view bytes);
  void AddRef(Handle h);
  void Release(Handle h);
  // The empty value views no null pointer, so that it compares like any other.
  std::string_view Get(Handle h) const {
    if (!h) return std::string_view("", 0);
    if (h & kLargeBit) return large_[(h & ~kLargeBit) - 1].bytes;
    const std::uint8_t* at = arena_.get() + h;
    std::uint32_t len = *at++;
    if (len & 0x80) len = (len & 0x7F) | (std::uint32_t(*at++) << 7);
    return std::string_view(reinterpret_cast<const char*>(at), len);
  }
  std::size_t LiveCount() const { return live_; }
  std::size_t MemoryBytes() const;
  void Clear();

 private:
  static constexpr Handle kLargeBit = Handle(1) << 31;
  static constexpr std::uint32_t kChunkShift = 20;
  static constexpr std::uint32_t kChunkBytes = std::uint32_t(1) << kChunkShift;
  // Chunk numbers stay below the large bit.
  static constexpr std::size_t kMaxChunks = std::size_t(kLargeBit) >> kChunkShift;
  static std::uint32_t EntryBytes(std::size_t len) { return std::uint32_t(len + (len < 0x80 ? 1 : 2)); }
  Handle StoreLarge(std::string_view bytes);

  // Chunks grow from a few KiB to kChunkBytes, so that a small table takes
  // little; chunk k holds the handles from k << kChunkShift on, and lies
  // there in the arena, an address range kept for the chunks when the first
  // is made, so that a handle is the offset of its value (reading a value
  // then waits on no chunk's address). Only the chunks made take memory.
  static std::uint32_t ChunkCapacity(std::size_t k) {
    return k >= 4 ? kChunkBytes : std::uint32_t(kSmallValue * 2) << (2 * k);
  }
  static constexpr std::size_t kArenaBytes = kMaxChunks << kChunkShift;
  // Makes chunk `chunks_` of the arena usable, keeping the arena first.
  void AddChunk();
  Block arena_;
  std::size_t chunks_ = 0;
  std::size_t chunkBytes_ = 0;
  std::uint32_t used_ = 0;  // in the last chunk; the first keeps byte 0 unused for handle 0
  std::uint32_t capacity_ = 0;  // of the last chunk
  // Released arena entries by their size in bytes.
  std::vector<std::vector<Handle>> freeSmall_;
  struct Large {
    std::string bytes;
    std::uint32_t refs = 0;
  };
  std::vector<Large> large_;
  std::vector<Handle> freeLarge_;
  // References beyond the first of shared arena values.
  std::unordered_map<Handle, std::uint32_t> shared_;
  std::size_t live_ = 0;
};

// Reading and writing single slots of a row in place. A text or byte slot in
// place holds its length (in LengthBytes) then the bytes; the largest length
// of that width means that the first four bytes are a heap handle instead.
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
  static T LoadAt(const std::uint8_t* row, std::uint32_t offset) {
    T v;
    std::memcpy(&v, row + offset, sizeof v);
    return v;
  }
  template <class T>
  static void StoreRaw(std::uint8_t* row, const Slot& s, T v) {
    std::memcpy(row + s.offset, &v, sizeof v);
  }
  // Text and Bytes slots in place: the length held in place, or kOutOfLine.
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
    if (HoldsReference(s)) return heap.Get(Load<Handle>(row, s));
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
  // A new row, status usUnmodified, that takes over a buffer's field values
  // and references as MoveRow does.
  std::uint32_t AddRow(std::uint8_t* buffer);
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
  // The same, taking over the buffer's references instead: the buffer is
  // left with every field null.
  void MoveRow(std::uint32_t id, std::uint8_t* buffer);
  // A row that holds the same field values and sequence number as `src`.
  std::uint32_t CopyRow(std::uint32_t src);
  bool IsValidRow(std::uint32_t id) const {
    return id < allocated_ && !(Row(id)[kStatusOffset] & kFreeFlag);
  }
  std::uint32_t Allocated() const { return allocated_; }
  // Bulk loading: makes rows 0..count-1 (zero-filled) in an empty store, for
  // the caller to fill page by page; then SettleRow for each row rebuilds
  // the free list.
  void AllocateRows(std::uint32_t count);
  void SettleRow(std::uint32_t id) {
    if (Row(id)[kStatusOffset] & kFreeFlag) free_.push_back(id);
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
  // The id of a row to use: one of the free list, or a new one.
  std::uint32_t TakeRow();
  RecordLayout layout_;
  ValueHeap heap_;
  // Pages point into blocks of memory: one page each as the table grows
  // (from malloc), one mapping for all pages of a bulk load.
  std::vector<Block> blocks_;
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
