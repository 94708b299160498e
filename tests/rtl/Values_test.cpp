// Number text, date arithmetic, code pages and Variant conversions.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "rtl/CodePages.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/NumText.h"
#include "rtl/VarConv.h"

using namespace rtl;

// Fifteen significant digits are kept. The plain form ends where they no longer suffice:
// 123456789012345 stays as it is, while 1e15 needs sixteen and becomes 1E15. On the small side
// 0.0001 is still plain and 0.00001 becomes 1E-5.
TEST(NumText, FloatTextIsGeneralFifteenDigitsWithPoint) {
  struct Case { double v; const char* text; } cases[] = {
      {1.5, "1.5"}, {100, "100"}, {-0.25, "-0.25"}, {0, "0"},
      {double(0.1f), "0.100000001490116"}, {1e20, "1E20"}, {1e-7, "1E-7"}, {-1.5e-10, "-1.5E-10"},
      {123456789012345.0, "123456789012345"}, {1e15, "1E15"}, {0.0001, "0.0001"}, {0.00001, "1E-5"},
      {1.0 / 3, "0.333333333333333"}, {std::nan(""), "NAN"}, {-HUGE_VAL, "-INF"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToText(c.v), c.text) << c.text;
}

TEST(NumText, FloatTextReadsBackAndRejectsJunk) {
  // Fifteen digits do not always restore the exact double, as with double(0.1f), so the result is
  // compared with std::stod of the same text, not with v.
  for (double v : {1.5, -0.25, 1e20, 1e-7, 123456.789, double(0.1f), -1.5e-10})
    EXPECT_EQ(TextToFloat(FloatToText(v)), std::stod(FloatToText(v))) << v;
  EXPECT_DOUBLE_EQ(TextToFloat(" +2.5e3 "), 2500);
  EXPECT_DOUBLE_EQ(TextToFloat(".5"), 0.5);
  EXPECT_TRUE(std::isinf(TextToFloat("INF")));
  // The whole text has to form one number: a valid beginning as in "1.5x" or "1e" is not enough,
  // and a comma is no decimal point.
  for (const char* bad : {"", "abc", "1,5", "1.5x", "e5", "1e", "--1", "."}) {
    EXPECT_THROW(TextToFloat(bad), EConvertError) << bad;
  }
  try {
    // The loop above already requires this text to throw, so only the wording is checked here.
    TextToFloat("1,5");
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'1,5' is not a valid floating point value");
  }
}

TEST(NumText, CurrencyHasAtMostFourDecimals) {
  // Amounts are whole ten-thousandths: 125000 / 10000 is 12.5, with trailing zeros dropped.
  EXPECT_EQ(CurrToText(125000), "12.5");
  EXPECT_EQ(CurrToText(-1), "-0.0001");
  EXPECT_EQ(CurrToText(30000), "3");
  // This minimum has no positive counterpart in 64 bits, so simply negating it to print the digits
  // would overflow.
  EXPECT_EQ(CurrToText(std::numeric_limits<int64_t>::min()), "-922337203685477.5808");
}

TEST(DateTime, EncodesAndDecodesThePlatformsDayNumbers) {
  // Day 0 is 30 December 1899, which makes 1 January 1900 day 2.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
  EXPECT_EQ(EncodeDate(2024, 3, 5), 45356);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 0, 1000), EConvertError);

  // A date is a whole number of days and a time is a fraction of one, so their sum is a single
  // moment.
  const auto p = DecodeDateTime(EncodeDate(2024, 2, 29) + EncodeTime(14, 7, 9, 500));
  EXPECT_EQ((std::array<int, 7>{p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond}),
            (std::array<int, 7>{2024, 2, 29, 14, 7, 9, 500}));
  // Before the epoch the fraction still counts forward from midnight.
  const auto q = DecodeDateTime(-1.25);
  // The sign belongs to the day alone: -1.25 is day -1, 29 December, plus a quarter day, 6
  // o'clock. Rounding down to -2 would give 18 o'clock on the 28th.
  EXPECT_EQ((std::array<int, 4>{q.Year, q.Month, q.Day, q.Hour}), (std::array<int, 4>{1899, 12, 29, 6}));
  EXPECT_THROW(DecodeDateTime(EncodeDate(9999, 12, 31) + 1), EConvertError);
  // Comparisons with NaN are false, so a range check has to be written in a way that still refuses
  // it.
  EXPECT_THROW(DecodeDateTime(std::nan("")), EConvertError);
}

