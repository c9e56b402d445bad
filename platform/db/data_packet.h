// The binary data packet of a client data set: its structure (fields and
// local indexes), its records and its change log, in the versioned format
// that docs/data-packet-format.md describes.
//
// Records travel by what they hold (packet_rows.h), written and read in
// large blocks; packets of version 1, which carried the engine's fixed-width
// row images and a list of out-of-line values, are still read.
//
// Reading checks everything before it trusts it: a truncated, inconsistent or
// hostile packet raises EDatabaseError ("Invalid data packet: ...") and never
// makes the reader allocate more than the packet's own size could fill.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/variant.h"
#include "platform/db/change_log.h"
#include "platform/db/defs.h"
#include "platform/db/field_types.h"

class TStream;

namespace dbcore {

class RecordStore;

// Where a packet is written: memory, or a stream written in large blocks.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual void Put(const void* data, std::size_t size) = 0;
};

// Where a packet is read from; Get raises the malformed-packet error when
// fewer than `size` bytes remain.
class PacketSource {
 public:
  virtual ~PacketSource() = default;
  virtual void Get(void* data, std::size_t size) = 0;
  virtual std::uint64_t Remaining() const = 0;
};

class StringSink : public PacketSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Put(const void* data, std::size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  std::string& out_;
};

class StreamSink : public PacketSink {
 public:
  explicit StreamSink(TStream& stream) : stream_(stream) {}
  ~StreamSink() override;
  void Put(const void* data, std::size_t size) override;
  // Writes what is buffered; the destructor cannot report a failure.
  void Flush();

 private:
  TStream& stream_;
  std::string buffer_;
};

class MemorySource : public PacketSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  void Get(void* data, std::size_t size) override;
  std::uint64_t Remaining() const override { return bytes_.size() - pos_; }
  // The bytes not read yet, which then count as read: a reader that needs
  // them in one piece takes them where they are.
  std::string_view TakeRest() {
    std::string_view rest = bytes_.substr(pos_);
    pos_ = bytes_.size();
    return rest;
  }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// Reads the stream from its position to its end.
class StreamSource : public PacketSource {
 public:
  explicit StreamSource(TStream& stream);
  void Get(void* data, std::size_t size) override;
  std::uint64_t Remaining() const override { return remaining_; }

 private:
  TStream& stream_;
  std::uint64_t remaining_;
};

// Per index definition, what loading learnt of the records' order: a table
// then builds an index that is sorted already without sorting it.
enum class LoadedOrder : std::uint8_t { Unknown, Sorted, SortedWithDuplicates };

// The one view of a table that the codec has: what it writes from, and what
// it loads into. The client data set implements it, so the codec needs none
// of the data set's other members.
class PacketTable {
 public:
  virtual const TFieldDefs& PacketFieldDefs() const = 0;
  virtual const TIndexDefs& PacketIndexDefs() const = 0;
  virtual const RecordStore& PacketStore() const = 0;
  virtual const ChangeLog& PacketLog() const = 0;
  // The records (not the originals of changed ones) in their order of insertion.
  virtual std::vector<std::uint32_t> PacketRows() const = 0;

  // Replaces the definitions and gives the table an empty store laid out from
  // them and an empty change log.
  virtual RecordStore& ResetStructure(const std::vector<TFieldDef>& fields, const std::vector<TIndexDef>& indexes) = 0;
  // After the rows of the store were read and checked: the change log's
  // entries, the records in their order of insertion, and per index what was
  // learnt of their order.
  virtual void RowsLoaded(const std::vector<ChangeLog::Entry>& log, std::vector<std::uint32_t> insertionOrder,
                          std::vector<LoadedOrder> indexOrders) = 0;

 protected:
  ~PacketTable() = default;
};

class PacketCodec {
 public:
  static constexpr std::uint16_t kVersion = 2;

  // The table's whole content, or with `deltaOnly` its changed records only
  // (with their original values).
  static void Write(const PacketTable& table, bool deltaOnly, PacketSink& sink);
  static std::string Write(const PacketTable& table, bool deltaOnly);
  // The same packet as a byte array variant, written in the array itself.
  static OleVariant WriteArray(const PacketTable& table, bool deltaOnly);
  // Replaces the table's field and index definitions and its records by the packet's.
  static void Read(PacketTable& table, PacketSource& source);
  // Copies the records of `incoming` (read from a packet, without changes,
  // with the same fields as `fields`) into `store`; returns their rows, which
  // the caller places in its orders.
  static std::vector<std::uint32_t> AppendRows(const PacketTable& incoming, const TFieldDefs& fields, RecordStore& store);

  // For a provider that writes the records of a packet itself: gives the
  // table an empty store laid out from its field definitions (keeping its
  // index definitions, which the packet carries), for the caller
  // to fill with rows of status usUnmodified whose sequence numbers rise;
  // Write then makes the packet of them.
  static RecordStore& PrepareRows(PacketTable& table);
  // The field definitions of the table as its packets carry them, and as
  // Read gives them back: names, types, sizes and the attributes required,
  // read-only and hidden, positions numbered from 1.
  static void CarriedFieldDefs(const PacketTable& table, TFieldDefs& out);
  // The live entries of the change log of a table that Read has filled (a
  // delta, say), in its order.
  using Change = ChangeLog::Entry;
  static constexpr std::uint32_t kNoRow = ChangeLog::kNoRow;
  static std::vector<Change> Changes(const PacketTable& table);
};

// The packet of a table without changes whose records come one at a time (a
// provider reading a cursor), each encoded into the byte array as it comes,
// so that no store holds them all: a row given back to the store once added
// leaves its room and its values for the next. The packet is the one that
// PacketCodec::WriteArray makes of the same rows held in the store.
class PacketRowStream {
 public:
  // Writes the header and the structure of `table`, whose store (its layout
  // and heap) the rows belong to; `expectedRows` (-1: not known) sizes the
  // array's first room.
  PacketRowStream(const PacketTable& table, std::int64_t expectedRows);
  ~PacketRowStream();
  PacketRowStream(const PacketRowStream&) = delete;
  PacketRowStream& operator=(const PacketRowStream&) = delete;
  // Encodes a row of status usUnmodified, its sequence number above the last one's.
  void Add(const std::uint8_t* row);
  // The packet as a byte array variant; nothing is added after.
  OleVariant Finish();

 private:
  struct Writer;
  std::unique_ptr<Writer> writer_;
};

}  // namespace dbcore
