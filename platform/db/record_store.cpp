#include "platform/db/record_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace dbcore {

bool SlotFor(TFieldType type, std::uint32_t size, SlotKind& kind, std::uint32_t& capacity) {
  capacity = 0;
  if (IsBlobType(type)) {
    kind = SlotKind::Blob;
    return true;
  }
  switch (type) {
    case ftShortint: kind = SlotKind::Int8; return true;
    case ftByte: kind = SlotKind::UInt8; return true;
    case ftSmallint: kind = SlotKind::Int16; return true;
    case ftWord: kind = SlotKind::UInt16; return true;
    case ftInteger:
    case ftAutoInc: kind = SlotKind::Int32; return true;
    case ftLongWord: kind = SlotKind::UInt32; return true;
    case ftLargeint: kind = SlotKind::Int64; return true;
    case ftBoolean: kind = SlotKind::Bool; return true;
    case ftSingle: kind = SlotKind::Float32; return true;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftDateTime:
    case ftTimeStamp: kind = SlotKind::Float64; return true;
    case ftDate: kind = SlotKind::Date; return true;
    case ftTime: kind = SlotKind::Time; return true;
    case ftString:
    case ftFixedChar:
    case ftGuid:
      kind = SlotKind::Text;
      capacity = size;
      break;
    case ftWideString:
    case ftFixedWideChar:
      // Sizes count UTF-16 units; two UTF-8 bytes per unit keep Cyrillic in place.
      kind = SlotKind::Text;
      capacity = size * 2;
      break;
    case ftBytes:
    case ftVarBytes:
      kind = SlotKind::Bytes;
      capacity = size;
      break;
    case ftVariant: kind = SlotKind::Variant; return true;
    default: return false;
  }
  // A long in-place area would make every row wide for rare long values.
  capacity = std::clamp<std::uint32_t>(capacity, 4, 1024);
  return true;
}

std::size_t RecordLayout::Add(SlotKind kind, std::uint32_t capacity) {
  if (IsOutOfLineKind(kind)) outOfLine_.push_back(slots_.size());
  const bool byReference = (kind == SlotKind::Text || kind == SlotKind::Bytes) && capacity > kInPlaceLimit;
  slots_.push_back(Slot{kind, byReference, 0, capacity});
  Relayout();
  return slots_.size() - 1;
}

void RecordLayout::Relayout() {
  std::uint32_t offset = DataOffset();
  for (Slot& s : slots_) {
    s.offset = offset;
    offset += SlotWidth(s);
  }
  rowSize_ = offset;
  blank_.assign(rowSize_, 0);
  std::memset(blank_.data() + kNullOffset, 0xFF, NullBytes());
  if (slots_.size() % 8) blank_[kNullOffset + NullBytes() - 1] = std::uint8_t((1u << (slots_.size() % 8)) - 1);
}

void FreeBlock::operator()(std::uint8_t* p) const {
  if (mapped) munmap(p, mapped);
  else std::free(p);
}

Block MapBlock(std::size_t bytes) {
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (mapping == MAP_FAILED) throw std::bad_alloc();
  return Block(static_cast<std::uint8_t*>(mapping), FreeBlock{bytes});
}

Handle ValueHeap::Store(std::string_view bytes) {
  if (bytes.size() > kSmallValue) return StoreLarge(bytes);
  const std::uint32_t size = EntryBytes(bytes.size());
  Handle h;
  if (size < freeSmall_.size() && !freeSmall_[size].empty()) {
    h = freeSmall_[size].back();
    freeSmall_[size].pop_back();
  } else {
    if (capacity_ - used_ < size) {
      if (chunks_ == kMaxChunks) return StoreLarge(bytes);
      AddChunk();
    }
    h = Handle(((chunks_ - 1) << kChunkShift) | used_);
    used_ += size;
  }
  std::uint8_t* at = arena_.get() + h;
  if (bytes.size() < 0x80) {
    *at++ = std::uint8_t(bytes.size());
  } else {
    *at++ = std::uint8_t(bytes.size() | 0x80);
    *at++ = std::uint8_t(bytes.size() >> 7);
  }
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
  ++live_;
  return h;
}