// Most seconds have no exact binary fraction of a day, and the large day number costs further
// precision. Decoding must round to the millisecond; cutting could turn a full second into the one
// before plus 999 ms.
TEST(DateTime, EverySecondOfADaySurvivesTheRoundTrip) {
  const double day = EncodeDate(2024, 3, 5);
  for (int s = 0; s < 86400; ++s) {
    // For s = 3661 this gives 3661 / 3600 = 1 hour, 61 % 60 = 1 minute and 3661 % 60 = 1 second.
    const auto p = DecodeDateTime(day + EncodeTime(uint16_t(s / 3600), uint16_t(s / 60 % 60), uint16_t(s % 60), 0));
    ASSERT_EQ(p.Hour * 3600 + p.Minute * 60 + p.Second, s);
    ASSERT_EQ(p.Millisecond, 0);
  }
}

TEST(CodePages, TablesConvertBothWays) {
  const std::u16string zhe = u"\u0416";
  EXPECT_EQ(WideToCodePage(zhe, 65001), "\xD0\x96");
  EXPECT_EQ(WideToCodePage(zhe, 1251), "\xC6");
  EXPECT_EQ(WideToCodePage(zhe, 866), "\x86");
  // A character the page lacks becomes a question mark without an error; only an unsupported page
  // throws.
  EXPECT_EQ(WideToCodePage(zhe, 1252), "?");
  EXPECT_EQ(WideToCodePage(u"\u20AC\u0451", 1251), "\x88\xB8");
  EXPECT_EQ(WideToCodePage(u"\u20AC\u00E9", 1252), "\x80\xE9");
  EXPECT_EQ(WideToCodePage(u"\u2593", 866), "\xB2");
  // A surrogate pair under 65001 is two three-byte sequences, one per unit.
  EXPECT_EQ(WideToCodePage(u"\U0001F600", 65001), "\xED\xA0\xBD\xED\xB8\x80");
  // The decoder joins the two units again, so text written in this form can be read back.
  EXPECT_EQ(CodePageToWide("\xED\xA0\xBD\xED\xB8\x80", 65001), u"\U0001F600");
  // A malformed byte costs itself only, not the well-formed characters around it.
  EXPECT_EQ(CodePageToWide("\xF0\x9F\x98\x80\xFF\xD0\xAF", 65001), u"\U0001F600\uFFFD\u042F");
  // Every byte of the single-byte pages comes back through the wide form.
  for (uint32_t cp : {1251u, 866u, 1252u}) {
    std::string all;
    // Zero is among the bytes, so the conversions must go by length. Bytes without a character of
    // their own also need distinct wide forms, or they would not come back.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(WideToCodePage(CodePageToWide(all, cp), cp), all) << cp;
  }
  EXPECT_EQ(AnsiCodePage(), 1251u);
  EXPECT_EQ(Utf8ToAnsi("Ошибка"), "\xCE\xF8\xE8\xE1\xEA\xE0");
  // The letter is plain ASCII, so it is the page number that is refused.
  EXPECT_THROW(WideToCodePage(u"a", 437), EConvertError);
}

