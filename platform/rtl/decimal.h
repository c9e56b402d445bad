// Decimal digit strings behind the conversions of numbers to text: Format,
// FloatToStr, FormatFloat and CurrToStr all round and lay out numbers here.
//
// A double is first taken to 15 significant digits, the precision a double
// holds reliably, and rounded from there, half away from zero: 1.005 becomes
// "1.01" at two decimals, as a reader of the number expects, although its
// binary value lies a little below.
#pragma once

#include <charconv>
#include <cstdint>

#include "platform/com/currency.h"
#include "platform/rtl/text_types.h"

struct Decimal {
  bool negative = false;
  String digits;  // no leading or trailing zeros; empty for zero
  int point = 0;  // the value is 0.<digits> times 10^point

  bool IsZero() const { return digits.empty(); }
  // The exponent of the first digit in scientific notation.
  int Exponent() const { return point - 1; }
};

// The number 0.<digits> times 10^point, digits stripped of leading and
// trailing zeros.
Decimal DecimalFromDigits(bool negative, String digits, int point);
// 15 significant digits of a finite double.
Decimal DecimalFromDouble(double value);
Decimal DecimalFromCurrency(Currency value);

// Round half away from zero to `decimals` places after the point, or to
// `count` significant digits.
void RoundToDecimals(Decimal& d, int decimals);
void RoundToSignificant(Decimal& d, int count);

// The number laid out in fixed notation with exactly `decimals` places, digits
// of the integral part grouped by threes with `thousands` (when not empty).
// The sign is left to the caller.
String FixedDigits(const Decimal& d, int decimals, const String& decimalSeparator, const String& thousands);

// The digit at position i (0 is the first digit of `digits`), '0' outside.
char DigitAt(const Decimal& d, int i);

// The shortest text of d with at most `precision` significant digits: fixed
// notation while the value is at least 0.00001 and has no more integral
// digits than `precision`, else d.dddE±x with as few exponent digits as
// needed. Rounds d first. Sign included.
String GeneralText(Decimal d, int precision, const String& decimalSeparator);

// d.ddd...E±xxx with `precision` significant digits and at least
// `exponentDigits` exponent digits. Rounds d first. Sign included.
String ScientificText(Decimal d, int precision, int exponentDigits, const String& decimalSeparator);

// "NAN", "INF" or "-INF" for a value that is not finite; empty otherwise.
String NonFiniteText(double value);

// Reads the decimal number at the start of [first, last) as std::from_chars
// reads a double in its general format (which not every C++ library has):
// an optional "-", digits with at most one "." (one digit at least), and an
// exponent when one follows ("e" or "E", an optional sign, digits). The value
// is the double nearest to the text, ties to even, whatever the process
// locale. Answers where the number ends; invalid_argument when no number
// starts at `first`, result_out_of_range when its magnitude is beyond a
// double's or a number other than zero would become zero (`value` is then
// left as it was). "inf", "nan" and hexadecimal numbers are not read.
std::from_chars_result ReadDouble(const char* first, const char* last, double& value);
