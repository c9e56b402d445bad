// TDateTime: encoding and decoding, formats, reading dates and times as text.
#include <gtest/gtest.h>

#include <cmath>

#include "locale_fixture.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/exceptions.h"
#include "settings_fixture.h"

namespace {

using DateTime = FixedFormatSettings;

struct Ymd {
  int y, m, d;
  friend bool operator==(const Ymd&, const Ymd&) = default;
};

Ymd DateOf(TDateTime t) {
  Ymd r{};
  DecodeDate(t, r.y, r.m, r.d);
  return r;
}

// 5 March 2019, 14:07:09.045, a Tuesday.
TDateTime Sample() { return EncodeDate(2019, 3, 5) + EncodeTime(14, 7, 9, 45); }

TFormatSettings Dashes() {
  TFormatSettings s;
  s.DateSeparator = "-";
  s.TimeSeparator = ".";
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongTimeFormat = "hh:nn:ss";
  return s;
}

int ThisYear() { return DateOf(Date()).y; }

}  // namespace

TEST_F(DateTime, DaysCountFromTheEndOf1899) {
  // The OLE epoch and day numbers that other programs share.
  const struct {
    Ymd date;
    double days;
  } cases[] = {{{1899, 12, 30}, 0},    {{1899, 12, 29}, -1},       {{1900, 1, 1}, 2},
               {{2019, 3, 5}, 43529},  {{1, 1, 1}, -693593},       {{9999, 12, 31}, 2958465},
               {{2000, 2, 29}, 36585}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.date.y, c.date.m, c.date.d), c.days) << c.days;
    EXPECT_EQ(DateOf(c.days), c.date) << c.days;
  }
}

TEST_F(DateTime, BadDatesAndTimesDoNotEncode) {
  for (const Ymd& d : {Ymd{2019, 2, 29}, Ymd{0, 1, 1}, Ymd{10000, 1, 1}, Ymd{2019, 13, 1}, Ymd{2019, 0, 1},
                       Ymd{2020, 2, 30}, Ymd{2019, 4, 31}, Ymd{2019, 1, 0}}) {
    try {
      EncodeDate(d.y, d.m, d.d);
      ADD_FAILURE() << d.y << "-" << d.m << "-" << d.d;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
  }
  const int badTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
  for (const auto& t : badTimes) EXPECT_THROW(EncodeTime(t[0], t[1], t[2], t[3]), EConvertError);
  EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

TEST_F(DateTime, TimeOfDayIsPositiveBeforeTheEpoch) {
  const TDateTime t = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  EXPECT_EQ(t, -1.25);
  EXPECT_EQ(DateOf(t), (Ymd{1899, 12, 29}));
  int h, n, s, z;
  DecodeTime(t, h, n, s, z);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(DateOf(-0.5), (Ymd{1899, 12, 30}));
}

TEST_F(DateTime, DecodingRoundsToTheMillisecondAcrossMidnight) {
  const TDateTime almost = EncodeDate(2019, 3, 5) + (86400000 - 0.4) / 86400000;
  EXPECT_EQ(DateOf(almost), (Ymd{2019, 3, 6}));
  int h, n, s, z;
  DecodeTime(almost, h, n, s, z);
  EXPECT_EQ(h + n + s + z, 0);
  DecodeTime(Sample(), h, n, s, z);
  EXPECT_EQ((std::vector<int>{h, n, s, z}), (std::vector<int>{14, 7, 9, 45}));
  EXPECT_EQ(DayOfWeek(Sample()), 3);
  for (double bad : {std::nan(""), 1e9, -1e9}) EXPECT_THROW(DateOf(bad), EConvertError) << bad;
}

TEST_F(DateTime, FormatSpecifiers) {
  const TFormatSettings s = Dashes();
  const struct {
    const char* format;
    const char* text;
  } cases[] = {{"dd.mm.yyyy", "05.03.2019"},
               {"d/m/yy", "5-3-19"},
               {"yyyy/mm/dd hh:nn:ss.zzz", "2019-03-05 14.07.09.045"},
               {"h:n:s z", "14.7.9 45"},
               {"hh:mm", "14.07"},
               {"mm", "03"},
               {"YYYY-MM-DD", "2019-03-05"},
               {"h AM/PM|h am/pm|h a/p|hh ampm", "2 PM|2 pm|2 p|02 PM"},
               {"'yyyy' \"dd\" yyyy", "yyyy dd 2019"},
               {"ddd dddd mmm mmmm", "Tue Tuesday Mar March"},
               {"c", "05-03-2019 14.07.09"},
               {"ddddd", "05-03-2019"},
               {"tt", "14.07.09"},
               {"\"Дата:\" dd.mm", "Дата: 05.03"}, {"Дата dd", "Дата 05"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, Sample(), s), c.text) << c.format;
  EXPECT_EQ(FormatDateTime("c", EncodeDate(2019, 3, 5), s), "05-03-2019");
  FormatSettings() = s;
  EXPECT_EQ(DateToStr(Sample()), "05-03-2019");
  EXPECT_EQ(TimeToStr(Sample()), "14.07.09");
  EXPECT_EQ(DateTimeToStr(Sample()), "05-03-2019 14.07.09");
  EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0), s), "12.30 am");
}

