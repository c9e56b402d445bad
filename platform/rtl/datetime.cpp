#include "platform/rtl/datetime.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/rtl/exceptions.h"

namespace {

namespace chr = std::chrono;

constexpr std::int64_t kMSecsPerDay = 86400000;
constexpr chr::sys_days kEpoch = chr::sys_days(chr::year(1899) / 12 / 30);
// Day numbers of 1 January 0001 and of the day after 31 December 9999.
const int kFirstDay = static_cast<int>((chr::sys_days(chr::year(1) / 1 / 1) - kEpoch).count());
const int kEndDay = static_cast<int>((chr::sys_days(chr::year(10000) / 1 / 1) - kEpoch).count());

// A TDateTime as its day number and milliseconds into that day.
struct Moment {
  int day = 0;
  std::int64_t msec = 0;
};

Moment Split(TDateTime value) {
  // Truncation goes towards zero, so the first day's moments lie above kFirstDay - 1.
  if (!(value > kFirstDay - 1.0 && value < kEndDay)) throw EConvertError("Invalid date and time value");
  double whole = std::trunc(value);
  std::int64_t msec = std::llround(std::fabs(value - whole) * kMSecsPerDay);
  if (msec >= kMSecsPerDay) {
    msec -= kMSecsPerDay;
    whole += 1;
  }
  const Moment m{static_cast<int>(whole), msec};
  if (m.day >= kEndDay) throw EConvertError("Invalid date and time value");
  return m;
}

chr::year_month_day Civil(int day) { return chr::year_month_day(kEpoch + chr::days(day)); }

struct Fields {
  int year, month, day, hour, minute, second, msec, weekday;  // weekday 0 for Sunday
};

Fields Decode(TDateTime value) {
  const Moment m = Split(value);
  const chr::year_month_day ymd = Civil(m.day);
  const chr::weekday wd(kEpoch + chr::days(m.day));
  return Fields{static_cast<int>(ymd.year()),
                static_cast<int>(static_cast<unsigned>(ymd.month())),
                static_cast<int>(static_cast<unsigned>(ymd.day())),
                static_cast<int>(m.msec / 3600000),
                static_cast<int>(m.msec / 60000 % 60),
                static_cast<int>(m.msec / 1000 % 60),
                static_cast<int>(m.msec % 1000),
                static_cast<int>(wd.c_encoding())};
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const String& s, std::size_t pos, std::string_view prefix) {
  if (s.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(s[pos + i]) != prefix[i]) return false;
  return true;
}

String Padded(int value, std::size_t digits) {
  String text = std::to_string(value);
  if (text.size() < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// True when the format holds an am/pm specifier outside quotes.
bool HasAmPm(const String& format) {
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '"' || c == '\'') {
      const auto end = format.find(c, i + 1);
      if (end == String::npos) break;
      i = end;
    } else if (StartsWithNoCase(format, i, "am/pm") || StartsWithNoCase(format, i, "a/p") ||
               StartsWithNoCase(format, i, "ampm")) {
      return true;
    }
  }
  return false;
}

// The marker text in the letter case of the specifier at `at`.
String MarkerLike(const String& format, std::size_t at, bool pm, std::string_view lowerMarker) {
  String marker(pm ? lowerMarker.substr(lowerMarker.find('/') + 1) : lowerMarker.substr(0, lowerMarker.find('/')));
  const bool upper = format[at] >= 'A' && format[at] <= 'Z';
  if (upper)
    for (char& c : marker) c = static_cast<char>(c - 'a' + 'A');
  return marker;
}

class DateTimeWriter {
 public:
  DateTimeWriter(const Fields& f, const TFormatSettings& s) : f_(f), s_(s) {}

