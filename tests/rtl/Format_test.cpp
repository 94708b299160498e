/*
 * Runs Format over tables of format, arguments and expected text, and then over what does not fit
 * a table: pointers, money settings, faults, the bound on the result and the two hooks. Table rows
 * pass through FormatCase, which uses the invariant settings unless a test hands in its own. The
 * hooks are shared by the whole process, so a test that sets one clears it before it ends;
 * otherwise later tests would format variants or wide text differently.
 */
#include "rtl/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rtl/Exceptions.h"

namespace rtl {
namespace {

// The formatter only hands a variant to the hook, so the tests pass a value of
// their own under the variant pointer (the real type lives in another unit).
struct FakeVariant {
  bool isText;
  int64_t number;
  std::string text;
};

// Stores only the address of v, so the variant must outlive the record and each Format call that
// uses it.
TVarRec VariantArg(const FakeVariant& v) {
  TVarRec r;
  r.VType = vtVariant;
  r.VVariant = reinterpret_cast<const Variant*>(&v);
  return r;
}

struct Case {
  const char* format;
  std::vector<TVarRec> args;
  // Left empty in the fault tables, where the expected message is built from the format.
  const char* expected;
};

const std::string kAnsi = "ansi";
const std::u16string kWide = u"w\u00e9de";
// The length byte says 5, so the X after the text must not show up in the output.
const unsigned char kShort[] = {5, 's', 'h', 'o', 'r', 't', 'X'};

std::string FormatCase(const Case& c, const TFormatSettings& fs = InvariantFormatSettings()) {
  return Format(c.format, ArrayOfConst(c.args.data(), c.args.size()), fs);
}

// gtest finds this by argument-dependent lookup and names a failing row by its format instead of
// dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.format << '"'; }

class FormatTable : public ::testing::TestWithParam<Case> {};

TEST_P(FormatTable, GivesThePlatformText) {
  const Case& c = GetParam();
  EXPECT_EQ(FormatCase(c), c.expected) << "format: " << c.format;
}

// The argument's width, not the specifier, decides how a negative number reads as unsigned: -1
// gives 4294967295 as a 32-bit value and 18446744073709551615 as a 64-bit one. Precision pads with
// zeros and leaves the sign out of the count, so -42 with .5 becomes -00042.
INSTANTIATE_TEST_SUITE_P(Integers, FormatTable, ::testing::Values(
    Case{"%d", {42}, "42"},
    Case{"%d", {-42}, "-42"},
    Case{"%.5d", {-42}, "-00042"},
    Case{"%D|%5d|%-5d|", {1, 2, 3}, "1|    2|3    |"},
    Case{"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
    Case{"%u", {-1}, "4294967295"},
    Case{"%u", {int64_t{-1}}, "18446744073709551615"},
    Case{"%x", {255}, "FF"},
    Case{"%.4X", {255}, "00FF"},
    Case{"%x", {-1}, "FFFFFFFF"},
    Case{"%x", {int64_t{-2}}, "FFFFFFFFFFFFFFFE"},
    Case{"%d", {uint32_t{4000000000u}}, "4000000000"}));

// An index also moves the position for what follows: after %1:s and %0:s a plain %s takes argument
// 1, hence "b a b". A star uses up an argument before the value does, so {4, 7, 3, 8} reads as
// width 4 for 7 and width 3 for 8. In "%*:s" the star supplies the index: its value 1 picks "x".
INSTANTIATE_TEST_SUITE_P(Indexes, FormatTable, ::testing::Values(
    Case{"%1:s %0:s %s", {"a", "b", "c"}, "b a b"},
    Case{"%*d|%-*d|", {4, 7, 3, 8}, "   7|8  |"},
    Case{"%.*f", {1, 2.25}, "2.3"},
    Case{"%*:s", {1, "x", "y"}, "x"},
    // A "*" value of -1 is a value, not "none": no precision, no padding.
    Case{"[%.*s]", {-1, "abc"}, "[abc]"},
    Case{"[%.*s]", {-5, "abc"}, "[abc]"},
    Case{"[%.s]", {"abc"}, "[]"},
    Case{"[%*s]", {-1, "ab"}, "[ab]"},
    Case{"[%.*d]", {-1, 7}, "[7]"},
    Case{"%s", {"used", "ignored"}, "used"},
    Case{"100%% of %s%%", {"it"}, "100% of it%"},
    Case{"no specifiers", {}, "no specifiers"}));

// Currency holds ten-thousandths: 123456 is 12.3456 and prints as 12.35. The smallest 64-bit value
// has no positive counterpart in its type, so its row guards the handling of the sign.
INSTANTIATE_TEST_SUITE_P(Fixed, FormatTable, ::testing::Values(
    Case{"%f", {3.14159}, "3.14"},
    Case{"%.2f", {0.125}, "0.13"},   // half away from zero on the decimal digits
    Case{"%.2f", {1.005}, "1.00"},   // 1.005 is held as 1.00499999...
    Case{"%.2f", {-0.125}, "-0.13"},
    Case{"%.2f", {-0.001}, "0.00"},  // no sign on a result that rounds to zero
    Case{"%.0f", {2.5}, "3"},
    Case{"%.3f", {99.9996}, "100.000"},
    Case{"%8.2f|%-8.2f|", {1.5, 1.5}, "    1.50|1.50    |"},
    Case{"%.1f", {0.0}, "0.0"},
    Case{"%f", {1e20}, "100000000000000000000.00"},
    Case{"%n", {1234567.891}, "1,234,567.89"},
    Case{"%.0n", {-999.5}, "-1,000"},
    Case{"%n", {123.0}, "123.00"},
    Case{"%f", {TVarRec::Currency(123456)}, "12.35"},
    Case{"%.4f", {TVarRec::Currency(std::numeric_limits<int64_t>::min())}, "-922337203685477.5808"}));

// Precision counts significant digits here, not decimals, so %.3e gives -1.23E-004; without one,
// 15 are used. %g turns to an exponent when the whole part needs more digits than the precision:
// 123456789012345 has 15 and stays, 1e15 needs 16. Small values stay plain at 0.00001 and switch
// at 0.000001234. Rounding may carry into the exponent, as 9.6 with one digit becomes 1E+001.
INSTANTIATE_TEST_SUITE_P(Scientific, FormatTable, ::testing::Values(
    Case{"%e", {1234.5}, "1.23450000000000E+003"},
    Case{"%.3e", {-0.000123456}, "-1.23E-004"},
    Case{"%.1e", {9.6}, "1E+001"},
    Case{"%.3e", {0.0}, "0.00E+000"},
    Case{"%.2e", {1e300}, "1.0E+300"},
    Case{"%g", {1.5}, "1.5"},
    Case{"%g", {100.0}, "100"},
    Case{"%g", {1e20}, "1E+020"},
    Case{"%g", {123456789012345.0}, "123456789012345"},
    Case{"%g", {1e15}, "1E+015"},
    Case{"%g", {0.00001}, "0.00001"},
    Case{"%g", {0.000001234}, "1.234E-006"},
    Case{"%.3g", {1234.0}, "1.23E+003"},
    Case{"%.3g", {-2.0005}, "-2"},
    Case{"%g", {0.1 + 0.2}, "0.3"},
    Case{"%g", {0.0}, "0"},
    Case{"%g", {std::nan("")}, "NAN"},
    Case{"%f", {std::numeric_limits<double>::infinity()}, "INF"},
    Case{"%5e", {-std::numeric_limits<double>::infinity()}, " -INF"}));

// Precision cuts before width pads: %6.2s shortens "abcdef" to "ab" and then adds four blanks.
// With no converter set, a wide character outside ASCII becomes one question mark.
INSTANTIATE_TEST_SUITE_P(Texts, FormatTable, ::testing::Values(
    Case{"[%s]", {kAnsi}, "[ansi]"},
    Case{"[%s]", {TVarRec::ShortString(kShort)}, "[short]"},
    Case{"[%s%s]", {'c', u'\u0416'}, "[c?]"},
    Case{"[%s]", {kWide}, "[w?de]"},
    Case{"[%s]", {u"p\U0001F600"}, "[p?]"},  // a surrogate pair is one character
    Case{"[%.3s]", {"abcdef"}, "[abc]"},
    Case{"[%6.2s|%-4s]", {"abcdef", "ab"}, "[    ab|ab  ]"},
    Case{"[%s]", {static_cast<const char*>(nullptr)}, "[]"}));

TEST(Format, PointerIsUpperHexOfTheFullWidth) {
  const void* p = reinterpret_cast<const void*>(uintptr_t{0xBEEF});
  // BEEF fills four digits, so an 8-byte pointer gets twelve zeros in front.
  const std::string expected = std::string(2 * sizeof(void*) - 4, '0') + "BEEF";
  EXPECT_EQ(Format("%p", {p}), expected);
  EXPECT_EQ(Format("%p", {nullptr}), std::string(2 * sizeof(void*), '0'));
}

TEST(Format, MoneyFollowsTheSettings) {
  struct MoneyCase {
    uint8_t currencyFormat, negFormat;
    double value;
    const char* expected;
  };
  // The last row rounds to zero and so takes the positive layout, without the minus that format 1
  // would add.
  const MoneyCase cases[] = {
      {0, 0, 1234.5, "$1,234.50"},  {1, 0, 1.0, "1.00$"},     {2, 0, 1.0, "$ 1.00"},
      {3, 0, 1.0, "1.00 $"},        {0, 0, -1.0, "($1.00)"},  {0, 1, -1.0, "-$1.00"},
      {0, 5, -1.0, "-1.00$"},       {0, 8, -1.0, "-1.00 $"},  {0, 12, -1.0, "$ -1.00"},
      {0, 15, -1.0, "(1.00 $)"},    {0, 1, -0.001, "$0.00"},
  };
  for (const MoneyCase& c : cases) {
    TFormatSettings fs;
    fs.CurrencyString = "$";
    fs.CurrencyFormat = c.currencyFormat;
    fs.NegCurrFormat = c.negFormat;
    EXPECT_EQ(FormatCase({"%m", {c.value}, ""}, fs), c.expected)
        << int(c.currencyFormat) << "/" << int(c.negFormat) << " " << c.value;
  }
  TFormatSettings fs;
  fs.CurrencyString = "r.";
  fs.CurrencyFormat = 3;
  // Applies to %m without a precision, so 1234.6 becomes "1 235 r."; %.1m overrides it and gives
  // "2,3 r.".
  fs.CurrencyDecimals = 0;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = ' ';
  EXPECT_EQ(FormatCase({"%m|%.1m|%.1f", {1234.6, 2.25, 2.25}, ""}, fs), "1 235 r.|2,3 r.|2,3");
  // The literal is split because a hex escape takes in all hex digits that follow it, and the 1
  // would become part of it.
  EXPECT_EQ(Format("%m", {1.0}), "\xA4" "1.00");
}

TEST(Format, FaultsRaiseConvertErrorNamingTheFormat) {
  const std::string invalid = "invalid or incompatible with argument";
  // The rows cover arguments of the wrong type, specifiers that break off, an unknown letter,
  // parts in the wrong order, and widths or precisions that are too large, whether written out or
  // given through a star.
  const Case cases[] = {
      {"%d", {1.5}, ""},        {"%d", {"x"}, ""},      {"%d", {true}, ""},   {"%x", {'c'}, ""},
      {"%f", {1}, ""},          {"%e", {"1"}, ""},      {"%s", {1}, ""},      {"%p", {1}, ""},
      {"%*d", {"w", 1}, ""},    {"%.*f", {1.0, 1.0}, ""}, {"50%", {}, ""},   {"%5", {1}, ""},
      {"%-", {1}, ""},          {"%.", {1}, ""},        {"%y", {1}, ""},      {"%5-d", {1}, ""},
      {"%99999999999d", {1}, ""}, {"%2000000s", {"x"}, ""}, {"%*d", {2000000, 1}, ""},
      {"%.2000000d", {1}, ""},      {"%*-3d", {-1, 1}, ""},  {"%*-d", {-1, 1}, ""},
  };
  for (const Case& c : cases) {
    try {
      FormatCase(c);
      // ADD_FAILURE, unlike FAIL, does not leave the test, so the remaining rows still run.
      ADD_FAILURE() << "no error for " << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "Format '" + std::string(c.format) + "' " + invalid) << c.format;
    }
  }
  // In "%*d" with {5} the star uses up the only argument as the width, and none is left for the
  // number.
  const Case missing[] = {{"%d %d", {1}, ""}, {"%*d", {5}, ""}, {"%3:s", {"a", "b"}, ""}, {"%s", {}, ""}};
  for (const Case& c : missing) {
    try {
      FormatCase(c);
      ADD_FAILURE() << "no error for " << c.format;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "No argument for format '" + std::string(c.format) + "'") << c.format;
    }
  }
}

// One wide field used again and again through an index must not make the
// result unbounded: the whole text has a bound of its own.
TEST(Format, TheWholeResultIsBounded) {
  // Each field of 1048576 is allowed by itself, but 200 of them ask for 200 MiB against a bound of
  // 32 MiB.
  std::string format;
  for (int i = 0; i < 200; ++i) format += "%0:1048576d";
  try {
    Format(format, {1});
    ADD_FAILURE() << "no error for 200 fields of 1 MiB";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Format '" + format + "' gives a result longer than 33554432 bytes");
  }
  // Up to the bound the fields are as wide as asked, and a long argument
  // text of its own is fine.
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += "%0:1048576d";
  EXPECT_EQ(Format(ten, {1}).size(), size_t{10} << 20);
  const std::string body(size_t{16} << 20, 'x');
  EXPECT_EQ(Format("data: %s", {body}).size(), body.size() + 6);
  // One byte above the bound of 2^25, with no padding involved: the bound counts argument text as
  // well.
  const std::string over((size_t{1} << 25) + 1, 'y');
  EXPECT_THROW(Format("%s", {over}), EConvertError);
}

// Returning false means that the variant cannot be given as that type, which Format turns into
// EConvertError. Numbers serve 'd' and 's', texts only 's'. The cast back is valid because
// VariantArg made the pointer from a FakeVariant.
bool TestVariantHook(const Variant& variant, char type, std::string& out) {
  const FakeVariant& v = reinterpret_cast<const FakeVariant&>(variant);
  if (type == 'd' && !v.isText) {
    out = std::to_string(v.number);
    return true;
  }
  if (type == 's') {
    out = v.isText ? v.text : std::to_string(v.number);
    return true;
  }
  return false;
}

TEST(Format, VariantsGoThroughTheHook) {
  const FakeVariant minusSeven{false, -7, {}};
  const TVarRec number = VariantArg(minusSeven);
  const FakeVariant hello{true, 0, "hello"};
  const TVarRec text = VariantArg(hello);
  // Fails if a hook is still set from elsewhere, since the next check needs a formatter without
  // one.
  ASSERT_EQ(GetVariantFormatHook(), nullptr);
  EXPECT_THROW(Format("%s", {number}), EConvertError);

  SetVariantFormatHook(&TestVariantHook);
  // The hook returns bare text, and Format applies precision and width to it: "-7" becomes "-007"
  // with .3 and is padded to five with %5s, while "hello" is cut to "he".
  EXPECT_EQ(Format("%.3d|%5s|%.2s", {number, number, text}), "-007|   -7|he");
  EXPECT_THROW(Format("%d", {text}), EConvertError);
  EXPECT_THROW(Format("%f", {number}), EConvertError);
  SetVariantFormatHook(nullptr);
}

// Maps U+0416 to one byte and narrows other characters with a plain cast, which is enough for the
// ASCII letter used beside it.
std::string UpperAsciiOnly(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out.push_back(c == u'\u0416' ? '\xC6' : static_cast<char>(c));
  return out;
}

TEST(Format, WideTextUsesTheConverterOnceSet) {
  SetWideToAnsiHook(&UpperAsciiOnly);
  // The expected text is in two pieces because "a" is a hex digit and would otherwise be read into
  // the escape.
  EXPECT_EQ(Format("%s", {u"\u0416a"}), "\xC6" "a");
  // With the hook cleared, the same text must fall back to a question mark.
  SetWideToAnsiHook(nullptr);
  EXPECT_EQ(Format("%s", {u"\u0416a"}), "?a");
}

}  // namespace
}  // namespace rtl
