// The platform's date arithmetic on TDateTime (days since 1899-12-30 as a
// double, the fraction the time of day). Decoding rounds to the nearest
// millisecond, ties to even, so 14:07:09 stored as a double never decodes
// as 14:07:08.999.
#pragma once

#include <cstdint>

#include "rtl/Variant.h"

namespace rtl {

struct TDateTimeParts {
  uint16_t Year, Month, Day, Hour, Minute, Second, Millisecond;
};

bool IsLeapYear(uint16_t year) noexcept;
// EConvertError "Invalid argument to date encode" outside 1-9999, 1-12, 1-days in month.
TDateTime EncodeDate(uint16_t year, uint16_t month, uint16_t day);
// EConvertError "Invalid argument to time encode" outside 0-23, 0-59, 0-59, 0-999.
TDateTime EncodeTime(uint16_t hour, uint16_t minute, uint16_t second, uint16_t millisecond);
// EConvertError "Invalid date" when the value lies outside the years 1 to 9999
// (or is not a number).
TDateTimeParts DecodeDateTime(TDateTime value);

}  // namespace rtl