  void Write(const String& format, String& out, int depth) {
    // Nested formats (c, ddddd, t) may not nest themselves without end.
    if (depth > 2) return;
    const bool twelveHours = HasAmPm(format);
    bool afterHour = false;
    for (std::size_t i = 0; i < format.size();) {
      const char c = format[i];
      const char lc = Lower(c);
      if (c == '"' || c == '\'') {
        const auto end = format.find(c, i + 1);
        const auto stop = end == String::npos ? format.size() : end;
        out.append(format, i + 1, stop - i - 1);
        i = stop + 1;
        continue;
      }
      if (lc == 'a') {
        i += WriteMarker(format, i, out);
        continue;
      }
      std::size_t n = 1;
      if (String("cdmyhnszt").find(lc) != String::npos)
        while (i + n < format.size() && Lower(format[i + n]) == lc) ++n;
      bool hour = false;
      switch (lc) {
        case 'c':
          Write(s_.ShortDateFormat, out, depth + 1);
          if (f_.hour || f_.minute || f_.second || f_.msec) {
            out += ' ';
            Write(s_.LongTimeFormat, out, depth + 1);
          }
          break;
        case 'd':
          WriteDay(n, out, depth);
          break;
        case 'm':
          if (afterHour && n <= 2)
            out += Padded(f_.minute, n);
          else if (n <= 2)
            out += Padded(f_.month, n);
          else
            out += (n == 3 ? s_.ShortMonthNames : s_.LongMonthNames)[static_cast<std::size_t>(f_.month - 1)];
          break;
        case 'y':
          out += n <= 2 ? Padded(f_.year % 100, 2) : Padded(f_.year, 4);
          break;
        case 'h': {
          int h = f_.hour;
          if (twelveHours) h = h % 12 == 0 ? 12 : h % 12;
          out += Padded(h, std::min<std::size_t>(n, 2));
          hour = true;
          break;
        }
        case 'n':
          out += Padded(f_.minute, std::min<std::size_t>(n, 2));
          break;
        case 's':
          out += Padded(f_.second, std::min<std::size_t>(n, 2));
          break;
        case 'z':
          out += Padded(f_.msec, n >= 3 ? 3 : 1);
          break;
        case 't':
          Write(n == 1 ? s_.ShortTimeFormat : s_.LongTimeFormat, out, depth + 1);
          break;
        default:
          // Separators and plain characters leave the hour context as it is.
          out += c == '/' ? s_.DateSeparator : c == ':' ? s_.TimeSeparator : String(1, c);
          i += 1;
          continue;
      }
      afterHour = hour;
      i += n;
    }
  }

 private:
  void WriteDay(std::size_t n, String& out, int depth) {
    const auto weekday = static_cast<std::size_t>(f_.weekday);
    switch (n) {
      case 1:
      case 2:
        out += Padded(f_.day, n);
        break;
      case 3:
        out += s_.ShortDayNames[weekday];
        break;
      case 4:
        out += s_.LongDayNames[weekday];
        break;
      case 5:
        Write(s_.ShortDateFormat, out, depth + 1);
        break;
      default:
        Write(s_.LongDateFormat, out, depth + 1);
        break;
    }
  }

  // Writes the am/pm specifier at `at`, or the letter itself; its length.
  std::size_t WriteMarker(const String& format, std::size_t at, String& out) {
    const bool pm = f_.hour >= 12;
    if (StartsWithNoCase(format, at, "am/pm")) {
      out += MarkerLike(format, at, pm, "am/pm");
      return 5;
    }
    if (StartsWithNoCase(format, at, "a/p")) {
      out += MarkerLike(format, at, pm, "a/p");
      return 3;
    }
    if (StartsWithNoCase(format, at, "ampm")) {
      out += pm ? s_.TimePMString : s_.TimeAMString;
      return 4;
    }
    out += format[at];
    return 1;
  }

  const Fields& f_;
  const TFormatSettings& s_;
};

// Reading dates and times.
class Scanner {
 public:
  Scanner(const String& text, const TFormatSettings& s) : text_(text), s_(s) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }

