// The compact row encoding of data packets from version 2 on: a record takes
// what its values need (numbers at their width, texts, bytes, blobs and
// variants by their length), not the widths of the engine's row images, and
// its nulls take one bit each. docs/data-packet-format.md gives the rules.
//
// Both directions work in large blocks: the writer encodes into a buffer
// that it hands to the sink a megabyte at a time, the reader decodes from a
// buffer that it refills from the source, so no per-value call reaches a
// stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/data_packet.h"
#include "platform/db/record_store.h"

namespace dbcore {

// A source read through a buffer of its own; what is not taken stays for
// the next reader, so the rest of a packet is read through it too.
class BufferedSource final : public PacketSource {
 public:
  // Bytes in memory are read where they are, without a copy.
  explicit BufferedSource(PacketSource& inner);
  void Get(void* data, std::size_t size) override;
  std::uint64_t Remaining() const override { return std::uint64_t(end_ - pos_) + inner_.Remaining(); }
  // The next `size` bytes, contiguous and valid until the next call; raises
  // the malformed-packet error when fewer remain.
  const std::uint8_t* Take(std::size_t size) {
    if (std::size_t(end_ - pos_) < size) Fill(size);
    const std::uint8_t* p = pos_;
    pos_ += size;
    return p;
  }
  // An unsigned LEB128 number of at most 64 bits.
  std::uint64_t Varint() {
    if (pos_ != end_ && *pos_ < 0x80) return *pos_++;
    return LongVarint();
  }

 private:
  void Fill(std::size_t size);
  std::uint64_t LongVarint();
  PacketSource& inner_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  const std::uint8_t* pos_ = nullptr;
  const std::uint8_t* end_ = nullptr;
};

// Writes row images of a store in the compact encoding, in the order given.
class CompactRowWriter {
 public:
  CompactRowWriter(const RecordStore& store, PacketSink& sink);
  void Write(const std::uint8_t* row);
  // Hands what is buffered to the sink; call before writing what follows the rows.
  void Flush();

 private:
  // Room for `size` more bytes at `at_`, flushing first when they do not fit.
  void Reserve(std::size_t size) {
    if (std::size_t(end_ - at_) < size) Flush();
  }
  static char* PutVarint(char* at, std::uint64_t v) {
    while (v >= 0x80) {
      *at++ = char(v | 0x80);
      v >>= 7;
    }
    *at++ = char(v);
    return at;
  }
  const RecordStore& store_;
  PacketSink& sink_;
  std::unique_ptr<char[]> buffer_;
  char* at_;
  char* end_;
  // The most a row takes besides the bytes of its out-of-line values.
  std::size_t rowBound_ = 0;
  std::uint64_t lastSeq_ = 0;
};

// Reads rows of the compact encoding into a store's rows, checking every
// value as it goes; out-of-line values enter the store's heap holding the
// row's reference.
class CompactRowReader {
 public:
  CompactRowReader(RecordStore& store, BufferedSource& source) : store_(store), source_(source) {}
  // The fewest bytes a row takes, for checking a row count against the data.
  std::size_t MinRowBytes() const { return 2 + store_.Layout().NullBytes(); }
  // Decodes the next row into `row`, which is zero-filled.
  void Read(std::uint8_t* row);

 private:
  RecordStore& store_;
  BufferedSource& source_;
  std::uint64_t lastSeq_ = 0;
};

}  // namespace dbcore
