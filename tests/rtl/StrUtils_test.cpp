/*
 * Pins down the text helpers with fixed inputs and results: trimming, case, comparison, integer
 * text, replacement and file names. Several tests walk a table and print the failing input, so a
 * new rule is usually one more row. Texts are treated as bytes, and only ASCII letters have case.
 * The integer readers come in three forms, which return a flag, give a default or throw
 * EConvertError.
 */
#include "rtl/StrUtils.h"

#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/os/Os.h"

namespace rtl {
namespace {

TEST(StrUtils, TrimDropsControlsAndBlanksButNotHighBytes) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \n"), "  a");
  // A high byte held in a signed char is negative and would compare below the blank, so the
  // trimming test has to be unsigned.
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
  // The explicit length is needed because a C string would end at its first zero byte.
  EXPECT_EQ(Trim(std::string("\0a\0", 3)), "a");
  EXPECT_EQ(Trim("   "), "");
}

TEST(StrUtils, CaseRulesAreAsciiOnly) {
  EXPECT_EQ(UpperCase("abz-AZ\xE0"), "ABZ-AZ\xE0");
  EXPECT_EQ(LowerCase("ABZ-az\xC0"), "abz-az\xC0");
  EXPECT_TRUE(SameText("Order", "oRDER"));
  EXPECT_FALSE(SameText("Order", "Orders"));
  // These bytes are a lower and upper case pair in code pages such as 1252, which the comparison
  // must ignore.
  EXPECT_FALSE(SameText("\xE0", "\xC0"));
}

TEST(StrUtils, ComparisonsOrderTexts) {
  struct Case {
    const char *a, *b;
    int text, str;  // expected signs
  };
  // The underscore (0x5F) lies between the two letter ranges. CompareText folds "a" to "A" (0x41)
  // and puts the underscore after it; CompareStr sees 0x61 and puts it before.
  const Case cases[] = {
      {"abc", "ABC", 0, 1},  {"abc", "abd", -1, -1}, {"ab", "abc", -1, -1},
      {"_", "a", 1, -1},     {"", "", 0, 0},         {"\xE0", "a", 1, 1},  // bytes compare unsigned
  };
  // Only the sign of a comparison counts, so other magnitudes are reduced to -1, 0 or 1.
  auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(CompareText(c.a, c.b)), c.text) << c.a << " / " << c.b;
    EXPECT_EQ(sign(CompareText(c.b, c.a)), -c.text) << c.a << " / " << c.b;
    EXPECT_EQ(sign(CompareStr(c.a, c.b)), c.str) << c.a << " / " << c.b;
  }
}

