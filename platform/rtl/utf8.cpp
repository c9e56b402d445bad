#include "platform/rtl/utf8.h"

bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    cp = c;
    return true;
  }
  const std::size_t n = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  char32_t value = c & (0x7F >> n);
  bool ok = n != 0 && i + n <= s.size();
  for (std::size_t k = 1; ok && k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    ok = (cc & 0xC0) == 0x80;
    value = value << 6 | (cc & 0x3F);
  }
  // The shortest form only; no surrogates, nothing beyond U+10FFFF.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  ok = ok && value >= kMin[n] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
  if (!ok) {
    ++i;
    cp = c;
    return false;
  }
  i += n;
  cp = value;
  return true;
}

bool IsValidUtf8(std::string_view s) {
  char32_t cp;
  for (std::size_t i = 0; i < s.size();)
    if (!DecodeUtf8(s, i, cp)) return false;
  return true;
}

std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) NextCodePoint(s, i);
  return n;
}

std::size_t Utf8PrefixBytes(std::string_view s, std::size_t count) {
  // No text has more code points than bytes, so a short one is whole.
  if (s.size() <= count) return s.size();
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < s.size(); ++n) NextCodePoint(s, i);
  return i;
}
