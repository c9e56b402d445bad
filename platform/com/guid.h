// The 16-byte globally unique identifier of classes and interfaces, in the
// usual field layout, with its braced 38-character text form.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::uint8_t Data4[8] = {};

  friend constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.Data4[i] != b.Data4[i]) return false;
    return true;
  }

  constexpr bool IsNull() const { return *this == GUID{}; }

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either
  // case). Returns false, leaving `out` untouched, for any other text.
  static constexpr bool TryParse(std::string_view text, GUID& out) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    GUID g;
    std::size_t pos = 1;
    auto hex = [&](int digits, std::uint64_t& value) {
      value = 0;
      for (int i = 0; i < digits; ++i, ++pos) {
        char c = text[pos];
        int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        value = value * 16 + static_cast<std::uint64_t>(d);
      }
      return true;
    };
    auto dash = [&] { return text[pos++] == '-'; };
    std::uint64_t v = 0;
    if (!hex(8, v) || !dash()) return false;
    g.Data1 = static_cast<std::uint32_t>(v);
    if (!hex(4, v) || !dash()) return false;
    g.Data2 = static_cast<std::uint16_t>(v);
    if (!hex(4, v) || !dash()) return false;
    g.Data3 = static_cast<std::uint16_t>(v);
    for (int i = 0; i < 2; ++i) {
      if (!hex(2, v)) return false;
      g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    if (!dash()) return false;
    for (int i = 2; i < 8; ++i) {
      if (!hex(2, v)) return false;
      g.Data4[i] = static_cast<std::uint8_t>(v);
    }
    out = g;
    return true;
  }

  // For identifiers written in the code: a malformed literal fails to compile.
  static consteval GUID Literal(std::string_view text) {
    GUID g;
    if (!TryParse(text, g)) throw std::invalid_argument("malformed GUID literal");
    return g;
  }
};

using CLSID = GUID;
using IID = GUID;

// The braced form with upper-case digits, e.g. {00020400-0000-0000-C000-000000000046}.
std::string GUIDToString(const GUID& guid);

// Parses the braced 38-character form; any other text raises EConvertError
// "'%s' is not a valid GUID value" with the text in place of %s.
GUID StringToGUID(std::string_view text);

template <>
struct std::hash<GUID> {
  std::size_t operator()(const GUID& g) const noexcept {
    std::size_t h = g.Data1 ^ (std::size_t{g.Data2} << 16) ^ (std::size_t{g.Data3} << 32);
    for (int i = 0; i < 8; ++i) h = h * 131 + g.Data4[i];
    return h;
  }
};
