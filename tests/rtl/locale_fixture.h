// Runs a test under a chosen ICU default locale (the user's locale of the
// run-time layers) and a chosen time zone, restoring both afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : saved_(icu::Locale::getDefault()) { Set(icu::Locale(name)); }
  ~ScopedLocale() { Set(saved_); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  static void Set(const icu::Locale& locale) {
    UErrorCode err = U_ZERO_ERROR;
    icu::Locale::setDefault(locale, err);
    EXPECT_TRUE(U_SUCCESS(err));
  }
  icu::Locale saved_;
};

// A POSIX time-zone rule such as "QAV-3" (three hours east of UTC) needs no
// zone database.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* rule) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", rule, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};
