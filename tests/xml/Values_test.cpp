// Values as XML text: escaping, the writer's text of each Variant kind, dates
// both ways, Base64 both ways.
#include <gtest/gtest.h>

#include <locale>

#include "XmlTestUtil.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"

using namespace xml;
using rtl::Variant;

// Each byte value goes through alone, so the switch can state the whole rule: seven bytes become
// references, the other control bytes below 32 vanish, and the rest, the apostrophe included, pass
// unchanged.
TEST(TextToXML, ByteTable) {
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    std::string expected;
    switch (b) {
      case 9: expected = "&#9;"; break;
      case 10: expected = "&#10;"; break;
      case 13: expected = "&#13;"; break;
      case '<': expected = "&lt;"; break;
      case '>': expected = "&gt;"; break;
      case '&': expected = "&amp;"; break;
      case '"': expected = "&quot;"; break;
      // The test uses the int b, not the char: bytes from 128 up would be negative in a signed
      // char and would wrongly count as control bytes.
      default: expected = b < 32 ? "" : in;
    }
    EXPECT_EQ(TextToXML(in, true), expected) << b;
  }
  // With the flag off, line breaks stay raw; the loop above covers only the flag on.
  EXPECT_EQ(TextToXML("\r\n", false), "\r\n");
  EXPECT_EQ(TextToXML("\x01\x01\x01<", true), "&lt;");
  EXPECT_EQ(TextToXML("it's a<b", true), "it's a&lt;b");
}

namespace {
// A global C++ locale with "," as decimal point must not change any text.
struct CommaPoint : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};
}  // namespace

TEST(VarToXSTR, EachKind) {
  // The locale owns the facet given to new and deletes it. The previous global locale is kept for
  // the end of the test, and the checks use EXPECT, so a failed case still reaches the line that
  // restores it.
  const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
  const double when = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 7, 9, 500);
  // Strings come out unescaped here, since escaping is a separate step. Currency counts
  // ten-thousandths, so 125000 is 12.5. A Single is widened and written with 15 significant
  // digits, which shows the float's error. The half second in the date is cut off, not rounded up.
  struct Case { Variant v; int cp; const char* text; } cases[] = {
      {Variant::Null(), 65001, "{{null}}"},
      {Variant(), 65001, ""},
      {Variant(true), 65001, "1"},
      {Variant::BooleanRaw(2), 65001, "1"},
      {Variant(false), 65001, "0"},
      {Variant(-5), 65001, "-5"},
      {Variant::Smallint(-300), 65001, "-300"},
      {Variant::ShortInt(-1), 65001, "-1"},
      {Variant::Byte(255), 65001, "255"},
      {Variant::Word(65535), 65001, "65535"},
      {Variant::LongWord(4294967295u), 65001, "4294967295"},
      {Variant::Int64(-9223372036854775807LL - 1), 65001, "-9223372036854775808"},
      {Variant(1.5), 65001, "1.5"},
      {Variant::Single(0.1f), 65001, "0.100000001490116"},
      {Variant::Currency(125000), 65001, "12.5"},
      {Variant::Date(when), 65001, "2024-03-05T14:07:09"},
      {Variant::ByteArray({'a', 'b', 'c'}), 65001, "YWJj"},
      {Variant(u"\u0416"), 65001, "\xD0\x96"},
      {Variant(u"\u0416"), 1251, "\xC6"},
      {Variant(u"\u0416"), 0, "\xC6"},
      {Variant("as is <&>"), 65001, "as is <&>"},
      // Failures never raise: a date outside the years 1 to 9999, a page without a table.
      {Variant::Date(1e7), 65001, "*** ERROR !!! ***"},
      {Variant(u"x"), 20866, "*** ERROR !!! ***"},
  };
  for (const auto& c : cases) EXPECT_EQ(VarToXSTR(c.v, c.cp), c.text) << c.text;
  std::locale::global(saved);
}

TEST(DateText, WritesWithAndWithoutTimeZone) {
  const double when = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(14, 7, 9, 500);
  EXPECT_EQ(DateTimeToXSTR(when, false), "2024-03-05T14:07:09");
  // Static, so that the lambda below can read it without a capture while the loop changes the zone
  // between calls.
  static int32_t bias;
  SetTimeZoneBiasSource([] { return bias; });
  const std::pair<int32_t, const char*> zones[] = {{-180, "+03:00"}, {300, "-05:00"}, {0, "+00:00"}, {-330, "+05:30"}};
  for (const auto& [b, suffix] : zones) {
    // The bias is in minutes and is what local time lacks to UTC, so its sign is the reverse of
    // the suffix: -330 is five and a half hours ahead and gives "+05:30".
    bias = b;
    EXPECT_EQ(DateTimeToXSTR(when, true), std::string("2024-03-05T14:07:09") + suffix);
  }
  // The source is a setting outside this test, so it must not stay in place for the tests that
  // follow.
  SetTimeZoneBiasSource(nullptr);
}

