/*
 * Converts between calendar fields and the TDateTime double by way of a day number that counts
 * 0001-01-01 as 1. Encoding checks the fields, adds up whole years, months and days and subtracts
 * kDateDelta. Decoding rounds to whole milliseconds first, then splits off days and peels year
 * periods from them. Both directions share the month table and the leap-year rule.
 */
#include "rtl/DateTime.h"

#include <cmath>

#include "rtl/Exceptions.h"

namespace rtl {

namespace {
constexpr int64_t kMsPerDay = 86400000;
// Days from 0001-01-01 (day 1) to 1899-12-30.
constexpr int64_t kDateDelta = 693594;
// Day number (from 0001-01-01 as 1) of 9999-12-31.
constexpr int64_t kMaxDayNumber = 3652059;

constexpr uint16_t kDaysInMonth[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// Round half to even, as the platform's Round does.
int64_t RoundHalfEven(double v) {
  double r = std::nearbyint(v);  // the default rounding mode is to nearest, ties to even
  return static_cast<int64_t>(r);
}
}  // namespace

bool IsLeapYear(uint16_t y) noexcept { return (y % 4 == 0) && (y % 100 != 0 || y % 400 == 0); }

TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > kDaysInMonth[IsLeapYear(year)][month - 1])
    throw EConvertError("Invalid argument to date encode");
  int64_t d = day;
  for (int m = 0; m < month - 1; ++m) d += kDaysInMonth[IsLeapYear(year)][m];
  const int64_t y = year - 1;
  // The last three terms count the leap days before this year. For 1900-01-01, y is 1899 and d
  // becomes 693596, so the result is 2.
  d += y * 365 + y / 4 - y / 100 + y / 400;
  return static_cast<double>(d - kDateDelta);
}

TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t ms) {
  if (hour > 23 || minute > 59 || second > 59 || ms > 999)
    throw EConvertError("Invalid argument to time encode");
  const int64_t total = ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + ms;
  return static_cast<double>(total) / kMsPerDay;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  if (!std::isfinite(value) || std::fabs(value) > 4.0e6) throw EConvertError("Invalid date");
  const int64_t ms = RoundHalfEven(value * kMsPerDay);
  const int64_t days = ms / kMsPerDay;  // truncates toward zero
  int64_t time = ms % kMsPerDay;
  // The fraction counts forward from midnight even for negative values: -1.25 gives days -1 and
  // time 21600000, which is 1899-12-29 06:00.
  if (time < 0) time = -time;
  int64_t n = days + kDateDelta;  // day number from 0001-01-01 as 1
  if (n < 1 || n > kMaxDayNumber) throw EConvertError("Invalid date");

  TDateTimeParts p{};
  // Count 400-, 100-, 4- and 1-year periods from day 0 of year 1.
  int64_t t = n - 1;
  int64_t y = 1;
  y += 400 * (t / 146097); t %= 146097;
  // The last day of a 400-year period has t 146096, and 146096 / 36524 is 4; holding c at 3 keeps
  // that day in its own century.
  int64_t c = t / 36524; if (c == 4) c = 3;
  y += 100 * c; t -= c * 36524;
  y += 4 * (t / 1461); t %= 1461;
  int64_t one = t / 365; if (one == 4) one = 3;
  y += one; t -= one * 365;
  p.Year = static_cast<uint16_t>(y);
  const auto& months = kDaysInMonth[IsLeapYear(p.Year)];
  int m = 0;
  while (t >= months[m]) { t -= months[m]; ++m; }
  p.Month = static_cast<uint16_t>(m + 1);
  p.Day = static_cast<uint16_t>(t + 1);
  p.Hour = static_cast<uint16_t>(time / 3600000);
  p.Minute = static_cast<uint16_t>(time / 60000 % 60);
  p.Second = static_cast<uint16_t>(time / 1000 % 60);
  p.Millisecond = static_cast<uint16_t>(time % 1000);
  return p;
}

}  // namespace rtl