  bool Date(TDateTime& out) {
    const std::size_t start = pos_;
    int numbers[3] = {0, 0, 0};
    std::size_t digits[3] = {0, 0, 0};
    int count = 0;
    while (count < 3) {
      if (count > 0 && !Literal(s_.DateSeparator)) break;
      if (!Number(numbers[count], digits[count])) return Fail(start);
      ++count;
    }
    if (count < 2) return Fail(start);
    const String order = DateOrder();
    int year = CurrentYear(), month = 0, day = 0;
    bool shortYear = false;
    for (int i = 0, k = 0; i < 3 && k < count; ++i) {
      const char field = order[static_cast<std::size_t>(i)];
      if (field == 'y' && count == 2) continue;
      if (field == 'y') {
        year = numbers[k];
        shortYear = digits[k] <= 2;
      }
      if (field == 'm') month = numbers[k];
      if (field == 'd') day = numbers[k];
      ++k;
    }
    if (shortYear) year = CenturyWindow(year);
    if (!TryEncodeDate(year, month, day, out)) return Fail(start);
    return true;
  }

  bool Time(TDateTime& out) {
    const std::size_t start = pos_;
    int hour = 0, minute = 0, second = 0, msec = 0;
    std::size_t digits = 0;
    if (!Number(hour, digits) || !Literal(s_.TimeSeparator) || !Number(minute, digits)) return Fail(start);
    if (Literal(s_.TimeSeparator)) {
      if (!Number(second, digits)) return Fail(start);
      if (Literal(s_.DecimalSeparator) || Literal(".")) {
        if (!Number(msec, digits) || digits > 3) return Fail(start);
        for (std::size_t d = digits; d < 3; ++d) msec *= 10;
      }
    }
    const int marker = Marker();
    if (marker >= 0) {
      if (hour < 1 || hour > 12) return Fail(start);
      hour = hour % 12 + (marker == 1 ? 12 : 0);
    }
    if (!TryEncodeTime(hour, minute, second, msec, out)) return Fail(start);
    return true;
  }

 private:
  bool Fail(std::size_t start) {
    pos_ = start;
    return false;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) <= ' ') ++pos_;
  }

  bool Number(int& value, std::size_t& digits) {
    SkipBlanks();
    value = 0;
    digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' && digits < 9) {
      value = value * 10 + (text_[pos_++] - '0');
      ++digits;
    }
    return digits > 0;
  }

  bool Literal(const String& s) {
    SkipBlanks();
    if (s.empty() || text_.compare(pos_, s.size(), s) != 0) return false;
    pos_ += s.size();
    return true;
  }

  // 0 for a morning marker, 1 for an afternoon one, -1 for none.
  int Marker() {
    SkipBlanks();
    const struct {
      String text;
      int value;
    } markers[] = {{s_.TimeAMString, 0}, {s_.TimePMString, 1}, {"am", 0}, {"pm", 1}, {"a", 0}, {"p", 1}};
    for (const auto& m : markers) {
      if (m.text.empty() || text_.size() - pos_ < m.text.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < m.text.size() && same; ++i) same = Lower(text_[pos_ + i]) == Lower(m.text[i]);
      if (same) {
        pos_ += m.text.size();
        return m.value;
      }
    }
    return -1;
  }

  // The order of day, month and year in ShortDateFormat, e.g. "dmy".
  String DateOrder() const {
    String order;
    const String& f = s_.ShortDateFormat;
    for (std::size_t i = 0; i < f.size() && order.size() < 3; ++i) {
      const char c = Lower(f[i]);
      if (f[i] == '"' || f[i] == '\'') {
        const auto end = f.find(f[i], i + 1);
        if (end == String::npos) break;
        i = end;
      } else if ((c == 'd' || c == 'm' || c == 'y') && order.find(c) == String::npos) {
        order += c;
      }
    }
    return order.size() == 3 ? order : "mdy";
  }

  static int CurrentYear() {
    int year = 0, month = 0, day = 0;
    DecodeDate(Now(), year, month, day);
    return year;
  }

  // A year of two digits lies in the 100 years starting 50 years ago.
  static int CenturyWindow(int year) {
    const int start = CurrentYear() - 50;
    year += start / 100 * 100;
    if (year < start) year += 100;
    return year;
  }

  const String& text_;
  const TFormatSettings& s_;
  std::size_t pos_ = 0;
};