TEST(DateText, ReadsFieldsWithThePlatformsRules) {
  const double day = rtl::EncodeDate(2024, 3, 5);
  const double t = rtl::EncodeTime(14, 7, 9, 0);
  // A zone suffix is accepted but does not shift the value. Digits after the point are a whole
  // number of milliseconds, so ".5" means 5 ms and ".123" means 123 ms. A missing date or time
  // part adds nothing.
  struct Case { const char* text; double value; } cases[] = {
      {"2024-03-05T14:07:09", day + t},
      {"2024-03-05T14:07:09+03:00", day + t},
      {"2024-03-05T14:07:09.5", day + rtl::EncodeTime(14, 7, 9, 5)},
      {"2024-03-05T14:07:09.123-05:00", day + rtl::EncodeTime(14, 7, 9, 123)},
      {"2024-03-05", day},
      {"T14:07:09", t},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(XSTRToDateTime(c.text), c.value) << c.text;
  EXPECT_LT(XSTRToDateTime("T14:07:09"), 1.0);
  // Fields out of range and a time without its "T" are conversion errors; ".1000" fails because it
  // reads as 1000 ms. The year 70000, more than 16 bits can hold, raises the range error instead.
  EXPECT_THROW(XSTRToDateTime("2024-13-05"), rtl::EConvertError);
  EXPECT_THROW(XSTRToDateTime("14:07:09"), rtl::EConvertError);
  EXPECT_THROW(XSTRToDateTime("2024-03-05T24:00:00"), rtl::EConvertError);
  EXPECT_THROW(XSTRToDateTime("2024-03-05T14:07:09.1000"), rtl::EConvertError);
  EXPECT_THROW(XSTRToDateTime("70000-01-01"), rtl::ERangeError);
  // Every second of a day comes back as written (the decoding rounds to ms).
  for (int s = 0; s < 86400; s += 7) {
    // The step of 7 shares no factor with 60, so the samples reach every minute and second value;
    // s = 3661, for example, is 01:01:01.
    const double v = day + rtl::EncodeTime(uint16_t(s / 3600), uint16_t(s / 60 % 60), uint16_t(s % 60), 0);
    // Texts are compared, not doubles, so a tiny difference in the fraction does not matter unless
    // it moves the written second.
    ASSERT_EQ(DateTimeToXSTR(XSTRToDateTime(DateTimeToXSTR(v, false)), false), DateTimeToXSTR(v, false));
  }
}

TEST(Base64, Encodes) {
  const std::string zeros(57, '\0');
  // The line length is rounded down to whole groups of four, so 77 acts like 76, and 3, 0 or a
  // negative length gives no breaks. Each full line ends with a break, even the last: "abcd" makes
  // 8 characters, which get a break at length 8 but none at 12. The 57 zeros fill exactly one line
  // of 76.
  struct Case { std::string bin; int32_t line; std::string text; } cases[] = {
      {"", 76, ""},
      {std::string(1, '\0'), 0, "AA=="},
      {std::string(2, '\0'), 0, "AAA="},
      {"abc", 0, "YWJj"},
      {"abc", 4, "YWJj\r\n"},
      {"abc", 3, "YWJj"},
      {"abcd", 4, "YWJj\r\nZA==\r\n"},
      {"abcd", 8, "YWJjZA==\r\n"},
      {"abcd", 12, "YWJjZA=="},
      {"abc", -5, "YWJj"},
      {zeros, 76, std::string(76, 'A') + "\r\n"},
      {zeros, 77, std::string(76, 'A') + "\r\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BinToBase64(c.bin.data(), static_cast<int32_t>(c.bin.size()), c.line), c.text) << c.text;
}

TEST(Base64, DecodesAndRefusesBadText) {
  // Blanks and line breaks are skipped. A padded group before the end still takes three bytes, its
  // missing ones filled with "*", as "YQ==YWJj" shows.
  const std::pair<const char*, std::string> good[] = {
      {"YWJj", "abc"}, {"YW Jj", "abc"}, {"YWJj\r\nZA==", "abcd"}, {"YWI=", "ab"}, {"YQ==", "a"},
      {"YW=j", "a"},   {"", ""},         {" \r\n", ""},              {"YQ==YWJj", "a**abc"}};
  for (const auto& [text, bin] : good) EXPECT_EQ(Base64ToBin(text), bin) << text;
  // These are incomplete last groups, a character outside the alphabet, and padding in the first
  // or second place of a group, where not even one byte would be complete.
  for (const char* bad : {"YWJ", "YW!j", "=QWJ", "Y=Jj", "YWJjY"})
    EXPECT_EQ(xmltest::XmlErrorOf([&] { Base64ToBin(bad); }), "Bad Base64 format") << bad;
  // 256 bytes are 85 groups of three and one byte over, so this round trip crosses line breaks and
  // ends in a padded group.
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Base64ToBin(BinToBase64(all.data(), 256, 76)), all);
}