TEST_F(DateTime, NestedFormatsCannotRecurseWithoutEnd) {
  TFormatSettings s;
  s.ShortDateFormat = "c";
  s.LongTimeFormat = "tt";
  EXPECT_NO_THROW(FormatDateTime("c", Sample(), s));
}

TEST(DateTimeLocale, LiteralPointsDoNotFollowTheLocale) {
  for (const char* locale : {"de_DE", "en_US", "nl_NL", "ru_RU", "ja_JP"}) {
    ScopedLocale scoped(locale);
    const TFormatSettings s = DefaultFormatSettings();
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy", Sample(), s), "05.03.2019") << locale;
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", Sample(), s), "05" + s.DateSeparator + "03" + s.DateSeparator + "2019")
        << locale;
  }
}

TEST(DateTimeLocale, DefaultSettingsComeFromTheLocale) {
  {
    ScopedLocale scoped("nl_NL");
    const TFormatSettings s = DefaultFormatSettings();
    EXPECT_EQ(s.DateSeparator, "-");
    EXPECT_EQ(s.DecimalSeparator, ",");
    EXPECT_EQ(FormatDateTime("ddddd", Sample(), s), "05-03-2019");
    EXPECT_EQ(StrToDate("5-3-2019", s), EncodeDate(2019, 3, 5));
  }
  {
    ScopedLocale scoped("en_US");
    const TFormatSettings s = DefaultFormatSettings();
    EXPECT_EQ(FormatDateTime("ddddd", Sample(), s), "3/5/19");
    EXPECT_EQ(StrToDate("3/5/2019", s), EncodeDate(2019, 3, 5));  // month first, as the locale writes it
    EXPECT_EQ(FormatDateTime("tt", Sample(), s).substr(0, 7), "2:07:09");
  }
  {
    ScopedLocale scoped("ru_RU");
    const TFormatSettings s = DefaultFormatSettings();
    EXPECT_EQ(DateTimeToStr(Sample(), s), "05.03.2019 14:07:09");
    EXPECT_EQ(s.LongMonthNames[2], "марта");
  }
}

TEST_F(DateTime, ReadingDates) {
  TFormatSettings s;
  s.DateSeparator = ".";
  s.ShortDateFormat = "dd/mm/yyyy";
  const int year = ThisYear();
  const struct {
    String text;
    Ymd date;
  } cases[] = {{"05.03.2019", {2019, 3, 5}},
               {" 5.3.2019 ", {2019, 3, 5}},
               {"5.3", {year, 3, 5}},
               {"1.2." + std::to_string((year + 49) % 100), {year + 49, 2, 1}},
               {"1.2." + std::to_string((year - 50) % 100), {year - 50, 2, 1}},
               {"1.2.0019", {19, 2, 1}}};
  for (const auto& c : cases) EXPECT_EQ(DateOf(StrToDate(c.text, s)), c.date) << c.text;
  for (const char* bad : {"", "5", "32.01.2019", "29.02.2019", "05-03-2019", "05.03.2019x", "a.b.c", "05.03.", "1.2.3.4"}) {
    try {
      StrToDate(bad, s);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + String(bad) + "' is not a valid date");
    }
  }
  s.ShortDateFormat = "yyyy/mm/dd";
  s.DateSeparator = "-";
  EXPECT_EQ(DateOf(StrToDate("2019-03-05", s)), (Ymd{2019, 3, 5}));
}

