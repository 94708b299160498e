// The 80-bit extended codec and the Currency and Comp grids, by exact bits.
#include "rtl/rtti/FloatTypes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "SampleKinds.h"
#include "rtl/rtti/TypInfo.h"

namespace rtl {
namespace {

using Limits = std::numeric_limits<double>;

// Values are compared by their bits because == calls 0.0 and -0.0 equal and a NaN unequal to
// itself.
uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

// Lays the ten bytes out low byte first: the significand in bytes 0 to 7, then sign and exponent
// in 8 and 9. A top of 0x3FFF gives e[8] = 0xFF and e[9] = 0x3F.
TExtended80 Ext(uint64_t significand, uint16_t top) {
  TExtended80 e{};
  for (size_t i = 0; i < 8; ++i) e[i] = static_cast<uint8_t>(significand >> (8 * i));
  e[8] = static_cast<uint8_t>(top);
  e[9] = static_cast<uint8_t>(top >> 8);
  return e;
}

TEST(Extended, DoublesPackToTheX87LayoutAndBackExactly) {
  // The significand keeps its leading 1 as a real bit, and the exponent is biased by 0x3FFF. So
  // 1.5 is 0xC000000000000000 with 0x3FFF, and 0.1, which lies between 2^-4 and 2^-3, has 0x3FFB.
  // The wider exponent range lets subnormal doubles become normal values: the smallest, 2^-1074,
  // has the top 16383 - 1074 = 0x3BCD.
  struct Case {
    double Value;
    uint64_t Significand;
    uint16_t Top;  // sign and exponent
  } cases[] = {
      {0.0, 0, 0x0000},
      {-0.0, 0, 0x8000},
      {1.0, 0x8000000000000000, 0x3FFF},
      {1.5, 0xC000000000000000, 0x3FFF},
      {-2.0, 0x8000000000000000, 0xC000},
      {0.1, 0xCCCCCCCCCCCCD000, 0x3FFB},
      {Limits::max(), 0xFFFFFFFFFFFFF800, 0x43FE},
      {Limits::min(), 0x8000000000000000, 0x3C01},
      {Limits::denorm_min(), 0x8000000000000000, 0x3BCD},
      {3 * Limits::denorm_min(), 0xC000000000000000, 0x3BCE},
      {Limits::infinity(), 0x8000000000000000, 0x7FFF},
      {-Limits::infinity(), 0x8000000000000000, 0xFFFF},
      {Limits::quiet_NaN(), 0xC000000000000000, 0x7FFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(DoubleToExtended(c.Value), Ext(c.Significand, c.Top));
    EXPECT_EQ(Bits(ExtendedToDouble(Ext(c.Significand, c.Top))), Bits(c.Value));
  }
  // Every double survives the trip, whatever its bits.
  uint64_t x = 0x9E3779B97F4A7C15u;
  // A fixed seed makes each run try the same bit patterns. NaNs are left out, so the quiet NaN in
  // the table is the one checked bit for bit.
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double d = std::bit_cast<double>(x);
    if (std::isnan(d)) continue;
    ASSERT_EQ(Bits(ExtendedToDouble(DoubleToExtended(d))), x);
  }
}

TEST(Extended, WiderValuesRoundToTheNearestDoubleHalvesToEven) {
  const double one = 1.0;
  const double eps = Limits::epsilon();
  // A double keeps 53 of the 64 significand bits, so the low 11 are rounded away: 0x400 is exactly
  // a half and 0x800 the last place kept. In 0x8000000000000C00 that last place is odd and the
  // rest a half, so it goes up to 1 + 2 eps. Below the normal range the places are 2^-1074 apart,
  // which makes 0x3BCC with a lone leading bit, 2^-1075, a tie that falls to zero.
  struct Case {
    const char* What;
    uint64_t Significand;
    uint16_t Top;
    double Expected;
  } cases[] = {
      {"a half below the last place: even stays", 0x8000000000000400, 0x3FFF, one},
      {"a half above an odd last place: up", 0x8000000000000C00, 0x3FFF, one + 2 * eps},
      {"just over a half: up", 0x8000000000000401, 0x3FFF, one + eps},
      {"just under a half: down", 0x80000000000003FF, 0x3FFF, one},
      {"negative, mirrored", 0x8000000000000C00, 0xBFFF, -(one + 2 * eps)},
      {"beyond the range", 0x8000000000000000, 0x43FF, Limits::infinity()},
      {"rounds up out of the range", 0xFFFFFFFFFFFFFC00, 0x43FE, Limits::infinity()},
      {"the smallest subnormal", 0x8000000000000000, 0x3BCD, Limits::denorm_min()},
      {"half the smallest subnormal: even zero", 0x8000000000000000, 0x3BCC, 0.0},
      {"three quarters of it: up", 0xC000000000000000, 0x3BCC, Limits::denorm_min()},
      {"far below the range", 0x8000000000000000, 0x0100, 0.0},
      {"a denormal extended", 0x0000000000000001, 0x0000, 0.0},
      {"an unnormal counts by its value", 0x4000000000000000, 0x3FFF, 0.5},
      {"a rounding that reaches the smallest normal", 0xFFFFFFFFFFFFF800, 0x3C00, Limits::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Bits(ExtendedToDouble(Ext(c.Significand, c.Top))), Bits(c.Expected));
  }
  // With the exponent at its maximum, the bits below the integer bit decide: a set one makes a
  // NaN, none makes an infinity. Just the fact of a NaN is checked here, not its bits.
  const double nan = ExtendedToDouble(Ext(0x8000000000000001, 0x7FFF));
  EXPECT_TRUE(std::isnan(nan));
  EXPECT_TRUE(std::isinf(ExtendedToDouble(Ext(0, 0x7FFF))));  // no integer bit, no fraction
}

TEST(CurrencyAndComp, RoundExactlyHalvesToEvenAndRefuseWhatDoesNotFit) {
  // Currency counts ten-thousandths in an int64_t, so 0.03125 is 312.5 and goes to the even 312,
  // while 0.09375 is 937.5 and goes to 938. The last row is the largest whole amount that fits;
  // one more, 922337203685478, is among the refused values below.
  struct Case {
    double Value;
    int64_t Currency;
  } currency[] = {
      {1.2345, 12345},
      {0.00005, 1},          // the double is a hair above the half
      {0.00015, 1},          // and this one a hair below
      {0.03125, 312},        // an exact half: to even
      {0.09375, 938},
      {-0.09375, -938},
      {-1.23456, -12346},
      {Limits::denorm_min(), 0},
      {-0.0, 0},
      {922337203685477.0, 9223372036854770000},
  };
  for (const Case& c : currency) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(DoubleToCurrency(c.Value), c.Currency);
  }
  // 0.49999999999999994 catches rounding done by adding 0.5, since that sum is 1.0 in a double.
  // The range is lopsided: -2^63 fits, but 2^63 is one past INT64_MAX and is refused below.
  struct CompCase {
    double Value;
    int64_t Whole;
  } comp[] = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.49999999999999994, 0}, {1e18, 1000000000000000000},
      {-9223372036854775808.0, INT64_MIN},
  };
  for (const CompCase& c : comp) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(DoubleToComp(c.Value), c.Whole);
  }
  for (double bad : {Limits::quiet_NaN(), Limits::infinity(), -Limits::infinity(), 922337203685478.0, -1e15}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DoubleToCurrency(bad), ERangeError);
  }
  for (double bad : {Limits::quiet_NaN(), 9223372036854775808.0, 1e19}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DoubleToComp(bad), ERangeError);
  }

  // Back to the nearest double, by bits.
  struct Back {
    int64_t Scaled;
    uint64_t Bits;
  } back[] = {
      {12345, 0x3FF3C083126E978D}, {1, 0x3F1A36E2EB1C432D}, {-1, 0xBF1A36E2EB1C432D},
      {INT64_MAX, 0x430A36E2EB1C432D}, {INT64_MIN, 0xC30A36E2EB1C432D}, {0, 0},
  };
  // The two int64_t limits differ by one in size, far less than a double can show here, so their
  // results differ in the sign bit alone.
  for (const Back& b : back) {
    SCOPED_TRACE(b.Scaled);
    EXPECT_EQ(Bits(CurrencyToDouble(b.Scaled)), b.Bits);
  }
  // Every count of ten-thousandths comes back from its double.
  uint64_t x = 88172645463325252u;
  for (int i = 0; i < 20000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The shift leaves 53 bits, so n runs from -2^52 to 2^52 - 1. The largest amount is then about
    // 4.5e11, where doubles are about 0.00006 apart. The error of at most 0.00003 stays under half
    // a ten-thousandth, so rounding finds n again.
    const auto n = static_cast<int64_t>(x >> 11) - (int64_t{1} << 52);  // within 2^53
    ASSERT_EQ(DoubleToCurrency(CurrencyToDouble(n)), n) << n;
  }
}