[[noreturn]] void Invalid(const String& text, const char* what) {
  throw EConvertError("'" + text + "' is not a valid " + what);
}

}  // namespace

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& out) {
  if (Year < 1 || Year > 9999) return false;
  const chr::year_month_day ymd(chr::year(Year), chr::month(static_cast<unsigned>(Month)),
                                chr::day(static_cast<unsigned>(Day)));
  if (Month < 1 || Month > 12 || Day < 1 || !ymd.ok()) return false;
  out = static_cast<double>((chr::sys_days(ymd) - kEpoch).count());
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime out = 0;
  if (!TryEncodeDate(Year, Month, Day, out)) throw EConvertError("Invalid argument to date encode");
  return out;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& out) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  out = static_cast<double>(((Hour * 60 + Min) * 60 + Sec) * 1000 + MSec) / kMSecsPerDay;
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime out = 0;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, out)) throw EConvertError("Invalid argument to time encode");
  return out;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  return date < 0 ? date - std::fabs(time) : date + std::fabs(time);
}

void DecodeDate(TDateTime value, int& Year, int& Month, int& Day) {
  const Fields f = Decode(value);
  Year = f.year;
  Month = f.month;
  Day = f.day;
}

void DecodeTime(TDateTime value, int& Hour, int& Min, int& Sec, int& MSec) {
  const Fields f = Decode(value);
  Hour = f.hour;
  Min = f.minute;
  Sec = f.second;
  MSec = f.msec;
}

int DayOfWeek(TDateTime value) { return Decode(value).weekday + 1; }

TDateTime UnixToLocalDateTime(std::int64_t seconds, std::int64_t nanoseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) throw EConvertError("Invalid date and time value");
  // A leap second shows as the last second of its minute.
  const TDateTime date = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const TDateTime time = EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                                    static_cast<int>(nanoseconds / 1000000));
  return ComposeDateTime(date, time);
}

TDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return UnixToLocalDateTime(ts.tv_sec, ts.tv_nsec);
}

TDateTime Date() { return std::trunc(Now()); }

String FormatDateTime(const String& Format, TDateTime value) { return FormatDateTime(Format, value, FormatSettings()); }

String FormatDateTime(const String& Format, TDateTime value, const TFormatSettings& settings) {
  const Fields f = Decode(value);
  String out;
  DateTimeWriter(f, settings).Write(Format, out, 0);
  return out;
}

String DateTimeToStr(TDateTime value) { return FormatDateTime("c", value); }
String DateTimeToStr(TDateTime value, const TFormatSettings& settings) { return FormatDateTime("c", value, settings); }
String DateToStr(TDateTime value) { return FormatDateTime("ddddd", value); }
String TimeToStr(TDateTime value) { return FormatDateTime("tt", value); }

bool TryStrToDate(const String& text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime date = 0;
  if (!scan.Date(date) || !scan.AtEnd()) return false;
  value = date;
  return true;
}

TDateTime StrToDate(const String& text) { return StrToDate(text, FormatSettings()); }

TDateTime StrToDate(const String& text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDate(text, value, settings)) Invalid(text, "date");
  return value;
}

bool TryStrToTime(const String& text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime time = 0;
  if (!scan.Time(time) || !scan.AtEnd()) return false;
  value = time;
  return true;
}

TDateTime StrToTime(const String& text) { return StrToTime(text, FormatSettings()); }

TDateTime StrToTime(const String& text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToTime(text, value, settings)) Invalid(text, "time");
  return value;
}

