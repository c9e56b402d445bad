// Decimal digit strings behind the conversions of numbers to text: Format,
// FloatToStr, FormatFloat and CurrToStr all round and lay out numbers here.
//
// A double is first taken to 15 significant digits, the precision a double
// holds reliably, and rounded from there, half away from zero: 1.005 becomes
// "1.01" at two decimals, as a reader of the number expects, although its
// binary value lies a little below.
#pragma once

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