TEST(CodePages, StrictUtf8RejectsMalformedText) {
  std::u16string out;
  size_t chars = 0;
  // The literal is split because "a" is a hex digit and would otherwise be taken into the escape
  // before it.
  EXPECT_TRUE(DecodeUtf8("\xD0\xAF" "a", out, chars));
  EXPECT_EQ(out, u"\u042Fa");
  EXPECT_EQ(chars, 2u);
  // In order: a cut-off sequence, an overlong slash, a lone surrogate, a value above U+10FFFF, a
  // stray continuation byte and an overlong slash in three bytes.
  for (const char* bad : {"\xD0", "\xC0\xAF", "\xED\xA0\x80", "\xF5\x80\x80\x80", "\x80", "\xE0\x80\xAF"})
    EXPECT_FALSE(DecodeUtf8(bad, out, chars)) << bad;
  // Surrogates written one unit at a time are taken only when asked for;
  // every other fault stays one.
  EXPECT_TRUE(DecodeUtf8("\xED\xA0\xBD\xED\xB8\x80", out, chars, true));
  EXPECT_EQ(out, u"\U0001F600");
  // Each three-byte sequence counts, so one character outside the basic plane gives 2 here.
  EXPECT_EQ(chars, 2u);
  for (const char* bad : {"\xD0", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0"})
    EXPECT_FALSE(DecodeUtf8(bad, out, chars, true)) << bad;
}

TEST(VarConv, TextOfEachKind) {
  // Empty and Null both give no text, wide text goes through the ANSI page (U+0416 becomes 0xC6),
  // and dates come out in ISO order with a T.
  struct Case { Variant v; const char* text; } cases[] = {
      {Variant(), ""}, {Variant::Null(), ""}, {Variant(true), "True"}, {Variant(false), "False"},
      {Variant(-5), "-5"}, {Variant::LongWord(4294967295u), "4294967295"}, {Variant(1.5), "1.5"},
      {Variant::Currency(125000), "12.5"}, {Variant::Date(EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0)), "2024-03-05T14:07:09"},
      {Variant(u"\u0416"), "\xC6"}, {Variant("abc"), "abc"}, {Variant::Int64(-9000000000LL), "-9000000000"}};
  for (const auto& c : cases) EXPECT_EQ(VarToStr(c.v), c.text) << c.text;
  // Binary data has no text form, and this is reported instead of giving an empty string.
  EXPECT_THROW(VarToStr(Variant::ByteArray({1, 2})), EVariantError);
}

TEST(VarConv, BooleansAndNumbers) {
  EXPECT_TRUE(VarToBool(Variant("TRUE")));
  EXPECT_FALSE(VarToBool(Variant("false")));
  EXPECT_TRUE(VarToBool(Variant("1")));
  EXPECT_FALSE(VarToBool(Variant("0")));
  EXPECT_TRUE(VarToBool(Variant::BooleanRaw(1)));
  EXPECT_FALSE(VarToBool(Variant()));
  // Unknown words are an error, so a typing mistake is not silently read as false.
  EXPECT_THROW(VarToBool(Variant("yes")), EVariantError);
  // True counts as -1, as in OLE Automation; a raw 1 is accepted as true all the same.
  EXPECT_EQ(VarToDouble(Variant(true)), -1);
  EXPECT_EQ(VarToDouble(Variant::Currency(15000)), 1.5);
  EXPECT_EQ(VarToDouble(Variant("2.5")), 2.5);
}

TEST(VarConv, SameValue) {
  // Empty and Null match only their own kind, so an empty string differs from Empty although both
  // print as nothing. Numbers match text by value, and unreadable text gives false instead of an
  // exception. Byte arrays do not match even with equal content. The last row would fail if the
  // unsigned value were read as -1.
  struct Case { Variant a, b; bool same; } cases[] = {
      {Variant(), Variant(), true},          {Variant(), Variant(""), false},
      {Variant::Null(), Variant::Null(), true}, {Variant::Null(), Variant(), false},
      {Variant(5), Variant("5"), true},      {Variant("5"), Variant::Int64(5), true},
      {Variant(5), Variant("x"), false},     {Variant(5), Variant(5.0), true},
      {Variant(1.5), Variant("1.5"), true},  {Variant("a"), Variant(u"a"), true},
      {Variant("a"), Variant("A"), false},   {Variant(true), Variant(-1), true},
      {Variant(true), Variant("True"), true}, {Variant::ByteArray({1}), Variant::ByteArray({1}), false},
      {Variant::LongWord(4294967295u), Variant::Int64(4294967295LL), true}};
  // gtest evaluates the streamed texts only on a failure, which matters because VarToStr throws
  // for byte arrays.
  for (const auto& c : cases) EXPECT_EQ(VariantSameValue(c.a, c.b), c.same) << VarToStr(c.a) << " / " << VarToStr(c.b);
}

TEST(VarConv, FormatPrintsVariants) {
  // The hook is shared by the whole program, so the earlier one is kept and put back at the end.
  const VariantFormatHook before = GetVariantFormatHook();
  InstallVariantFormat();
  const Variant n(42), s(u"\u0416"), d(2.5);
  const std::u16string wide = u"\u0416";
  EXPECT_EQ(Format("%d|%s|%s|%s", {n, s, d, wide}), "42|\xC6|2.5|\xC6");
  // The variant holds text that is no number, so %d has nothing to print and the call throws.
  EXPECT_THROW(Format("%d", {Variant("x")}), EConvertError);
  // The Format suite runs without the hooks.
  SetVariantFormatHook(before);
  SetWideToAnsiHook(nullptr);
}