TEST(StrUtils, IntegerToText) {
  EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(IntToStr(INT64_MAX), "9223372036854775807");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The argument's type sets the digits of a negative number: 8 for 32 bits, 16 for 64 bits.
  EXPECT_EQ(IntToHex(-1, 1), "FFFFFFFF");
  EXPECT_EQ(IntToHex(int64_t{-1}, 1), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(IntToHex(0, 0), "0");
  // The width is a minimum and never cuts: four digits come out although two were asked for.
  EXPECT_EQ(IntToHex(uint16_t{0xABCD}, 2), "ABCD");
}

TEST(StrUtils, TextToIntegerFollowsTheValRules) {
  struct Case {
    const char* text;
    bool ok32;
    int32_t v32;
    bool ok64;
    int64_t v64;
  };
  // Leading blanks, one sign and a hex prefix may precede the digits; tabs and trailing blanks are
  // refused. Decimal values must fit the signed range, whereas hex digits fill the bit pattern:
  // $FFFFFFFF is -1 in 32 bits but 4294967295 in 64.
  const Case cases[] = {
      {"42", true, 42, true, 42},
      {"   -17", true, -17, true, -17},
      {"+5", true, 5, true, 5},
      {"$1F", true, 31, true, 31},
      {"0x1f", true, 31, true, 31},
      {"X10", true, 16, true, 16},
      {"-$10", true, -16, true, -16},
      {"$FFFFFFFF", true, -1, true, 0xFFFFFFFF},
      {"2147483647", true, 2147483647, true, 2147483647},
      {"-2147483648", true, INT32_MIN, true, INT32_MIN},
      {"2147483648", false, 0, true, 2147483648LL},
      {"$100000000", false, 0, true, 0x100000000LL},
      {"9223372036854775807", false, 0, true, INT64_MAX},
      {"-9223372036854775808", false, 0, true, INT64_MIN},
      {"9223372036854775808", false, 0, false, 0},
      {"$FFFFFFFFFFFFFFFF", false, 0, true, -1},
      {"$10000000000000000", false, 0, false, 0},
      {"", false, 0, false, 0},
      {" ", false, 0, false, 0},
      {"-", false, 0, false, 0},
      {"$", false, 0, false, 0},
      {"0x", false, 0, false, 0},
      {"12 ", false, 0, false, 0},
      {"1.0", false, 0, false, 0},
      {"\t1", false, 0, false, 0},
      {"$G", false, 0, false, 0},
      {"--1", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    int32_t v32 = 99;
    int64_t v64 = 99;
    EXPECT_EQ(TryStrToInt(c.text, v32), c.ok32) << "'" << c.text << "'";
    EXPECT_EQ(TryStrToInt64(c.text, v64), c.ok64) << "'" << c.text << "'";
    if (c.ok32) {
      EXPECT_EQ(v32, c.v32) << c.text;
    }
    if (c.ok64) {
      EXPECT_EQ(v64, c.v64) << c.text;
    }
    // No row holds -7 as a value, so getting it back can only mean the default was used.
    EXPECT_EQ(StrToIntDef(c.text, -7), c.ok32 ? c.v32 : -7) << c.text;
    EXPECT_EQ(StrToInt64Def(c.text, -7), c.ok64 ? c.v64 : -7) << c.text;
  }
}

TEST(StrUtils, StrToIntNamesTheBadText) {
  EXPECT_EQ(StrToInt("12"), 12);
  EXPECT_EQ(StrToInt64("-12"), -12);
  try {
    StrToInt("12a");
    // Reached only if nothing was thrown, which would otherwise pass unnoticed.
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12a' is not a valid integer value");
  }
  EXPECT_THROW(StrToInt64("99999999999999999999"), EConvertError);
}

TEST(StrUtils, StringReplaceHonoursItsFlags) {
  struct Case {
    const char *s, *from, *to;
    TReplaceFlags flags;
    const char* expected;
  };
  // Without rfReplaceAll only the first match changes. In "aaaa" the matches at offsets 0 and 2
  // each become "a", giving "aa". An empty search text matches nothing.
  const Case cases[] = {
      {"a-b-c", "-", "+", rfNone, "a+b-c"},
      {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
      {"aXbxc", "x", "", rfReplaceAll, "aXbc"},
      {"aXbxc", "x", "", rfReplaceAll | rfIgnoreCase, "abc"},
      {"aXbxc", "x", "yy", rfIgnoreCase, "ayybxc"},
      {"aaaa", "aa", "a", rfReplaceAll, "aa"},  // no re-scan of replaced text
      {"abc", "", "z", rfReplaceAll, "abc"},
      {"abc", "abcd", "z", rfReplaceAll, "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.expected) << c.s;
}

TEST(StrUtils, PosIsOneBased) {
  EXPECT_EQ(Pos("b", "abcb"), 2u);
  EXPECT_EQ(Pos("a", "abc"), 1u);
  // Positions start at 1, which leaves 0 free to mean "not found"; an empty search text gives 0
  // too.
  EXPECT_EQ(Pos("z", "abc"), 0u);
  EXPECT_EQ(Pos("", "abc"), 0u);
}

TEST(StrUtils, FileNamePartsAcceptBothSeparators) {
  struct Case {
    const char *name, *path, *file, *ext, *changed;  // changed: ChangeFileExt(name, ".log")
  };
  // An extension starts at the last dot behind the last separator, so "dir.d/file" has none and
  // "a.tar.gz" has ".gz". Path and file joined give the name again. ChangeFileExt appends where
  // there is no extension to replace.
  const Case cases[] = {
      {"C:\\dir\\brsk.dll", "C:\\dir\\", "brsk.dll", ".dll", "C:\\dir\\brsk.log"},
      {"/opt/app/libbrsk.so", "/opt/app/", "libbrsk.so", ".so", "/opt/app/libbrsk.log"},
      {"mixed/dir\\file", "mixed/dir\\", "file", "", "mixed/dir\\file.log"},
      {"dir.d/file", "dir.d/", "file", "", "dir.d/file.log"},
      {"a.tar.gz", "", "a.tar.gz", ".gz", "a.tar.log"},
      {"dir/", "dir/", "", "", "dir/.log"},
      {"", "", "", "", ".log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
    EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
    EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    EXPECT_EQ(ChangeFileExt(c.name, ".log"), c.changed) << c.name;
  }
  EXPECT_EQ(ChangeFileExt("a.txt", ""), "a");
}

TEST(StrUtils, TrailingDelimiterIsAddedOnce) {
  // A missing delimiter is added in the platform's form, but either form at the end counts as
  // present.
  const std::string sep(1, os::PathDelimiter());
  EXPECT_EQ(IncludeTrailingPathDelimiter("dir"), "dir" + sep);
  EXPECT_EQ(IncludeTrailingPathDelimiter("dir/"), "dir/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("dir\\"), "dir\\");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), sep);
}

}  // namespace
}  // namespace rtl
