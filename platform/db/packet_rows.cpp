#include "platform/db/packet_rows.h"

#include <algorithm>
#include <cstring>

#include "platform/db/variant_codec.h"

namespace dbcore {

namespace {

constexpr std::size_t kBlock = std::size_t(1) << 20;

[[noreturn]] void Fail(const char* what) { ByteReader::Fail(what); }

// Sequence numbers are written as their step from the row before less the
// usual gap, zigzag-coded: rows appended in turn then take one byte.
std::uint64_t ZigZag(std::uint64_t step) {
  std::int64_t d = std::int64_t(step - kSequenceGap);
  return (std::uint64_t(d) << 1) ^ std::uint64_t(d >> 63);
}

std::uint64_t UnZigZag(std::uint64_t z) { return ((z >> 1) ^ (~(z & 1) + 1)) + kSequenceGap; }

// Values and null bits mostly take 1, 2, 4 or 8 bytes: copies of those
// widths stay inline instead of each calling the library's memcpy.
inline void CopyNarrow(void* to, const void* from, std::size_t width) {
  switch (width) {
    case 1: std::memcpy(to, from, 1); return;
    case 2: std::memcpy(to, from, 2); return;
    case 4: std::memcpy(to, from, 4); return;
    case 8: std::memcpy(to, from, 8); return;
    default: std::memcpy(to, from, width);
  }
}

}  // namespace

void BufferedSource::Get(void* data, std::size_t size) {
  if (size <= std::size_t(end_ - pos_)) {
    std::memcpy(data, pos_, size);
    pos_ += size;
    return;
  }
  // A large read goes past the buffer.
  if (size > Remaining()) Fail("unexpected end of data");
  std::size_t held = std::size_t(end_ - pos_);
  if (held) std::memcpy(data, pos_, held);
  pos_ = end_;
  inner_.Get(static_cast<std::uint8_t*>(data) + held, size - held);
}

BufferedSource::BufferedSource(PacketSource& inner) : inner_(inner) {
  if (auto* memory = dynamic_cast<MemorySource*>(&inner)) {
    const std::string_view rest = memory->TakeRest();
    pos_ = reinterpret_cast<const std::uint8_t*>(rest.data());
    end_ = pos_ + rest.size();
  }
}

void BufferedSource::Fill(std::size_t size) {
  if (size > Remaining()) Fail("unexpected end of data");
  std::size_t held = std::size_t(end_ - pos_);
  std::size_t want = std::max(size, kBlock);
  if (capacity_ < want) {
    // Left uninitialised: the bytes are written before they are read.
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[want]);
    if (held) std::memcpy(bigger.get(), pos_, held);
    buffer_ = std::move(bigger);
    capacity_ = want;
  } else if (held) {
    std::memmove(buffer_.get(), pos_, held);
  }
  std::size_t more = std::size_t(std::min<std::uint64_t>(want - held, inner_.Remaining()));
  inner_.Get(buffer_.get() + held, more);
  pos_ = buffer_.get();
  end_ = pos_ + held + more;
}

std::uint64_t BufferedSource::LongVarint() {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    std::uint8_t b = *Take(1);
    if (shift == 63 && b > 1) break;
    v |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
  Fail("bad number");
}

CompactRowWriter::CompactRowWriter(const RecordStore& store, PacketSink& sink)
    : store_(store), sink_(sink) {
  const RecordLayout& layout = store.Layout();
  rowBound_ = 1 + 10 + layout.NullBytes();
  for (std::size_t i = 0; i < layout.Count(); ++i)
    rowBound_ += IsOutOfLineKind(layout[i].kind) ? 10 : SlotWidth(layout[i]);
  const std::size_t size = std::max(kBlock, 2 * rowBound_);
  buffer_.reset(new char[size]);
  at_ = buffer_.get();
  end_ = at_ + size;
}

