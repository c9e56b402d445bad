#include "platform/rtl/format.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/decimal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/text.h"
#include "platform/rtl/utf8.h"

FormatArg::FormatArg(const WideString& text) : kind_(Kind::Text), text_(WideToUtf8(text)) {}

namespace {

class Formatter {
 public:
  Formatter(std::string_view pattern, std::span<const FormatArg> args, const TFormatSettings& settings)
      : pattern_(pattern), args_(args), settings_(settings) {}

  String Run() {
    String out;
    for (pos_ = 0; pos_ < pattern_.size();) {
      const auto percent = pattern_.find('%', pos_);
      out.append(pattern_.substr(pos_, percent == std::string_view::npos ? percent : percent - pos_));
      if (percent == std::string_view::npos) break;
      pos_ = percent + 1;
      out += Specifier();
    }
    return out;
  }

 private:
  [[noreturn]] void Invalid() const {
    throw EConvertError("Format '" + String(pattern_) + "' invalid or incompatible with argument");
  }

  const FormatArg& NextArg() {
    if (next_ >= args_.size()) throw EConvertError("No argument for format '" + String(pattern_) + "'");
    return args_[next_++];
  }

  char Peek() const { return pos_ < pattern_.size() ? pattern_[pos_] : '\0'; }

  // Digits or "*" at the current place; -1 when there are none.
  int Number() {
    if (Peek() == '*') {
      ++pos_;
      const FormatArg& arg = NextArg();
      if (arg.kind() != FormatArg::Kind::Signed) Invalid();
      return static_cast<int>(std::clamp<std::int64_t>(arg.SignedValue(), 0, 1 << 20));
    }
    if (!std::isdigit(static_cast<unsigned char>(Peek()))) return -1;
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(Peek()))) value = std::min(value * 10 + (pattern_[pos_++] - '0'), 1 << 20);
    return value;
  }

  String Specifier() {
    if (Peek() == '%') {
      ++pos_;
      return "%";
    }
    int width = Number();
    if (Peek() == ':') {
      ++pos_;
      if (width < 0) Invalid();
      next_ = static_cast<std::size_t>(width);
      width = -1;
    }
    bool left = false;
    if (Peek() == '-') {
      left = true;
      ++pos_;
    }
    if (width < 0) width = Number();
    int precision = -1;
    if (Peek() == '.') {
      ++pos_;
      precision = std::max(Number(), 0);
    }
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(Peek())));
    if (pos_ >= pattern_.size()) Invalid();
    ++pos_;
    const String body = Convert(type, precision);
    const std::size_t chars = Utf8Length(body);
    if (width < 0 || chars >= static_cast<std::size_t>(width)) return body;
    const String pad(static_cast<std::size_t>(width) - chars, ' ');
    return left ? body + pad : pad + body;
  }

  String Convert(char type, int precision) {
    switch (type) {
      case 'd':
      case 'u':
      case 'x':
        return Integer(type, NextArg(), precision);
      case 'e':
      case 'f':
      case 'g':
      case 'n':
        return Float(type, NextArg(), precision);
      case 's': {
        const FormatArg& arg = NextArg();
        if (arg.kind() != FormatArg::Kind::Text) Invalid();
        if (precision < 0) return arg.TextValue();
        return arg.TextValue().substr(0, Utf8PrefixBytes(arg.TextValue(), static_cast<std::size_t>(precision)));
      }
      default:
        Invalid();
    }
  }

  String Integer(char type, const FormatArg& arg, int precision) {
    const bool isSigned = arg.kind() == FormatArg::Kind::Signed;
    if (!isSigned && arg.kind() != FormatArg::Kind::Unsigned) Invalid();
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (type == 'd' && isSigned) {
      negative = arg.SignedValue() < 0;
      magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(arg.SignedValue())
                           : static_cast<std::uint64_t>(arg.SignedValue());
    } else {
      // u and x show the bits of a negative number, in the width of its type.
      magnitude = isSigned ? static_cast<std::uint64_t>(arg.SignedValue()) : arg.UnsignedValue();
      if (arg.Narrow()) magnitude &= 0xFFFFFFFFu;
    }
    String digits = type == 'x' ? IntToHex(magnitude, 0) : std::to_string(magnitude);
    if (static_cast<int>(digits.size()) < precision)
      digits.insert(0, static_cast<std::size_t>(precision) - digits.size(), '0');
    return (negative ? "-" : "") + digits;
  }

  String Float(char type, const FormatArg& arg, int precision) {
    Decimal d;
    if (arg.kind() == FormatArg::Kind::Float) {
      const String special = NonFiniteText(arg.FloatValue());
      if (!special.empty()) return special;
      d = DecimalFromDouble(arg.FloatValue());
    } else if (arg.kind() == FormatArg::Kind::Money) {
      d = DecimalFromCurrency(arg.MoneyValue());
    } else {
      Invalid();
    }
    const String& point = settings_.DecimalSeparator;
    if (type == 'e') return ScientificText(d, precision < 0 ? 15 : precision, 3, point);
    if (type == 'g') return GeneralText(d, precision < 0 ? 15 : std::max(precision, 1), point);
    const int decimals = precision < 0 ? 2 : precision;
    RoundToDecimals(d, decimals);
    const String thousands = type == 'n' ? settings_.ThousandSeparator : String();
    return (d.negative && !d.IsZero() ? "-" : "") + FixedDigits(d, decimals, point, thousands);
  }

  std::string_view pattern_;
  std::span<const FormatArg> args_;
  const TFormatSettings& settings_;
  std::size_t pos_ = 0;
  std::size_t next_ = 0;
};

}  // namespace

String FormatList(std::string_view pattern, std::span<const FormatArg> args) {
  return FormatList(pattern, args, FormatSettings());
}

String FormatList(std::string_view pattern, std::span<const FormatArg> args, const TFormatSettings& settings) {
  return Formatter(pattern, args, settings).Run();
}
