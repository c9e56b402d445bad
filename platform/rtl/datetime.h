// TDateTime, the OLE date: days since 30 December 1899 as the integral part,
// the time of day as the fraction (also positive before that day, so -1.25 is
// 29 December 1899, 6:00). Encoding, decoding, the clock, and dates as text.
//
// FormatDateTime reads these specifiers, in either letter case:
//   c       ShortDateFormat, then a blank and LongTimeFormat unless midnight
//   d dd    day; ddd dddd day name; ddddd ShortDateFormat; dddddd LongDateFormat
//   m mm    month (minute right after an hour); mmm mmmm month name
//   yy yyyy year in two or four digits
//   h hh    hour (1 to 12 when the format has an am/pm specifier)
//   n nn    minute;  s ss second;  z zzz millisecond
//   t tt    ShortTimeFormat, LongTimeFormat
//   am/pm a/p  the marker in the specifier's letter case; ampm the settings'
//   /       DateSeparator;  :  TimeSeparator
//   "x" 'x' literal text; any other character stands for itself
// so "dd.mm.yyyy", whose points are literal, gives the same text under every
// locale, while "dd/mm/yyyy" follows the locale's separator.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/currency.h"
#include "platform/rtl/format_settings.h"

// Years 1 to 9999; EConvertError "Invalid argument to date encode" otherwise.
TDateTime EncodeDate(int Year, int Month, int Day);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& out);
// EConvertError "Invalid argument to time encode" outside 0:00:00.000 to 23:59:59.999.
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& out);
// The date plus the time of day, also for dates before 30 December 1899.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);

// Rounded to the millisecond. Values outside the years 1 to 9999 (and values
// that are not numbers) raise EConvertError "Invalid date and time value".
void DecodeDate(TDateTime value, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime value, int& Hour, int& Min, int& Sec, int& MSec);
// 1 for Sunday to 7 for Saturday.
int DayOfWeek(TDateTime value);

// Local time of the clock.
TDateTime Now();
TDateTime Date();
// A moment of the system clock (seconds and nanoseconds since 1970 UTC) in
// local time.
TDateTime UnixToLocalDateTime(std::int64_t seconds, std::int64_t nanoseconds);

String FormatDateTime(const String& Format, TDateTime value);
String FormatDateTime(const String& Format, TDateTime value, const TFormatSettings& settings);
// "c", "ddddd" and "tt".
String DateTimeToStr(TDateTime value);
String DateTimeToStr(TDateTime value, const TFormatSettings& settings);
String DateToStr(TDateTime value);
String TimeToStr(TDateTime value);

// A date is two or three numbers separated by DateSeparator, in the order of
// day, month and year in ShortDateFormat (a missing year is this year; a
// year of one or two digits lies within 50 years of this one). A time is
// h:n[:s[.z]] with TimeSeparator and an optional AM/PM marker. Failures
// raise EConvertError "'%s' is not a valid date" (or "time", or "date and
// time").
TDateTime StrToDate(const String& text);
TDateTime StrToDate(const String& text, const TFormatSettings& settings);
bool TryStrToDate(const String& text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToTime(const String& text);
TDateTime StrToTime(const String& text, const TFormatSettings& settings);
bool TryStrToTime(const String& text, TDateTime& value, const TFormatSettings& settings);
// A date, a time, or a date followed by blanks and a time.
TDateTime StrToDateTime(const String& text);
TDateTime StrToDateTime(const String& text, const TFormatSettings& settings);
bool TryStrToDateTime(const String& text, TDateTime& value, const TFormatSettings& settings);

// Dates as the fixed text that storage and variants use, the same in every
// locale: "YYYY-MM-DD", "HH:MM:SS" with ".mmm" when there are milliseconds,
// and a date and a time parted by a blank.
enum class DateTextForm {
  Date,
  Time,
  DateTime,
  DateAndTimeOfDay,  // the time only when it is not midnight
};
// Raises EConvertError "Invalid date and time value" as DecodeDate does.
String IsoDateTimeText(TDateTime value, DateTextForm form);
// Reads what IsoDateTimeText writes, and also a date "DD.MM.YYYY", one-digit
// months, days and hours, fractions of a second of any length (milliseconds
// are kept), and "T" between the date and the time; a time alone is a time of
// 30 December 1899. False for anything else.
bool TryParseIsoDateTime(std::string_view text, TDateTime& out);
