// The binary data packet of a client data set: its structure (fields and
// local indexes), its records and its change log, in the versioned format
// that docs/data-packet-format.md describes.
//
// Records travel as the engine's own fixed-width row images, so that saving
// and loading a table move whole pages of rows rather than single values;
// out-of-line values follow them in a list that the rows refer to by number.
//
// Reading checks everything before it trusts it: a truncated, inconsistent or
// hostile packet raises EDatabaseError ("Invalid data packet: ...") and never
// makes the reader allocate more than the packet's own size could fill.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/field_types.h"

class TClientDataSet;
class TStream;

namespace dbcore {
class RecordStore;
}

namespace dbcore {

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

class PacketCodec {
 public:
  static constexpr std::uint16_t kVersion = 1;

  // The data set's whole content, or with `deltaOnly` its changed records
  // only (with their original values).
  static void Write(const TClientDataSet& ds, bool deltaOnly, PacketSink& sink);
  static std::string Write(const TClientDataSet& ds, bool deltaOnly);
  // Replaces the (closed) data set's field and index definitions and its
  // records by the packet's.
  static void Read(TClientDataSet& ds, PacketSource& source);
  // Adds the records of a packet without changes whose fields match the
  // open data set's; returns their rows, which the caller places in the orders.
  static std::vector<std::uint32_t> Append(TClientDataSet& ds, std::string_view bytes);

  // For a provider that writes the records of a packet itself: gives the
  // (closed) data set an empty store laid out from its field definitions, for
  // the caller to fill with rows of status usUnmodified whose sequence
  // numbers rise; Write then makes the packet of them.
  static RecordStore& PrepareRows(TClientDataSet& ds);
  // The change log of a data set that Read has filled (a delta, say), in its
  // order: the kind, the row and the row of the original values (kNoRow when
  // the change has none).
  struct Change {
    TUpdateStatus kind;
    std::uint32_t row;
    std::uint32_t original;
  };
  static constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  static std::vector<Change> Changes(const TClientDataSet& ds);
};

}  // namespace dbcore