TEST(CurrencyAndComp, PropertiesOfThoseTypesHoldTheRoundedValue) {
  testing::TSampleKinds k;
  const ClassInfo& cls = k.ClassType();
  // Held is what the getter returns after the set: Cash lands on ten-thousandths, Whole on whole
  // numbers, and Wide keeps 0.1 as it was.
  struct Case {
    const char* Prop;
    double Set;
    double Held;
  } cases[] = {
      {"Cash", 0.00005, 0.0001}, {"Cash", 1.23456, 1.2346}, {"Cash", 0.03125, 0.0312},
      {"Whole", 2.5, 2.0},       {"Whole", -7.6, -8.0},     {"Wide", 0.1, 0.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Prop);
    SetFloatProp(k, *cls.FindProp(c.Prop), c.Set);
    EXPECT_EQ(GetFloatProp(k, *cls.FindProp(c.Prop)), c.Held);
  }
  // Written straight to the field, so a refused set that still stored something would show in the
  // check below.
  k.Whole = 5;
  EXPECT_THROW(SetFloatProp(k, *cls.FindProp("Whole"), 1e19), ERangeError);
  EXPECT_THROW(SetFloatProp(k, *cls.FindProp("Cash"), Limits::quiet_NaN()), ERangeError);
  EXPECT_EQ(k.Whole, 5.0);  // a refused value changes nothing
  // The generic accessor rounds the same way.
  SetPropValue(k, *cls.FindProp("Cash"), 2.00005);
  EXPECT_EQ(k.Cash, 2.0);  // 2.00005 is a hair below the half
  EXPECT_EQ(cls.FindProp("Whole")->PropType().FloatType, ftComp);
  EXPECT_EQ(cls.FindProp("Wide")->PropType().FloatType, ftExtended);
}

}  // namespace
}  // namespace rtl