bool TryStrToDateTime(const String& text, TDateTime& value, const TFormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime date = 0, time = 0;
  if (scan.Date(date)) {
    if (scan.AtEnd()) {
      value = date;
      return true;
    }
    if (!scan.Time(time) || !scan.AtEnd()) return false;
    value = ComposeDateTime(date, time);
    return true;
  }
  if (!scan.Time(time) || !scan.AtEnd()) return false;
  value = time;
  return true;
}

TDateTime StrToDateTime(const String& text) { return StrToDateTime(text, FormatSettings()); }

TDateTime StrToDateTime(const String& text, const TFormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value, settings)) Invalid(text, "date and time");
  return value;
}

// ---- dates as the fixed text of storage ----

namespace {

String Pad(int value, int width) {
  String digits = std::to_string(value);
  return String(digits.size() < std::size_t(width) ? width - digits.size() : 0, '0') + digits;
}

// Reads a date "YYYY-MM-DD" or "DD.MM.YYYY", a time "H:MM[:SS[.fraction]]",
// or a date and a time parted by a blank or "T".
class IsoDateTimeReader {
 public:
  explicit IsoDateTimeReader(std::string_view text) : s_(text) {}

  bool Read(TDateTime& out) {
    TDateTime date = 0, time = 0;
    const bool hasDate = ReadDate(date);
    if (hasDate && pos_ < s_.size()) {
      if (s_[pos_] != ' ' && s_[pos_] != 'T') return false;
      ++pos_;
    }
    if ((!hasDate || pos_ < s_.size()) && !ReadTime(time)) return false;
    if (pos_ != s_.size()) return false;
    out = ComposeDateTime(date, time);
    return true;
  }

 private:
  bool Digits(int min, int max, int& value) {
    int n = 0;
    value = 0;
    while (pos_ < s_.size() && n < max && s_[pos_] >= '0' && s_[pos_] <= '9') value = value * 10 + (s_[pos_++] - '0'), ++n;
    return n >= min;
  }
  bool Char(char c) {
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool ReadDate(TDateTime& date) {
    const std::size_t start = pos_;
    int y = 0, m = 0, d = 0;
    bool ok = Digits(4, 4, y) && Char('-') && Digits(1, 2, m) && Char('-') && Digits(1, 2, d);
    if (!ok) {
      pos_ = start;
      ok = Digits(1, 2, d) && Char('.') && Digits(1, 2, m) && Char('.') && Digits(4, 4, y);
    }
    if (!ok || !TryEncodeDate(y, m, d, date)) {
      pos_ = start;
      return false;
    }
    return true;
  }
  bool ReadTime(TDateTime& time) {
    int h, mi, sec = 0, milli = 0;
    if (!Digits(1, 2, h) || !Char(':') || !Digits(2, 2, mi)) return false;
    if (Char(':')) {
      if (!Digits(2, 2, sec)) return false;
      if (Char('.')) {
        const std::size_t start = pos_;
        for (int scale = 100; pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; scale /= 10)
          milli += (s_[pos_++] - '0') * scale;
        if (pos_ == start) return false;
      }
    }
    return TryEncodeTime(h, mi, sec, milli, time);
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

String IsoDateTimeText(TDateTime value, DateTextForm form) {
  int y = 0, m = 0, d = 0, h = 0, n = 0, sec = 0, ms = 0;
  DecodeDate(value, y, m, d);
  DecodeTime(value, h, n, sec, ms);
  const String date = Pad(y, 4) + "-" + Pad(m, 2) + "-" + Pad(d, 2);
  String time = Pad(h, 2) + ":" + Pad(n, 2) + ":" + Pad(sec, 2);
  if (ms) time += "." + Pad(ms, 3);
  switch (form) {
    case DateTextForm::Date: return date;
    case DateTextForm::Time: return time;
    case DateTextForm::DateTime: return date + " " + time;
    case DateTextForm::DateAndTimeOfDay: return h || n || sec || ms ? date + " " + time : date;
  }
  return date;
}

bool TryParseIsoDateTime(std::string_view text, TDateTime& out) { return IsoDateTimeReader(text).Read(out); }
