#include "platform/rtl/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/rtl/decimal.h"
#include "platform/rtl/exceptions.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The integer text rules, for any range up to 64 bits.
bool ParseInteger(const String& text, std::int64_t min, std::int64_t max, std::int64_t& out) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return false;
  std::uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  const auto result = std::from_chars(text.data() + i, end, magnitude, base);
  if (result.ec != std::errc() || result.ptr != end) return false;
  // Hexadecimal texts may give the bit pattern of a negative number.
  if (base == 16 && !negative) {
    const std::uint64_t width = max == std::numeric_limits<std::int64_t>::max() ? ~std::uint64_t{0} : 0xFFFFFFFFu;
    if (magnitude > width) return false;
    out = width == 0xFFFFFFFFu ? static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude))
                               : static_cast<std::int64_t>(magnitude);
    return true;
  }
  if (negative) {
    if (magnitude > std::uint64_t{0} - static_cast<std::uint64_t>(min)) return false;
    out = static_cast<std::int64_t>(std::uint64_t{0} - magnitude);
    return true;
  }
  if (magnitude > static_cast<std::uint64_t>(max)) return false;
  out = static_cast<std::int64_t>(magnitude);
  return true;
}

[[noreturn]] void InvalidInteger(const String& text) {
  throw EConvertError("'" + text + "' is not a valid integer value");
}

[[noreturn]] void InvalidFloat(const String& text) {
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

// A number text split into its parts: the digits without the decimal point
// (leading zeros kept), the count of digits before the point, and the exponent.
struct NumberText {
  bool negative = false;
  String digits;
  int integralDigits = 0;
  long exponent = 0;
};

bool ParseNumberText(const String& text, const String& decimalSeparator, NumberText& out) {
  std::size_t i = 0, end = text.size();
  while (i < end && IsBlank(text[i])) ++i;
  while (end > i && IsBlank(text[end - 1])) --end;
  if (i < end && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  bool point = false;
  while (i < end) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      out.digits += c;
      if (!point) ++out.integralDigits;
      ++i;
    } else if (!point && !decimalSeparator.empty() && text.compare(i, decimalSeparator.size(), decimalSeparator) == 0) {
      point = true;
      i += decimalSeparator.size();
    } else {
      break;
    }
  }
  if (out.digits.empty()) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < end && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
    if (i == end) return false;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i)
      out.exponent = std::min(out.exponent * 10 + (text[i] - '0'), 100000L);
    if (negativeExponent) out.exponent = -out.exponent;
  }
  return i == end;
}

Decimal ToDecimal(const NumberText& n) {
  return DecimalFromDigits(n.negative, n.digits, static_cast<int>(n.integralDigits + n.exponent));
}

}  // namespace

String IntToHex(std::uint64_t value, int digits) {
  char buf[17];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, 16);
  String text(buf, result.ptr);
  for (char& c : text) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return text;
}

bool TryStrToInt(const String& text, int& value) {
  std::int64_t v = 0;
  if (!ParseInteger(text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), v)) return false;
  value = static_cast<int>(v);
  return true;
}

int StrToInt(const String& text) {
  int value = 0;
  if (!TryStrToInt(text, value)) InvalidInteger(text);
  return value;
}

int StrToIntDef(const String& text, int fallback) {
  int value = 0;
  return TryStrToInt(text, value) ? value : fallback;
}

bool TryStrToInt64(const String& text, std::int64_t& value) {
  return ParseInteger(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), value);
}

std::int64_t StrToInt64(const String& text) {
  std::int64_t value = 0;
  if (!TryStrToInt64(text, value)) InvalidInteger(text);
  return value;
}

std::int64_t StrToInt64Def(const String& text, std::int64_t fallback) {
  std::int64_t value = 0;
  return TryStrToInt64(text, value) ? value : fallback;
}

String FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }

String FloatToStr(double value, const TFormatSettings& settings) {
  const String special = NonFiniteText(value);
  return special.empty() ? GeneralText(DecimalFromDouble(value), 15, settings.DecimalSeparator) : special;
}

bool TryStrToFloat(const String& text, double& value) { return TryStrToFloat(text, value, FormatSettings()); }

