// The platform's float types that C++ does not share: the 80-bit extended
// value, Currency and Comp.
//
// A property of any float type holds a double in this layer. The serialiser
// writes an extended value as the 10 bytes of the x87 layout (64-bit
// significand with an explicit integer bit, then a 15-bit exponent biased by
// 16383 and the sign bit, little-endian); the codec here packs and unpacks it
// with integer operations only, so every build gives the same bytes and the
// same double, whatever its floating-point unit. Currency is a 64-bit count
// of ten-thousandths and Comp a 64-bit whole number: a value set into either
// is rounded to that grid, halves to even, exactly.
#pragma once

#include <array>
#include <cstdint>

namespace rtl {

using TExtended80 = std::array<uint8_t, 10>;

// Exact: every double is an extended value. NaNs keep their payload.
TExtended80 DoubleToExtended(double value) noexcept;
// Rounded to the nearest double, halves to even; beyond the double's range
// an infinity, below it a subnormal or zero. Every bit pattern gives a value
// (an infinity or NaN for the top exponent, unnormal patterns by their
// arithmetic value).
double ExtendedToDouble(const TExtended80& bytes) noexcept;
double ExtendedToDouble(const uint8_t* bytes) noexcept;  // 10 bytes

// The value times 10000, rounded halves to even. A NaN, an infinity or a value
// outside the Int64 range raises ERangeError.
int64_t DoubleToCurrency(double value);
// The double nearest to the count of ten-thousandths.
double CurrencyToDouble(int64_t scaled) noexcept;
// The value rounded to a whole number, halves to even; ERangeError as above.
int64_t DoubleToComp(double value);

// The double a Currency or Comp property holds after the value is set.
double RoundCurrency(double value);
double RoundComp(double value);

}  // namespace rtl
