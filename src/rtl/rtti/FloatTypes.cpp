#include "rtl/rtti/FloatTypes.h"

#include <bit>
#include <cstring>

#include "rtl/Exceptions.h"

namespace rtl {

namespace {

constexpr uint64_t kTopBit = uint64_t{1} << 63;
constexpr uint64_t kFraction52 = (uint64_t{1} << 52) - 1;

double FromBits(uint64_t bits) noexcept { return std::bit_cast<double>(bits); }

// How a discarded tail compares with half a unit of the last kept place.
enum class Tail { Below, Half, Above };

bool RoundUp(Tail tail, uint64_t kept) noexcept {
  return tail == Tail::Above || (tail == Tail::Half && (kept & 1) != 0);
}

// The double nearest to (m + a bit of `sticky`) * 2^e, m with its top bit set.
double AssembleDouble(bool negative, uint64_t m, int32_t e, bool sticky) noexcept {
  const uint64_t sign = negative ? kTopBit : 0;
  const int32_t exponent = e + 63;  // of the leading bit
  if (exponent > 1023) return FromBits(sign | (uint64_t{0x7FF} << 52));
  if (exponent >= -1022) {
    uint64_t kept = m >> 11;
    const uint64_t rest = m & 0x7FF;
    const Tail tail = rest > 0x400 || (rest == 0x400 && sticky) ? Tail::Above
                      : rest == 0x400                           ? Tail::Half
                                                                : Tail::Below;
    int32_t biased = exponent + 1023;
    if (RoundUp(tail, kept)) {
      ++kept;
      if (kept == (uint64_t{1} << 53)) {
        kept >>= 1;
        ++biased;
        if (biased > 2046) return FromBits(sign | (uint64_t{0x7FF} << 52));
      }
    }
    return FromBits(sign | (static_cast<uint64_t>(biased) << 52) | (kept & kFraction52));
  }
  // Subnormal: the count of 2^-1074 units.
  const int32_t shift = -1074 - e;  // at least 12 here
  if (shift > 64) return FromBits(sign);  // below half the smallest subnormal
  uint64_t kept = 0;
  Tail tail = Tail::Below;
  if (shift == 64) {
    tail = m > kTopBit || sticky ? Tail::Above : Tail::Half;
  } else {
    kept = m >> shift;
    const uint64_t rest = m & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    tail = rest > half || (rest == half && sticky) ? Tail::Above : rest == half ? Tail::Half : Tail::Below;
  }
  if (RoundUp(tail, kept)) ++kept;  // may reach the smallest normal, which the bits then say
  return FromBits(sign | kept);
}

// |value| as m * 2^k with m a whole number below 2^53; false for zero.
bool Decompose(double value, uint64_t& m, int32_t& k) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const auto biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & kFraction52;
  if (biased == 0) {
    if (fraction == 0) return false;
    m = fraction;
    k = -1074;
  } else {
    m = fraction | (uint64_t{1} << 52);
    k = biased - 1075;
  }
  return true;
}

// value * factor rounded halves to even, in the Int64 range; factor < 2^14.
int64_t ScaleAndRound(double value, uint32_t factor, const char* typeName) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits & kTopBit) != 0;
  if (((bits >> 52) & 0x7FF) == 0x7FF) {
    throw ERangeError(std::string("Value out of the range of ") + typeName);
  }
  uint64_t m = 0;
  int32_t k = 0;
  if (!Decompose(value, m, k)) return 0;
  // The product m * factor, below 2^67, as two words.
  const uint64_t low = (m & 0xFFFFFFFFu) * factor;
  const uint64_t high = (m >> 32) * factor;
  uint64_t lo = (high << 32) + low;
  uint64_t hi = (high >> 32) + (lo < low ? 1 : 0);
  uint64_t magnitude = 0;
  if (k >= 0) {
    if (hi != 0 || k >= 64 || (k > 0 && (lo >> (64 - k)) != 0)) {
      throw ERangeError(std::string("Value out of the range of ") + typeName);
    }
    magnitude = lo << k;
  } else {
    const int32_t s = -k;
    if (s >= 68) return 0;  // the product is below 2^67, so this is below a half
    uint64_t kept = 0;
    Tail tail = Tail::Below;
    if (s < 64) {
      kept = (lo >> s) | (hi << (64 - s));
      if (hi >> s) throw ERangeError(std::string("Value out of the range of ") + typeName);
      const uint64_t rest = lo & ((uint64_t{1} << s) - 1);
      const uint64_t half = uint64_t{1} << (s - 1);
      tail = rest > half ? Tail::Above : rest == half ? Tail::Half : Tail::Below;
    } else if (s == 64) {
      kept = hi;
      tail = lo > kTopBit ? Tail::Above : lo == kTopBit ? Tail::Half : Tail::Below;
    } else {
      const int32_t hs = s - 64;  // 1 to 3
      kept = hi >> hs;
      const uint64_t restHi = hi & ((uint64_t{1} << hs) - 1);
      const uint64_t halfHi = uint64_t{1} << (hs - 1);
      tail = restHi > halfHi || (restHi == halfHi && lo != 0) ? Tail::Above
             : restHi == halfHi                                ? Tail::Half
                                                               : Tail::Below;
    }
    if (RoundUp(tail, kept)) ++kept;
    magnitude = kept;
  }
  if (magnitude > (negative ? kTopBit : kTopBit - 1)) {
    throw ERangeError(std::string("Value out of the range of ") + typeName);
  }
  return negative ? static_cast<int64_t>(~magnitude + 1) : static_cast<int64_t>(magnitude);
}

