// The text types of the system. String is native UTF-8 text; AnsiString holds
// 8-bit text in the ANSI code page (a setting, windows-1251 by default) and is
// a type of its own so that it cannot be mixed up with String by accident.
#pragma once

#include <string>
#include <string_view>

using String = std::string;

class AnsiString {
 public:
  AnsiString() = default;
  // Takes bytes that are already in the ANSI code page.
  static AnsiString FromBytes(std::string bytes) {
    AnsiString s;
    s.bytes_ = std::move(bytes);
    return s;
  }
  const std::string& Bytes() const { return bytes_; }
  const char* c_str() const { return bytes_.c_str(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  friend bool operator==(const AnsiString&, const AnsiString&) = default;

 private:
  std::string bytes_;
};
