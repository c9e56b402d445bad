// Texts of the data-set layer: its messages and the text forms of field
// values (numbers, dates), in one place so that every field class and every
// error agrees on them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/com/currency.h"
#include "platform/rtl/text_types.h"

namespace dbtext {

// printf-style formatting of a message.
template <class... Args>
String Fmt(const char* format, Args... args) {
  int n = std::snprintf(nullptr, 0, format, args...);
  String out(std::size_t(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

String IntToText(std::int64_t v);
// The general form with `precision` significant digits ("1.5", "1E20").
String FloatToText(double v, int precision = 15);
// Dates outside the years 1 to 9999 raise EConvertError.
String DateTimeToText(TDateTime v);  // date, and the time when not midnight
String DateToText(TDateTime v);
String TimeToText(TDateTime v);
// Display formats of numbers and date-times.
String FormatFloatPattern(const String& pattern, double v);
String FormatDateTimePattern(const String& pattern, TDateTime v);

// Readers raise EConvertError "'%s' is not a valid ... value" on bad text.
std::int64_t TextToInt(const String& text);
double TextToFloat(const String& text);
TDateTime TextToDateTime(const String& text);

// The names of a ";"-separated list, each trimmed; empty names are left out.
// The one reading of every such list: index and master field lists, here, in
// the tables above and in the host.
std::vector<String> SplitNames(const String& names);

}  // namespace dbtext
