// TFormatSettings: how numbers, dates and times are written and read.
//
// A default comes from the user's locale (the process locale, through ICU);
// FormatSettings() is the process-wide setting that the conversion functions
// use unless they are given settings of their own. It starts as the default
// and is not locked: code sets it at start-up, before threads share it.
//
// Date and time formats use the letters of FormatDateTime: in ShortDateFormat
// "/" stands for DateSeparator, in the time formats ":" for TimeSeparator.
#pragma once

#include <array>

#include "platform/rtl/text_types.h"

struct TFormatSettings {
  String DecimalSeparator = ".";
  String ThousandSeparator = ",";
  String DateSeparator = "/";
  String TimeSeparator = ":";
  String ShortDateFormat = "mm/dd/yyyy";
  String LongDateFormat = "dddd, mmmm d, yyyy";
  String ShortTimeFormat = "hh:nn";
  String LongTimeFormat = "hh:nn:ss";
  String TimeAMString = "AM";
  String TimePMString = "PM";
  // January first; Sunday first.
  std::array<String, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<String, 12> LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                                           "July",    "August",   "September", "October", "November", "December"};
  std::array<String, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<String, 7> LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The settings of the user's locale, read afresh at each call.
TFormatSettings DefaultFormatSettings();

// The settings of this copy of the platform (a module's own, or the host's).
TFormatSettings& FormatSettings();