bool TryStrToFloat(const String& text, double& value, const TFormatSettings& settings) {
  NumberText n;
  if (!ParseNumberText(text, settings.DecimalSeparator, n)) return false;
  const auto integral = static_cast<std::size_t>(n.integralDigits);
  const String plain = (n.negative ? "-0" : "0") + n.digits.substr(0, integral) + "." + n.digits.substr(integral) +
                       "0e" + std::to_string(n.exponent);
  double v = 0;
  const auto result = ReadDouble(plain.data(), plain.data() + plain.size(), v);
  // Values too small to represent become 0; too large ones do not convert.
  if (result.ec == std::errc::result_out_of_range) {
    if (n.exponent > 0) return false;
    v = n.negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

double StrToFloat(const String& text) { return StrToFloat(text, FormatSettings()); }

double StrToFloat(const String& text, const TFormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings)) InvalidFloat(text);
  return value;
}

String CurrToStr(Currency value) { return CurrToStr(value, FormatSettings()); }

String CurrToStr(Currency value, const TFormatSettings& settings) {
  const Decimal d = DecimalFromCurrency(value);
  const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.point);
  return (d.negative ? "-" : "") + FixedDigits(d, decimals, settings.DecimalSeparator, String());
}

bool TryStrToCurr(const String& text, Currency& value) { return TryStrToCurr(text, value, FormatSettings()); }

bool TryStrToCurr(const String& text, Currency& value, const TFormatSettings& settings) {
  NumberText n;
  if (!ParseNumberText(text, settings.DecimalSeparator, n)) return false;
  Decimal d = ToDecimal(n);
  RoundToDecimals(d, 4);
  // At most 19 digits of ten-thousandths fit the 64-bit range.
  if (d.point + 4 > 19) return false;
  std::uint64_t magnitude = 0;
  for (int i = 0; i < d.point + 4; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(DigitAt(d, i) - '0');
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (d.negative ? 1 : 0);
  if (magnitude > limit) return false;
  value = Currency::FromScaled(d.negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude)
                                          : static_cast<std::int64_t>(magnitude));
  return true;
}

Currency StrToCurr(const String& text) { return StrToCurr(text, FormatSettings()); }

Currency StrToCurr(const String& text, const TFormatSettings& settings) {
  Currency value;
  if (!TryStrToCurr(text, value, settings)) InvalidFloat(text);
  return value;
}

namespace {

// One section of a display pattern, read into its placeholders and literals.
struct Pattern {
  struct Token {
    enum Kind { Digit, Point, Exponent, Literal } kind;
    String text;        // the literal text
    bool zero = false;  // a "0" placeholder
  };
  std::vector<Token> tokens;
  int integralPlaceholders = 0;
  int minIntegral = 0;  // placeholders from the first "0" before the point on
  int minDecimals = 0;  // placeholders up to the last "0" after the point
  int maxDecimals = 0;
  bool thousands = false;
  bool scientific = false;
  bool exponentPlus = false;
  int exponentDigits = 0;
};

// Splits the pattern at ";" outside quotes.
std::vector<String> Sections(const String& format) {
  std::vector<String> sections(1);
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      sections.emplace_back();
      continue;
    }
    sections.back() += c;
  }
  return sections;
}

Pattern ParsePattern(const String& section) {
  Pattern p;
  bool afterPoint = false;
  int firstZero = -1;
  for (std::size_t i = 0; i < section.size(); ++i) {
    const char c = section[i];
    if (c == '"' || c == '\'') {
      const auto end = section.find(c, i + 1);
      const auto stop = end == String::npos ? section.size() : end;
      p.tokens.push_back({Pattern::Token::Literal, section.substr(i + 1, stop - i - 1)});
      i = stop;
    } else if (c == '0' || c == '#') {
      p.tokens.push_back({Pattern::Token::Digit, String(), c == '0'});
      if (!afterPoint) {
        if (c == '0' && firstZero < 0) firstZero = p.integralPlaceholders;
        ++p.integralPlaceholders;
      } else {
        ++p.maxDecimals;
        if (c == '0') p.minDecimals = p.maxDecimals;
      }
    } else if (c == '.' && !afterPoint && !p.scientific) {
      afterPoint = true;
      p.tokens.push_back({Pattern::Token::Point, String()});
    } else if (c == ',' && !afterPoint) {
      p.thousands = true;
    } else if ((c == 'E' || c == 'e') && !p.scientific && i + 1 < section.size() &&
               (section[i + 1] == '+' || section[i + 1] == '-')) {
      p.scientific = true;
      p.exponentPlus = section[i + 1] == '+';
      i += 2;
      while (i < section.size() && section[i] == '0' && p.exponentDigits < 4) {
        ++p.exponentDigits;
        ++i;
      }
      --i;
      p.tokens.push_back({Pattern::Token::Exponent, String()});
    } else {
      p.tokens.push_back({Pattern::Token::Literal, String(1, c)});
    }
  }
  if (firstZero >= 0) p.minIntegral = p.integralPlaceholders - firstZero;
  return p;
}

