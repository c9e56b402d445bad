#include "platform/db/db_text.h"

#include <chrono>
#include <cmath>

#include "platform/rtl/decimal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/numbers.h"
#include "platform/rtl/text.h"

namespace dbtext {

namespace {

using std::chrono::day;
using std::chrono::days;
using std::chrono::month;
using std::chrono::sys_days;
using std::chrono::year;
using std::chrono::year_month_day;

constexpr sys_days kEpoch = sys_days(year(1899) / 12 / 30);

struct Parts {
  int y, m, d, h, n, s, ms;
};

Parts Split(TDateTime v) {
  double whole = std::trunc(v);
  std::int64_t ms = std::llround(std::fabs(v - whole) * 86400000.0);
  if (ms >= 86400000) {
    ms -= 86400000;
    whole += v < 0 ? -1 : 1;
  }
  year_month_day ymd(kEpoch + days(std::int64_t(whole)));
  return Parts{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(ms / 3600000),
               int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000)};
}

String Pad(int v, int width) {
  String s = std::to_string(v);
  return s.size() < std::size_t(width) ? String(std::size_t(width) - s.size(), '0') + s : s;
}

// Lays out a date-time by the letters of a format: y, m, d, h, n, s, z, with
// "/" and ":" as the separators of the settings and quoted text as it is.
String Layout(const String& pattern, TDateTime v) {
  const TFormatSettings& fs = FormatSettings();
  Parts p = Split(v);
  String out;
  bool lastWasHour = false;
  for (std::size_t i = 0; i < pattern.size();) {
    char c = pattern[i];
    char lc = char(c | 0x20);
    std::size_t run = 1;
    while (i + run < pattern.size() && char(pattern[i + run] | 0x20) == lc && std::isalpha((unsigned char)c)) ++run;
    if (c == '"' || c == '\'') {
      std::size_t close = pattern.find(c, i + 1);
      if (close == String::npos) close = pattern.size();
      out += pattern.substr(i + 1, close - i - 1);
      i = close + 1;
      continue;
    }
    switch (lc) {
      case 'y': out += run <= 2 ? Pad(p.y % 100, 2) : Pad(p.y, 4); break;
      case 'm': out += lastWasHour ? Pad(p.n, run >= 2 ? 2 : 1) : Pad(p.m, run >= 2 ? 2 : 1); break;
      case 'd': out += Pad(p.d, run >= 2 ? 2 : 1); break;
      case 'h': out += Pad(p.h, run >= 2 ? 2 : 1); break;
      case 'n': out += Pad(p.n, run >= 2 ? 2 : 1); break;
      case 's': out += Pad(p.s, run >= 2 ? 2 : 1); break;
      case 'z': out += Pad(p.ms, run >= 3 ? 3 : 1); break;
      default:
        if (c == '/') out += fs.DateSeparator;
        else if (c == ':') out += fs.TimeSeparator;
        else out.append(pattern, i, run);
    }
    if (std::isalpha((unsigned char)c)) lastWasHour = lc == 'h';
    i += run;
  }
  return out;
}

[[noreturn]] void BadDate(const String& text) {
  throw EConvertError("'" + text + "' is not a valid date and time");
}

// Reads up to three numbers separated by any of `seps`.
int ReadNumbers(const String& text, std::size_t& i, const String& seps, int out[3]) {
  int count = 0;
  while (count < 3) {
    std::size_t start = i;
    int v = 0;
    while (i < text.size() && std::isdigit((unsigned char)text[i]) && i - start < 9) v = v * 10 + (text[i++] - '0');
    if (i == start) break;
    out[count++] = v;
    if (i < text.size() && seps.find(text[i]) != String::npos && count < 3) ++i;
    else break;
  }
  return count;
}

}  // namespace

String IntToText(std::int64_t v) { return IntToStr(v); }

String FloatToText(double v, int precision) {
  if (precision == 15) return FloatToStr(v);
  return GeneralText(DecimalFromDouble(v), precision, FormatSettings().DecimalSeparator);
}

String CurrencyToText(Currency v) { return CurrToStr(v); }

String DateToText(TDateTime v) { return Layout(FormatSettings().ShortDateFormat, v); }
String TimeToText(TDateTime v) { return Layout(FormatSettings().LongTimeFormat, v); }

String DateTimeToText(TDateTime v) {
  if (v == std::trunc(v)) return DateToText(v);
  return DateToText(v) + " " + TimeToText(v);
}

String FormatFloatPattern(const String& pattern, double v) { return FormatFloat(pattern, v); }
String FormatDateTimePattern(const String& pattern, TDateTime v) { return Layout(pattern, v); }

std::int64_t TextToInt(const String& text) { return StrToInt64(Trim(text)); }

double TextToFloat(const String& text) {
  double v;
  if (TryStrToFloat(text, v)) return v;
  // Both separators read, so that texts written under another locale load.
  String swapped = text;
  for (char& c : swapped) c = c == '.' ? ',' : c == ',' ? '.' : c;
  if (TryStrToFloat(swapped, v)) return v;
  return StrToFloat(text);
}

// Reads a date in the order of ShortDateFormat (or ISO year-month-day when
// the first number has four digits), then an optional time.
TDateTime TextToDateTime(const String& input) {
  String text = Trim(input);
  if (text.empty()) BadDate(input);
  const TFormatSettings& fs = FormatSettings();
  std::size_t i = 0;
  int nums[3] = {0, 0, 0};
  double date = 0;
  bool hasDate = text.find_first_of(fs.TimeSeparator + ":") == String::npos ||
                 text.find(' ') != String::npos;
  if (hasDate) {
    std::size_t firstDigits = 0;
    while (firstDigits < text.size() && std::isdigit((unsigned char)text[firstDigits])) ++firstDigits;
    int n = ReadNumbers(text, i, fs.DateSeparator + "./-", nums);
    if (n != 3) BadDate(input);
    int y, m, d;
    if (firstDigits == 4) {
      y = nums[0], m = nums[1], d = nums[2];
    } else {
      String order;
      for (char c : fs.ShortDateFormat) {
        char lc = char(c | 0x20);
        if ((lc == 'y' || lc == 'm' || lc == 'd') && order.find(lc) == String::npos) order += lc;
      }
      if (order.size() != 3) order = "dmy";
      int* slot[3];
      for (int k = 0; k < 3; ++k) slot[k] = order[std::size_t(k)] == 'y' ? &y : order[std::size_t(k)] == 'm' ? &m : &d;
      for (int k = 0; k < 3; ++k) *slot[k] = nums[k];
      if (y < 100) y += y < 50 ? 2000 : 1900;
    }
    year_month_day ymd{year(y), month(unsigned(m)), day(unsigned(d))};
    if (!ymd.ok()) BadDate(input);
    date = double((sys_days(ymd) - kEpoch).count());
    while (i < text.size() && text[i] == ' ') ++i;
    if (i == text.size()) return date;
  }
  int t[3] = {0, 0, 0};
  int n = ReadNumbers(text, i, fs.TimeSeparator + ":", t);
  if (n < 2 || t[0] > 23 || t[1] > 59 || t[2] > 59) BadDate(input);
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size()) BadDate(input);
  double time = (t[0] * 3600.0 + t[1] * 60.0 + t[2]) / 86400.0;
  return date < 0 ? date - time : date + time;
}

}  // namespace dbtext