void ValueHeap::AddChunk() {
  if (!arena_) {
    void* range = mmap(nullptr, kArenaBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) throw std::bad_alloc();
    arena_ = Block(static_cast<std::uint8_t*>(range), FreeBlock{kArenaBytes});
  }
  const std::uint32_t capacity = ChunkCapacity(chunks_);
  std::uint8_t* chunk = arena_.get() + (chunks_ << kChunkShift);
  if (mprotect(chunk, capacity, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
  // Faulted in whole now, as MapBlock's blocks are: no page fault per 4 KiB
  // as values arrive. Where the kernel cannot, the pages come as they are written.
  madvise(chunk, capacity, MADV_POPULATE_WRITE);
  capacity_ = capacity;
  chunkBytes_ += capacity;
  used_ = chunks_ == 0 ? 1 : 0;
  ++chunks_;
}

Handle ValueHeap::StoreLarge(std::string_view bytes) {
  Handle index;
  if (!freeLarge_.empty()) {
    index = freeLarge_.back();
    freeLarge_.pop_back();
  } else {
    if (large_.size() + 1 >= kLargeBit) throw std::bad_alloc();
    large_.emplace_back();
    index = Handle(large_.size());
  }
  Large& e = large_[index - 1];
  e.bytes.assign(bytes);
  e.refs = 1;
  ++live_;
  return index | kLargeBit;
}

void ValueHeap::AddRef(Handle h) {
  if (!h) return;
  if (h & kLargeBit) ++large_[(h & ~kLargeBit) - 1].refs;
  else ++shared_[h];
}

void ValueHeap::Release(Handle h) {
  if (!h) return;
  if (h & kLargeBit) {
    Large& e = large_[(h & ~kLargeBit) - 1];
    if (--e.refs) return;
    std::string().swap(e.bytes);
    freeLarge_.push_back(h & ~kLargeBit);
    --live_;
    return;
  }
  if (!shared_.empty()) {
    auto it = shared_.find(h);
    if (it != shared_.end()) {
      if (!--it->second) shared_.erase(it);
      return;
    }
  }
  const std::uint32_t size = EntryBytes(Get(h).size());
  if (freeSmall_.size() <= size) freeSmall_.resize(size + 1);
  freeSmall_[size].push_back(h);
  --live_;
}

std::size_t ValueHeap::MemoryBytes() const {
  std::size_t total = chunkBytes_ +
                      freeSmall_.capacity() * sizeof(freeSmall_[0]) + large_.capacity() * sizeof(Large) +
                      freeLarge_.capacity() * sizeof(Handle);
  for (const auto& f : freeSmall_) total += f.capacity() * sizeof(Handle);
  for (const Large& e : large_) total += e.bytes.capacity() + 1;
  // A node per shared value and a pointer per bucket.
  total += shared_.size() * (sizeof(void*) + 2 * sizeof(Handle)) + shared_.bucket_count() * sizeof(void*);
  return total;
}

void ValueHeap::Clear() {
  arena_.reset();
  chunks_ = 0;
  chunkBytes_ = 0;
  used_ = capacity_ = 0;
  freeSmall_.clear();
  large_.clear();
  freeLarge_.clear();
  shared_.clear();
  live_ = 0;
}

Handle RowAccess::HandleOf(const std::uint8_t* row, const Slot& s) {
  if (HoldsReference(s)) return Load<Handle>(row, s);
  if (s.kind != SlotKind::Text && s.kind != SlotKind::Bytes) return 0;
  if (StoredLength(row, s) != kOutOfLine) return 0;
  Handle h;
  std::memcpy(&h, InPlace(row, s), sizeof h);
  return h;
}

void RowAccess::SetBytes(std::uint8_t* row, std::size_t field, const Slot& s, ValueHeap& heap,
                         std::string_view bytes) {
  Handle old = IsNull(row, field) ? 0 : HandleOf(row, s);
  if (HoldsReference(s)) {
    StoreRaw<Handle>(row, s, bytes.empty() ? 0 : heap.Store(bytes));
  } else if (bytes.size() <= s.capacity) {
    SetStoredLength(row, s, std::uint32_t(bytes.size()));
    std::uint8_t* at = InPlace(row, s);
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    // A shorter text leaves no trace of a longer one before it.
    std::memset(at + bytes.size(), 0, s.capacity - bytes.size());
  } else {
    SetStoredLength(row, s, kOutOfLine);
    Handle h = heap.Store(bytes);
    std::uint8_t* at = InPlace(row, s);
    std::memcpy(at, &h, sizeof h);
    std::memset(at + sizeof h, 0, s.capacity - sizeof h);
  }
  if (old) heap.Release(old);
  SetNullBit(row, field, false);
}

void RowAccess::SetNull(std::uint8_t* row, std::size_t field, const Slot& s, ValueHeap& heap) {
  if (IsNull(row, field)) return;
  if (IsOutOfLineKind(s.kind)) heap.Release(HandleOf(row, s));
  std::memset(row + s.offset, 0, SlotWidth(s));
  SetNullBit(row, field, true);
}

std::uint32_t RecordStore::TakeRow() {
  std::uint32_t id;
  if (!free_.empty()) {
    id = free_.back();
    free_.pop_back();
  } else {
    if ((allocated_ >> kPageShift) >= pages_.size()) {
      std::size_t bytes = std::size_t(kPageRows) * layout_.RowSize();
      auto* page = static_cast<std::uint8_t*>(std::malloc(bytes));
      if (!page) throw std::bad_alloc();
      blocks_.emplace_back(page);
      blockBytes_ += bytes;
      pages_.push_back(page);
    }
    id = allocated_++;
  }
  return id;
}

std::uint32_t RecordStore::NewRow() {
  const std::uint32_t id = TakeRow();
  std::memcpy(Row(id), layout_.BlankRow(), layout_.RowSize());
  return id;
}

std::uint32_t RecordStore::AddRow(std::uint8_t* buffer) {
  const std::uint32_t id = TakeRow();
  std::uint8_t* row = Row(id);
  std::memcpy(row, buffer, layout_.RowSize());
  RowAccess::SetStatus(row, usUnmodified);
  RowAccess::SetSeq(row, 0);
  layout_.BlankFields(buffer);
  return id;
}

void RecordStore::FreeRow(std::uint32_t id) {
  std::uint8_t* row = Row(id);
  ReleaseRefs(row);
  // Cleared, so that no value of a deleted record outlives it in a saved packet.
  std::memset(row, 0, layout_.RowSize());
  row[kStatusOffset] = kFreeFlag;
  free_.push_back(id);
}


RecordStore::~RecordStore() = default;

void RecordStore::AllocateRows(std::uint32_t count) {
  Clear();
  if (!count) return;
  // One mapping for all rows. It does not ask for huge pages: where the
  // kernel compacts memory to find them, a load would now and then take ten
  // times as long as the one before.
  const std::size_t pageBytes = std::size_t(kPageRows) * layout_.RowSize();
  const std::size_t pages = (std::size_t(count) + kPageRows - 1) / kPageRows;
  const std::size_t bytes = pages * pageBytes;
  blocks_.push_back(MapBlock(bytes));
  std::uint8_t* block = blocks_.back().get();
  blockBytes_ = bytes;
  for (std::size_t i = 0; i < pages; ++i) pages_.push_back(block + i * pageBytes);
  allocated_ = count;
}

void RecordStore::WriteRow(std::uint32_t id, const std::uint8_t* buffer) {
  std::uint8_t* row = Row(id);
  AddRefs(buffer);
  ReleaseRefs(row);
  std::memcpy(row + kNullOffset, buffer + kNullOffset, layout_.RowSize() - kNullOffset);
}

void RecordStore::MoveRow(std::uint32_t id, std::uint8_t* buffer) {
  std::uint8_t* row = Row(id);
  ReleaseRefs(row);
  std::memcpy(row + kNullOffset, buffer + kNullOffset, layout_.RowSize() - kNullOffset);
  layout_.BlankFields(buffer);
}

std::uint32_t RecordStore::CopyRow(std::uint32_t src) {
  std::uint32_t id = NewRow();
  WriteRow(id, Row(src));
  RowAccess::SetSeq(Row(id), RowAccess::Seq(Row(src)));
  return id;
}

void RecordStore::AddRefs(const std::uint8_t* row) {
  for (std::size_t i : layout_.OutOfLineSlots())
    if (!RowAccess::IsNull(row, i)) heap_.AddRef(RowAccess::HandleOf(row, layout_[i]));
}

void RecordStore::ReleaseRefs(const std::uint8_t* row) {
  for (std::size_t i : layout_.OutOfLineSlots())
    if (!RowAccess::IsNull(row, i)) heap_.Release(RowAccess::HandleOf(row, layout_[i]));
}

void RecordStore::ClearFields(std::uint8_t* row) {
  ReleaseRefs(row);
  layout_.BlankFields(row);
}

void RecordStore::Clear() {
  pages_.clear();
  blocks_.clear();
  blockBytes_ = 0;
  heap_.Clear();
  free_.clear();
  allocated_ = 0;
}

std::size_t RecordStore::MemoryBytes() const {
  return blockBytes_ + pages_.capacity() * sizeof(pages_[0]) + blocks_.capacity() * sizeof(blocks_[0]) + free_.capacity() * sizeof(std::uint32_t) +
         heap_.MemoryBytes();
}

void RowBuffer::Bind(RecordStore& store) {
  Release();
  store_ = &store;
  const std::uint8_t* blank = store.Layout().BlankRow();
  bytes_.assign(blank, blank + store.Layout().RowSize());
}

void RowBuffer::LoadFrom(std::uint32_t row) { LoadFrom(store_->Row(row)); }

void RowBuffer::LoadFrom(const std::uint8_t* row) {
  store_->AddRefs(row);
  Release();
  std::memcpy(bytes_.data(), row, bytes_.size());
}

void RowBuffer::Clear() { store_->ClearFields(bytes_.data()); }

}  // namespace dbcore
