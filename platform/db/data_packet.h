// The binary data packet of a client data set: its structure (fields and
// local indexes), its records and its change log, in the versioned format
// that docs/data-packet-format.md describes.
//
// Reading checks everything before it trusts it: a truncated, inconsistent or
// hostile packet raises EDatabaseError ("Invalid data packet: ...") and never
// makes the reader allocate more than a bounded multiple of its size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TClientDataSet;

namespace dbcore {

class PacketCodec {
 public:
  static constexpr std::uint16_t kVersion = 1;

  // The packet of the data set's whole content, or with `deltaOnly` of its
  // changed records only (with their original values).
  static std::string Write(const TClientDataSet& ds, bool deltaOnly);
  // Replaces the (closed) data set's field and index definitions and its
  // storage by the packet's.
  static void Read(TClientDataSet& ds, std::string_view bytes);
  // Adds the records of a packet whose fields match the open data set's;
  // returns their rows, which the caller places in the orders.
  static std::vector<std::uint32_t> Append(TClientDataSet& ds, std::string_view bytes);
};

}  // namespace dbcore
