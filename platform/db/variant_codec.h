// Byte encodings shared by data packets and variant fields: a little-endian
// writer and a bounds-checked reader, and the encoding of an OleVariant
// (type code, then the value; arrays with their bounds and elements).
//
// The reader never reads past its end and never allocates more than the
// remaining input could describe: a truncated or malformed input raises
// EDatabaseError, whatever its content.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/com/variant.h"

namespace dbcore {

class ByteWriter {
 public:
  explicit ByteWriter(std::string& out) : out_(out) {}
  template <class T>
  void Put(T v) {
    char b[sizeof v];
    std::memcpy(b, &v, sizeof v);
    out_.append(b, sizeof v);
  }
  void PutBytes(std::string_view b) { out_.append(b); }
  // A 32-bit length, then the bytes.
  void PutString(std::string_view s) {
    Put<std::uint32_t>(std::uint32_t(s.size()));
    out_.append(s);
  }
  std::string& Out() { return out_; }

 private:
  std::string& out_;
};

class ByteReader {
 public:
  ByteReader(const void* data, std::size_t size) : p_(static_cast<const char*>(data)), size_(size) {}
  explicit ByteReader(std::string_view s) : ByteReader(s.data(), s.size()) {}

  template <class T>
  T Get() {
    Need(sizeof(T));
    T v;
    std::memcpy(&v, p_ + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  std::string_view GetBytes(std::size_t n) {
    Need(n);
    std::string_view s(p_ + pos_, n);
    pos_ += n;
    return s;
  }
  std::string_view GetString() { return GetBytes(Get<std::uint32_t>()); }
  std::size_t Remaining() const { return size_ - pos_; }
  std::size_t Position() const { return pos_; }
  bool AtEnd() const { return pos_ == size_; }
  // Raises the malformed-input error unless `n` more bytes are there.
  void Need(std::size_t n) const;
  [[noreturn]] static void Fail(const char* what);

 private:
  const char* p_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void EncodeVariant(const OleVariant& v, std::string& out);
void WriteVariant(ByteWriter& w, const OleVariant& v);
OleVariant ReadVariant(ByteReader& r);
// A whole encoded variant; raises when bytes are left over.
OleVariant DecodeVariant(std::string_view bytes);

}  // namespace dbcore