// Rounds d as the pattern shows it; the exponent of scientific notation.
int RoundForPattern(const Pattern& p, Decimal& d) {
  if (!p.scientific) {
    RoundToDecimals(d, p.maxDecimals);
    return 0;
  }
  const int integral = std::max(p.integralPlaceholders, 1);
  RoundToSignificant(d, integral + p.maxDecimals);
  if (d.IsZero()) return 0;
  const int exponent = d.point - integral;
  d.point = integral;
  return exponent;
}

String Render(const Pattern& p, const Decimal& d, int exponent, const TFormatSettings& settings) {
  String integral;
  for (int i = 0; i < d.point; ++i) integral += DigitAt(d, i);
  if (static_cast<int>(integral.size()) < p.minIntegral)
    integral.insert(0, static_cast<std::size_t>(p.minIntegral) - integral.size(), '0');
  const int decimals = std::clamp(static_cast<int>(d.digits.size()) - d.point, p.minDecimals, p.maxDecimals);

  const int length = static_cast<int>(integral.size());
  const int offset = length - p.integralPlaceholders;  // digits beyond the placeholders go to the first one
  auto emitDigit = [&](String& out, int j) {
    if (j > 0 && p.thousands && (length - j) % 3 == 0) out += settings.ThousandSeparator;
    out += integral[static_cast<std::size_t>(j)];
  };

  String out;
  int placeholder = 0, decimal = 0;
  bool afterPoint = false;
  for (const Pattern::Token& t : p.tokens) {
    switch (t.kind) {
      case Pattern::Token::Literal:
        out += t.text;
        break;
      case Pattern::Token::Point:
        afterPoint = true;
        if (decimals > 0) out += settings.DecimalSeparator;
        break;
      case Pattern::Token::Exponent: {
        String digits = std::to_string(exponent < 0 ? -exponent : exponent);
        if (static_cast<int>(digits.size()) < p.exponentDigits)
          digits.insert(0, static_cast<std::size_t>(p.exponentDigits) - digits.size(), '0');
        out += "E" + String(exponent < 0 ? "-" : p.exponentPlus ? "+" : "") + digits;
        break;
      }
      case Pattern::Token::Digit:
        if (afterPoint) {
          if (decimal < decimals) out += DigitAt(d, d.point + decimal);
          ++decimal;
          break;
        }
        for (int j = placeholder == 0 ? 0 : placeholder + offset; j <= placeholder + offset; ++j)
          if (j >= 0) emitDigit(out, j);
        ++placeholder;
        break;
    }
  }
  return out;
}

String FormatDecimal(const String& format, const Decimal& value, const String& general,
                     const TFormatSettings& settings) {
  const std::vector<String> sections = Sections(format);
  auto section = [&](std::size_t i) { return i < sections.size() ? sections[i] : String(); };
  String chosen = section(0);
  Decimal d = value;
  const bool useNegative = value.negative && !value.IsZero() && !section(1).empty();
  if (useNegative) chosen = section(1);
  d.negative = false;
  if (chosen.empty()) return general;

  Pattern p = ParsePattern(chosen);
  int exponent = RoundForPattern(p, d);
  if (d.IsZero() && !section(2).empty()) {
    p = ParsePattern(section(2));
    d = Decimal();
    exponent = RoundForPattern(p, d);
    return Render(p, d, exponent, settings);
  }
  const bool minus = value.negative && !useNegative && !d.IsZero();
  return (minus ? "-" : "") + Render(p, d, exponent, settings);
}

}  // namespace

String FormatFloat(const String& format, double value) { return FormatFloat(format, value, FormatSettings()); }

String FormatFloat(const String& format, double value, const TFormatSettings& settings) {
  const String special = NonFiniteText(value);
  if (!special.empty()) return special;
  return FormatDecimal(format, DecimalFromDouble(value), FloatToStr(value, settings), settings);
}

String FormatCurr(const String& format, Currency value) { return FormatCurr(format, value, FormatSettings()); }

String FormatCurr(const String& format, Currency value, const TFormatSettings& settings) {
  return FormatDecimal(format, DecimalFromCurrency(value), CurrToStr(value, settings), settings);
}