void CompactRowWriter::Write(const std::uint8_t* row) {
  const RecordLayout& layout = store_.Layout();
  Reserve(rowBound_);
  char* at = at_;
  *at++ = char(row[kStatusOffset]);
  const std::uint64_t seq = RowAccess::Seq(row);
  at = PutVarint(at, ZigZag(seq - lastSeq_));
  lastSeq_ = seq;
  CopyNarrow(at, row + kNullOffset, layout.NullBytes());
  at += layout.NullBytes();
  for (std::size_t i = 0; i < layout.Count(); ++i) {
    if (RowAccess::IsNull(row, i)) continue;
    const Slot& s = layout[i];
    if (!IsOutOfLineKind(s.kind)) {
      const std::uint32_t width = SlotWidth(s);
      CopyNarrow(at, row + s.offset, width);
      at += width;
      continue;
    }
    const std::string_view bytes = RowAccess::Bytes(row, s, store_.Heap());
    at = PutVarint(at, bytes.size());
    if (std::size_t(end_ - at) < bytes.size() + rowBound_) {
      // What follows must still fit: the buffer goes out first, and a value
      // as large as a block goes to the sink by itself.
      at_ = at;
      Flush();
      at = at_;
      if (bytes.size() + rowBound_ > std::size_t(end_ - at)) {
        sink_.Put(bytes.data(), bytes.size());
        continue;
      }
    }
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  }
  at_ = at;
}

void CompactRowWriter::Flush() {
  if (at_ == buffer_.get()) return;
  sink_.Put(buffer_.get(), std::size_t(at_ - buffer_.get()));
  at_ = buffer_.get();
}

void CompactRowReader::Read(std::uint8_t* row) {
  const RecordLayout& layout = store_.Layout();
  std::uint8_t status = *source_.Take(1);
  if (status > usDeleted && status != kOriginalFlag) Fail("bad record status");
  row[kStatusOffset] = status;
  std::uint64_t seq = lastSeq_ + UnZigZag(source_.Varint());
  RowAccess::SetSeq(row, seq);
  lastSeq_ = seq;
  const std::size_t n = layout.Count();
  CopyNarrow(row + kNullOffset, source_.Take(layout.NullBytes()), layout.NullBytes());
  if (n % 8 && (row[kNullOffset + n / 8] >> (n % 8))) Fail("null bits set past the last field");
  for (std::size_t i = 0; i < n; ++i) {
    if (RowAccess::IsNull(row, i)) continue;
    const Slot& s = layout[i];
    if (!IsOutOfLineKind(s.kind)) {
      const std::uint32_t width = SlotWidth(s);
      CopyNarrow(row + s.offset, source_.Take(width), width);
      if (s.kind == SlotKind::Bool && row[s.offset] > 1) Fail("bad Boolean value");
      if (s.kind == SlotKind::Time) {
        std::int32_t ms = RowAccess::Load<std::int32_t>(row, s);
        if (ms < 0 || ms >= 86400000) Fail("bad time value");
      }
      continue;
    }
    std::uint64_t len = source_.Varint();
    std::string_view bytes(reinterpret_cast<const char*>(source_.Take(std::size_t(len))), std::size_t(len));
    if (s.kind == SlotKind::Variant && !bytes.empty()) DecodeVariant(bytes);
    if ((s.kind == SlotKind::Text || s.kind == SlotKind::Bytes) && !s.byReference && bytes.size() <= s.capacity) {
      // In place, as RowAccess::SetBytes would put it; the rest of the slot is zero already.
      RowAccess::SetStoredLength(row, s, std::uint32_t(bytes.size()));
      if (!bytes.empty()) std::memcpy(RowAccess::InPlace(row, s), bytes.data(), bytes.size());
      continue;
    }
    RowAccess::SetNullBit(row, i, true);
    RowAccess::SetBytes(row, i, s, store_.Heap(), bytes);
  }
}

}  // namespace dbcore
