#include "platform/rtl/decimal.h"

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

void Normalize(Decimal& d) {
  const auto first = d.digits.find_first_not_of('0');
  if (first == String::npos) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  d.digits.erase(0, first);
  d.point -= static_cast<int>(first);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
}

// Keeps the first `keep` digits, rounding on the next one.
void KeepDigits(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    Normalize(d);
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') d.digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<std::size_t>(i)];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    }
  }
  Normalize(d);
}

}  // namespace

Decimal DecimalFromDigits(bool negative, String digits, int point) {
  Decimal d;
  d.negative = negative;
  d.digits = std::move(digits);
  d.point = point;
  Normalize(d);
  return d;
}

Decimal DecimalFromDouble(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0 || !std::isfinite(value)) return d;
  char buf[40];
  // d.dddddddddddddde±x: fifteen significant digits.
  const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  const String text(buf, result.ptr);
  const auto e = text.find('e');
  return DecimalFromDigits(d.negative, text.substr(0, 1) + text.substr(2, e - 2), std::stoi(text.substr(e + 1)) + 1);
}

Decimal DecimalFromCurrency(Currency value) {
  Decimal d;
  d.negative = value.Scaled < 0;
  const std::uint64_t magnitude =
      d.negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value.Scaled) : static_cast<std::uint64_t>(value.Scaled);
  const String digits = std::to_string(magnitude);
  return DecimalFromDigits(d.negative, digits, static_cast<int>(digits.size()) - 4);
}

void RoundToDecimals(Decimal& d, int decimals) { KeepDigits(d, d.point + decimals); }

void RoundToSignificant(Decimal& d, int count) { KeepDigits(d, count); }

char DigitAt(const Decimal& d, int i) {
  return i >= 0 && i < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)] : '0';
}

String FixedDigits(const Decimal& d, int decimals, const String& decimalSeparator, const String& thousands) {
  String integral;
  for (int i = 0; i < d.point; ++i) integral += DigitAt(d, i);
  if (integral.empty()) integral = "0";
  String out;
  for (std::size_t i = 0; i < integral.size(); ++i) {
    if (i > 0 && !thousands.empty() && (integral.size() - i) % 3 == 0) out += thousands;
    out += integral[i];
  }
  if (decimals <= 0) return out;
  out += decimalSeparator;
  for (int i = 0; i < decimals; ++i) out += DigitAt(d, d.point + i);
  return out;
}

namespace {

String ExponentText(int exponent, int digits, bool plusSign) {
  String text = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(text.size()) < digits) text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
  return (exponent < 0 ? "-" : plusSign ? "+" : "") + text;
}

String Sign(const Decimal& d) { return d.negative && !d.IsZero() ? "-" : ""; }

}  // namespace

String GeneralText(Decimal d, int precision, const String& decimalSeparator) {
  RoundToSignificant(d, precision);
  if (d.IsZero()) return "0";
  const int exponent = d.Exponent();
  if (d.point <= precision && exponent >= -5) {
    const int decimals = std::max(0, static_cast<int>(d.digits.size()) - d.point);
    return Sign(d) + FixedDigits(d, decimals, decimalSeparator, String());
  }
  String mantissa(1, d.digits[0]);
  if (d.digits.size() > 1) mantissa += decimalSeparator + d.digits.substr(1);
  return Sign(d) + mantissa + "E" + ExponentText(exponent, 1, false);
}

String ScientificText(Decimal d, int precision, int exponentDigits, const String& decimalSeparator) {
  precision = std::max(precision, 1);
  RoundToSignificant(d, precision);
  const int exponent = d.IsZero() ? 0 : d.Exponent();
  String mantissa(1, DigitAt(d, 0));
  if (precision > 1) {
    mantissa += decimalSeparator;
    for (int i = 1; i < precision; ++i) mantissa += DigitAt(d, i);
  }
  return Sign(d) + mantissa + "E" + ExponentText(exponent, exponentDigits, true);
}

String NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  return String();
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The "C" locale, made once: its "." is the decimal point whatever locale
// the process has set.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return c;
}

}  // namespace

std::from_chars_result ReadDouble(const char* first, const char* last, double& value) {
  const char* p = first;
  if (p != last && *p == '-') ++p;
  int digits = 0;
  bool nonZero = false;
  const auto scanDigits = [&] {
    for (; p != last && IsDigit(*p); ++p, ++digits) nonZero = nonZero || *p != '0';
  };
  scanDigits();
  if (p != last && *p == '.') {
    ++p;
    scanDigits();
  }
  if (digits == 0) return {first, std::errc::invalid_argument};
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && IsDigit(*q)) {
      while (q != last && IsDigit(*q)) ++q;
      p = q;
    }
  }
  // strtod_l, correctly rounded, reads a terminated text: the number alone,
  // on the stack when it is short.
  const std::size_t length = std::size_t(p - first);
  char small[64];
  String large;
  const char* text = small;
  if (length < sizeof small) {
    std::memcpy(small, first, length);
    small[length] = '\0';
  } else {
    large.assign(first, length);
    text = large.c_str();
  }
  errno = 0;
  const double read = strtod_l(text, nullptr, CLocale());
  if (errno == ERANGE && (std::isinf(read) || (read == 0 && nonZero))) return {p, std::errc::result_out_of_range};
  value = read;
  return {p, std::errc()};
}
