// Integers, floats and currency amounts to text and back.
//
// The functions without settings use the process-wide FormatSettings().
// Texts that do not convert raise EConvertError: "'%s' is not a valid integer
// value" or "'%s' is not a valid floating point value", with the text.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>

#include "platform/com/currency.h"
#include "platform/rtl/format_settings.h"

template <std::integral T>
String IntToStr(T value) {
  return std::to_string(value);
}
// Upper-case hexadecimal digits, at least `digits` of them.
String IntToHex(std::uint64_t value, int digits);

// Decimal digits after an optional sign, or hexadecimal after "$" or "0x";
// leading blanks are allowed, nothing may follow.
int StrToInt(const String& text);
bool TryStrToInt(const String& text, int& value);
int StrToIntDef(const String& text, int fallback);
std::int64_t StrToInt64(const String& text);
bool TryStrToInt64(const String& text, std::int64_t& value);
std::int64_t StrToInt64Def(const String& text, std::int64_t fallback);

// At most 15 significant digits, fixed notation unless the value is below
// 0.00001 or has more than 15 integral digits (then 1.5E-7, 1E20).
String FloatToStr(double value);
String FloatToStr(double value, const TFormatSettings& settings);

// An optional sign, digits with at most one DecimalSeparator, an optional
// exponent (E or e, optional sign, digits); blanks around are allowed.
double StrToFloat(const String& text);
double StrToFloat(const String& text, const TFormatSettings& settings);
bool TryStrToFloat(const String& text, double& value);
bool TryStrToFloat(const String& text, double& value, const TFormatSettings& settings);

// A display pattern: up to three sections "positive;negative;zero" of digit
// placeholders "0" (a digit always) and "#" (a digit when significant), one
// "." for the decimal separator, "," anywhere before it to group thousands,
// "E+0", "E-0" (or "e") for scientific notation, text in single or double
// quotes, and other characters as they are. So "#,##0.00" gives 1,234.50.
String FormatFloat(const String& format, double value);
String FormatFloat(const String& format, double value, const TFormatSettings& settings);
String FormatCurr(const String& format, Currency value);
String FormatCurr(const String& format, Currency value, const TFormatSettings& settings);

// The amount with as many decimals as it has (at most four), no grouping.
String CurrToStr(Currency value);
String CurrToStr(Currency value, const TFormatSettings& settings);
// The text of StrToFloat, taken exactly and rounded to four decimals (half
// away from zero); raises the floating point error also when out of range.
Currency StrToCurr(const String& text);
Currency StrToCurr(const String& text, const TFormatSettings& settings);
bool TryStrToCurr(const String& text, Currency& value);
bool TryStrToCurr(const String& text, Currency& value, const TFormatSettings& settings);
