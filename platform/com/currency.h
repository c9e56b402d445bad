// The OLE automation scalar types that are not plain C++ numbers: Currency, a
// fixed-point amount with four decimals, and TDateTime, the OLE date.
#pragma once

#include <cmath>
#include <compare>
#include <cstdint>

// An amount of money as a 64-bit integer counting ten-thousandths, so that
// sums of amounts are exact.
struct Currency {
  static constexpr std::int64_t Scale = 10000;

  std::int64_t Scaled = 0;  // the amount times Scale

  static constexpr Currency FromScaled(std::int64_t scaled) { return Currency{scaled}; }
  // Rounds to the nearest ten-thousandth (ties to even, as OLE does); false
  // when the amount lies outside the range of the type or is not a number.
  static bool TryFromDouble(double value, Currency& out) {
    const double scaled = std::nearbyint(value * Scale);
    // 2^63 is exactly representable; everything below it in magnitude fits.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) return false;
    out.Scaled = static_cast<std::int64_t>(scaled);
    return true;
  }
  constexpr double ToDouble() const { return static_cast<double>(Scaled) / Scale; }

  friend constexpr auto operator<=>(const Currency&, const Currency&) = default;
};

// The OLE date: days since 1899-12-30 as the integral part, the time of day as
// the fraction of a day (taken as positive also for dates before 1899-12-30).
using TDateTime = double;
