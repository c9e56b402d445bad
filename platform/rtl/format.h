// Format: printf-style patterns filled with a list of values.
//
// A specifier is "%" [index ":"] ["-"] [width] ["." precision] type, width
// and precision also as "*" (taken from the next integer argument):
//   d  integer in decimal; precision is the least number of digits
//   u  integer as unsigned; x  integer in upper-case hexadecimal
//   s  text; precision is the most characters
//   f  fixed (precision 2 by default); n  fixed with thousand separators
//   e  scientific d.ddd...E+ddd (15 digits by default)
//   g  the shorter of fixed and scientific (15 digits by default)
//   %% a percent sign
// Widths and precisions count characters, not bytes; "-" aligns left.
// Integers suit only d, u and x, floats and currency only e, f, g and n, and
// texts only s: anything else raises EConvertError "Format '%s' invalid or
// incompatible with argument" with the pattern; too few arguments raise
// EConvertError "No argument for format '%s'".
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/com/currency.h"
#include "platform/com/widestring.h"
#include "platform/rtl/format_settings.h"

// One value for Format: an integer, a float, a currency amount or a text.
class FormatArg {
 public:
  enum class Kind { Signed, Unsigned, Float, Money, Text };

  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FormatArg(T value) : narrow_(sizeof(T) <= 4) {
    if constexpr (std::signed_integral<T>) {
      kind_ = Kind::Signed;
      signed_ = value;
    } else {
      kind_ = Kind::Unsigned;
      unsigned_ = value;
    }
  }
  FormatArg(double value) : kind_(Kind::Float), float_(value) {}
  FormatArg(Currency value) : kind_(Kind::Money), money_(value) {}
  FormatArg(char c) : kind_(Kind::Text), text_(1, c) {}
  FormatArg(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
  FormatArg(std::string_view text) : kind_(Kind::Text), text_(text) {}
  FormatArg(const String& text) : kind_(Kind::Text), text_(text) {}
  FormatArg(const WideString& text);

  Kind kind() const { return kind_; }
  // Integers: the value and whether it came from a type of 32 bits or less.
  std::int64_t SignedValue() const { return signed_; }
  std::uint64_t UnsignedValue() const { return unsigned_; }
  bool Narrow() const { return narrow_; }
  double FloatValue() const { return float_; }
  Currency MoneyValue() const { return money_; }
  const String& TextValue() const { return text_; }

 private:
  Kind kind_ = Kind::Signed;
  bool narrow_ = false;
  std::int64_t signed_ = 0;
  std::uint64_t unsigned_ = 0;
  double float_ = 0;
  Currency money_;
  String text_;
};

// The pattern filled with the arguments, under FormatSettings() or `settings`.
String FormatList(std::string_view pattern, std::span<const FormatArg> args);
String FormatList(std::string_view pattern, std::span<const FormatArg> args, const TFormatSettings& settings);

template <class... Args>
String Format(std::string_view pattern, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return FormatList(pattern, list);
}