// The double nearest to scaled / divisor, by long division; divisor < 2^14.
double DivideToDouble(int64_t scaled, uint32_t divisor) noexcept {
  if (scaled == 0) return 0.0;
  const bool negative = scaled < 0;
  const uint64_t n = negative ? ~static_cast<uint64_t>(scaled) + 1 : static_cast<uint64_t>(scaled);
  uint64_t m = n / divisor;
  uint64_t r = n % divisor;
  int32_t e = 0;
  // Shift the quotient up to a full word; the bits shifted in are the
  // fraction's, one long-division step each.
  while ((m & kTopBit) == 0) {
    r <<= 1;
    uint64_t bit = 0;
    if (r >= divisor) {
      r -= divisor;
      bit = 1;
    }
    m = (m << 1) | bit;
    --e;
  }
  return AssembleDouble(negative, m, e, r != 0);
}

}  // namespace

TExtended80 DoubleToExtended(double value) noexcept {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint16_t sign = (bits & kTopBit) ? 0x8000 : 0;
  const auto biased = static_cast<int32_t>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & kFraction52;
  uint64_t significand = 0;
  int32_t exponent = 0;
  if (biased == 0x7FF) {
    exponent = 0x7FFF;
    significand = kTopBit | (fraction << 11);
  } else if (biased == 0) {
    if (fraction != 0) {
      const int shift = std::countl_zero(fraction);
      significand = fraction << shift;
      exponent = 15372 - shift;  // fraction * 2^-1074 with the leading bit on top
    }
  } else {
    significand = kTopBit | (fraction << 11);
    exponent = biased - 1023 + 16383;
  }
  TExtended80 out{};
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(significand >> (8 * i));
  const uint16_t top = static_cast<uint16_t>(sign | static_cast<uint16_t>(exponent));
  out[8] = static_cast<uint8_t>(top & 0xFF);
  out[9] = static_cast<uint8_t>(top >> 8);
  return out;
}

double ExtendedToDouble(const uint8_t* bytes) noexcept {
  uint64_t significand = 0;
  for (int i = 7; i >= 0; --i) significand = (significand << 8) | bytes[i];
  const uint16_t top = static_cast<uint16_t>(bytes[8] | (bytes[9] << 8));
  const bool negative = (top & 0x8000) != 0;
  const int32_t exponent = top & 0x7FFF;
  const uint64_t sign = negative ? kTopBit : 0;
  if (exponent == 0x7FFF) {
    const uint64_t fraction = significand & ~kTopBit;
    if (fraction == 0) return FromBits(sign | (uint64_t{0x7FF} << 52));
    // A NaN: its payload's top bits, made quiet so that no build signals on it.
    return FromBits(sign | (uint64_t{0x7FF} << 52) | (uint64_t{1} << 51) | ((fraction >> 11) & kFraction52));
  }
  if (significand == 0) return FromBits(sign);
  const int shift = std::countl_zero(significand);
  const int32_t e = (exponent == 0 ? 1 : exponent) - 16383 - 63 - shift;
  return AssembleDouble(negative, significand << shift, e, false);
}

double ExtendedToDouble(const TExtended80& bytes) noexcept { return ExtendedToDouble(bytes.data()); }

int64_t DoubleToCurrency(double value) { return ScaleAndRound(value, 10000, "Currency"); }

double CurrencyToDouble(int64_t scaled) noexcept { return DivideToDouble(scaled, 10000); }

int64_t DoubleToComp(double value) { return ScaleAndRound(value, 1, "Comp"); }

double RoundCurrency(double value) { return CurrencyToDouble(DoubleToCurrency(value)); }

double RoundComp(double value) { return DivideToDouble(DoubleToComp(value), 1); }

}  // namespace rtl
