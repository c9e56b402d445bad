#include "platform/rtl/format_settings.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <memory>

namespace {

String ToUtf8(const icu::UnicodeString& s) {
  String out;
  s.toUTF8String(out);
  return out;
}

bool IsPatternLetter(UChar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The locale's pattern of a date or time style, e.g. "dd.MM.y" or "h:mm:ss a".
icu::UnicodeString StylePattern(const icu::Locale& locale, bool date, icu::DateFormat::EStyle style) {
  std::unique_ptr<icu::DateFormat> format(date ? icu::DateFormat::createDateInstance(style, locale)
                                               : icu::DateFormat::createTimeInstance(style, locale));
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get());
  icu::UnicodeString pattern;
  if (simple) simple->toPattern(pattern);
  return pattern;
}

// The first character between two fields of a pattern, outside quotes.
String FirstSeparator(const icu::UnicodeString& pattern, const String& fallback) {
  bool quoted = false, afterField = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const UChar c = pattern[i];
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted && IsPatternLetter(c)) {
      afterField = true;
    } else if (!quoted && afterField && c != ' ') {
      return ToUtf8(icu::UnicodeString(c));
    }
  }
  return fallback;
}

// Rewrites an ICU date-time pattern in the letters of FormatDateTime, with
// `separator` (a date or time separator) replaced by `placeholder`.
String ConvertPattern(const icu::UnicodeString& pattern, const String& separator, char placeholder) {
  const icu::UnicodeString sep = icu::UnicodeString::fromUTF8(separator);
  String out;
  for (int32_t i = 0; i < pattern.length();) {
    const UChar c = pattern[i];
    if (c == '\'') {
      const int32_t end = pattern.indexOf(UChar('\''), i + 1);
      const int32_t stop = end < 0 ? pattern.length() : end;
      if (stop == i + 1) {
        out += "\"'\"";  // '' is a quote character
      } else {
        icu::UnicodeString literal;
        pattern.extract(i + 1, stop - i - 1, literal);
        out += "\"" + ToUtf8(literal) + "\"";
      }
      i = stop + 1;
      continue;
    }
    if (!IsPatternLetter(c)) {
      if (sep.length() > 0 && pattern.compare(i, sep.length(), sep) == 0) {
        out += placeholder;
        i += sep.length();
      } else {
        out += ToUtf8(icu::UnicodeString(c));
        ++i;
      }
      continue;
    }
    int32_t n = 1;
    while (i + n < pattern.length() && pattern[i + n] == c) ++n;
    i += n;
    const std::size_t count = static_cast<std::size_t>(n);
    switch (c) {
      case 'y':
      case 'Y':
        out += n == 2 ? "yy" : "yyyy";
        break;
      case 'M':
      case 'L':
        out += String(std::min<std::size_t>(count, 4), 'm');
        break;
      case 'd':
        out += String(std::min<std::size_t>(count, 2), 'd');
        break;
      case 'E':
      case 'c':
        out += n >= 4 ? "dddd" : "ddd";
        break;
      case 'H':
      case 'h':
      case 'K':
      case 'k':
        out += String(std::min<std::size_t>(count, 2), 'h');
        break;
      case 'm':
        out += String(std::min<std::size_t>(count, 2), 'n');
        break;
      case 's':
        out += String(std::min<std::size_t>(count, 2), 's');
        break;
      case 'S':
        out += "zzz";
        break;
      case 'a':
        out += "ampm";
        break;
      default:
        break;  // eras, time zones and the like have no counterpart
    }
  }
  return out;
}

}  // namespace

TFormatSettings DefaultFormatSettings() {
  TFormatSettings s;
  const icu::Locale locale = icu::Locale::getDefault();
  UErrorCode err = U_ZERO_ERROR;
  const icu::DecimalFormatSymbols numbers(locale, err);
  if (U_SUCCESS(err)) {
    s.DecimalSeparator = ToUtf8(numbers.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
    s.ThousandSeparator = ToUtf8(numbers.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
  }

  const icu::UnicodeString shortDate = StylePattern(locale, true, icu::DateFormat::kShort);
  const icu::UnicodeString longDate = StylePattern(locale, true, icu::DateFormat::kLong);
  const icu::UnicodeString shortTime = StylePattern(locale, false, icu::DateFormat::kShort);
  const icu::UnicodeString longTime = StylePattern(locale, false, icu::DateFormat::kMedium);
  if (!shortDate.isEmpty()) {
    s.DateSeparator = FirstSeparator(shortDate, s.DateSeparator);
    s.ShortDateFormat = ConvertPattern(shortDate, s.DateSeparator, '/');
  }
  if (!longDate.isEmpty()) s.LongDateFormat = ConvertPattern(longDate, String(), '/');
  if (!longTime.isEmpty()) {
    s.TimeSeparator = FirstSeparator(longTime, s.TimeSeparator);
    s.LongTimeFormat = ConvertPattern(longTime, s.TimeSeparator, ':');
  }
  if (!shortTime.isEmpty()) s.ShortTimeFormat = ConvertPattern(shortTime, s.TimeSeparator, ':');

  err = U_ZERO_ERROR;
  const icu::DateFormatSymbols names(locale, err);
  if (U_FAILURE(err)) return s;
  int32_t count = 0;
  const icu::UnicodeString* ampm = names.getAmPmStrings(count);
  if (count >= 2) {
    s.TimeAMString = ToUtf8(ampm[0]);
    s.TimePMString = ToUtf8(ampm[1]);
  }
  auto fill = [](auto& target, const icu::UnicodeString* list, int32_t n, int32_t first) {
    for (std::size_t i = 0; i < target.size() && first + static_cast<int32_t>(i) < n; ++i)
      target[i] = ToUtf8(list[first + static_cast<int32_t>(i)]);
  };
  using Symbols = icu::DateFormatSymbols;
  const icu::UnicodeString* list = names.getMonths(count, Symbols::FORMAT, Symbols::ABBREVIATED);
  fill(s.ShortMonthNames, list, count, 0);
  list = names.getMonths(count, Symbols::FORMAT, Symbols::WIDE);
  fill(s.LongMonthNames, list, count, 0);
  // ICU's weekday lists start with an empty entry, Sunday at index 1.
  list = names.getWeekdays(count, Symbols::FORMAT, Symbols::ABBREVIATED);
  fill(s.ShortDayNames, list, count, 1);
  list = names.getWeekdays(count, Symbols::FORMAT, Symbols::WIDE);
  fill(s.LongDayNames, list, count, 1);
  return s;
}

TFormatSettings& FormatSettings() {
  static TFormatSettings settings = DefaultFormatSettings();
  return settings;
}
