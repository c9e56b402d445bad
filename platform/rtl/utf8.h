// Decoding UTF-8, the encoding of String, one code point at a time: the one
// decoder that comparisons, checks and cuts of native text share.
#pragma once

#include <cstddef>
#include <string_view>

// Decodes the code point at `i` and advances `i` past it. Returns false for
// bytes that are not well-formed UTF-8 (a bad or cut sequence, an overlong
// form, a surrogate, a value past U+10FFFF); `i` then moves one byte on and
// `cp` is that byte's value, so that every text still decodes to a sequence.
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp);

// The code point at `i`, advancing `i`; malformed bytes come one at a time.
inline char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {  // most text is ASCII: no call for it
    ++i;
    return c;
  }
  char32_t cp;
  DecodeUtf8(s, i, cp);
  return cp;
}

// Whether the whole text is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);

// The number of code points of `s`.
std::size_t Utf8Length(std::string_view s);
// The bytes that the first `count` code points of `s` take.
std::size_t Utf8PrefixBytes(std::string_view s, std::size_t count);