TEST_F(DateTime, ReadingTimes) {
  const TFormatSettings s;
  const struct {
    const char* text;
    int h, n, sec, z;
  } cases[] = {{"14:07", 14, 7, 0, 0},      {"14:07:09", 14, 7, 9, 0}, {"14:07:09.045", 14, 7, 9, 45},
               {"14:07:09.5", 14, 7, 9, 500}, {"2:07 PM", 14, 7, 0, 0}, {"12:00 am", 0, 0, 0, 0},
               {"12:30 P", 12, 30, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(StrToTime(c.text, s), EncodeTime(c.h, c.n, c.sec, c.z)) << c.text;
  for (const char* bad : {"24:00", "14", "13:00 PM", "14:60", "14:07:09.1234", "14:07 x"}) {
    try {
      StrToTime(bad, s);
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + String(bad) + "' is not a valid time");
    }
  }
}

TEST_F(DateTime, ReadingDateTimesBackFromTheirText) {
  const TFormatSettings s = Dashes();
  const TDateTime whole = EncodeDate(2019, 3, 5) + EncodeTime(14, 7, 9, 0);
  EXPECT_EQ(StrToDateTime(DateTimeToStr(whole, s), s), whole);
  EXPECT_EQ(StrToDateTime("05-03-2019", s), EncodeDate(2019, 3, 5));
  EXPECT_EQ(StrToDateTime("14.07", s), EncodeTime(14, 7, 0, 0));
  try {
    StrToDateTime("05-03-2019 x", s);
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'05-03-2019 x' is not a valid date and time");
  }
}

TEST(DateTimeClock, UnixTimeIsShownInLocalTime) {
  ScopedTimeZone zone("QAV-3");
  const TDateTime t = UnixToLocalDateTime(1551794829, 45000000);  // 2019-03-05 14:07:09.045 UTC
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", t, TFormatSettings()), "2019-03-05 17:07:09.045");
  const TDateTime today = Date();
  EXPECT_EQ(today, std::trunc(today));
  EXPECT_LE(today, Now());
}

TEST(IsoDateText, OneGrammarForStorageAndVariants) {
  const TDateTime moment = EncodeDate(2024, 3, 9) + EncodeTime(7, 5, 3, 40);
  EXPECT_EQ(IsoDateTimeText(moment, DateTextForm::Date), "2024-03-09");
  EXPECT_EQ(IsoDateTimeText(moment, DateTextForm::Time), "07:05:03.040");
  EXPECT_EQ(IsoDateTimeText(moment, DateTextForm::DateTime), "2024-03-09 07:05:03.040");
  EXPECT_EQ(IsoDateTimeText(EncodeDate(2024, 3, 9), DateTextForm::DateAndTimeOfDay), "2024-03-09");
  EXPECT_EQ(IsoDateTimeText(EncodeDate(2024, 3, 9), DateTextForm::DateTime), "2024-03-09 00:00:00");
  EXPECT_THROW(IsoDateTimeText(-1e9, DateTextForm::Date), EConvertError);

  struct Case {
    const char* text;
    bool ok;
    TDateTime value;
  };
  const Case cases[] = {
      {"2024-03-09", true, EncodeDate(2024, 3, 9)},
      {"9.3.2024", true, EncodeDate(2024, 3, 9)},
      {"2024-03-09T07:05", true, EncodeDate(2024, 3, 9) + EncodeTime(7, 5, 0, 0)},
      {"2024-03-09 07:05:03.04", true, moment},
      {"2024-03-09 07:05:03.0409", true, moment},
      {"7:05", true, EncodeTime(7, 5, 0, 0)},
      {"2024-02-30", false, 0},
      {"2024-03-09 25:00", false, 0},
      {"2024-03-09 07:05:03.", false, 0},
      {"09/03/2024", false, 0},
  };
  for (const Case& c : cases) {
    TDateTime value = 0;
    EXPECT_EQ(TryParseIsoDateTime(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(value, c.value, 1e-9) << c.text;
    }
  }
}
