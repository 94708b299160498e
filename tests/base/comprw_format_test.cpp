// The value codec of the serialisation format: tags and payloads byte by
// byte, the integer, string, wide and identifier rules, the extended form, the
// TDateTime rule, variants, the one-stream frame, and the reader's defence
// against truncated, oversized and unknown input.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "base/comprw.h"
#include "comprw_bytes.h"
#include "rtl/CodePages.h"
#include "rtl/Streams.h"

namespace {

using namespace rtl;

// The unit starts as the library starts it: its traces switched off, so the
// error log of this suite holds only real reports.
class SerialiserStartUp : public ::testing::Environment {
public:
  void SetUp() override { base::InitModule_comprw(); }
};
[[maybe_unused]] ::testing::Environment* const startUp = ::testing::AddGlobalTestEnvironment(new SerialiserStartUp);

using comprw_bytes::Bytes;
using comprw_bytes::Hex;
using comprw_bytes::Written;

TEST(ValueWriterTest, IntegerRuleUsesTheSmallestTag) {
  struct Case {
    int64_t value;
    const char* bytes;
  } cases[] = {
      {0, "02 00"},
      {127, "02 7F"},
      {-128, "02 80"},
      {128, "03 80 00"},
      {-129, "03 7F FF"},
      {32767, "03 FF 7F"},
      {-32768, "03 00 80"},
      {32768, "04 00 80 00 00"},
      {-32769, "04 FF 7F FF FF"},
      {2147483647, "04 FF FF FF 7F"},
      {2147483648LL, "13 00 00 00 80 00 00 00 00"},
      {-2147483649LL, "13 FF FF FF 7F FF FF FF FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Written([&](TValueWriter& w) { w.WriteInteger(c.value); })), c.bytes) << c.value;
  }
}

TEST(ValueWriterTest, StringAndIdentifierRules) {
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteString(""); })), "06 00");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteString("ab"); })), "06 02 61 62");
  const std::string s255(255, 'x'), s256(256, 'y');
  EXPECT_EQ(Written([&](TValueWriter& w) { w.WriteString(s255); }), Bytes("06 FF") + s255);
  EXPECT_EQ(Written([&](TValueWriter& w) { w.WriteString(s256); }), Bytes("0C 00 01 00 00") + s256);
  // A long string crosses the output buffer and still comes out whole.
  const std::string big(5000, 'z');
  EXPECT_EQ(Written([&](TValueWriter& w) { w.WriteInteger(1); w.WriteString(big); }),
            Bytes("02 01 0C 88 13 00 00") + big);

  struct Ident {
    const char* name;
    const char* bytes;
  } idents[] = {{"False", "08"}, {"TRUE", "09"}, {"null", "00"}, {"Nil", "0D"}, {"Btn", "07 03 42 74 6E"}};
  for (const Ident& c : idents) {
    EXPECT_EQ(Hex(Written([&](TValueWriter& w) { w.WriteIdent(c.name); })), c.bytes) << c.name;
  }
  EXPECT_EQ(Written([](TValueWriter& w) { w.WriteIdent(std::string(300, 'n')); }),
            Bytes("07 FF") + std::string(255, 'n'));
}

TEST(ValueWriterTest, WideRule) {
  struct Case {
    std::u16string text;
    const char* bytes;
  } cases[] = {
      {u"", "12 00 00 00 00"},
      {u"abc", "06 03 61 62 63"},
      // Cyrillic: two UTF-8 bytes per unit, not shorter than UTF-16.
      {u"\u0416", "12 01 00 00 00 16 04"},
      // Mixed: UTF-8 shorter than UTF-16 but not plain ASCII.
      {u"ab\u0416", "14 04 00 00 00 61 62 D0 96"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(Written([&](TValueWriter& w) { w.WriteWideString(c.text); })), c.bytes);
  }
}

TEST(ValueWriterTest, FixedPayloads) {
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteFloat(1.0); })), "05 00 00 00 00 00 00 00 80 FF 3F");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteFloat(1.5); })), "05 00 00 00 00 00 00 00 C0 FF 3F");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteFloat(-2.0); })), "05 00 00 00 00 00 00 00 80 00 C0");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteSingle(1.0f); })), "0F 00 00 80 3F");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteCurrency(15000); })), "10 98 3A 00 00 00 00 00 00");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteDate(1.5); })), "11 00 00 00 00 00 00 F8 3F");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteChar('q'); })), "06 01 71");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) { w.WriteBinary("\x01\x02", 2); })), "0A 02 00 00 00 01 02");
  EXPECT_EQ(Hex(Written([](TValueWriter& w) {
              w.WriteSignature();
              w.WritePrefix(ffInline, 0);
              w.WritePrefix(0, 0);
              w.WritePrefix(ffChildPos, 3);
              w.WriteStr("Ab");
              w.WriteListBegin();
              w.WriteListEnd();
            })),
            "54 50 46 30 F4 F2 02 03 02 41 62 01 00");
}

TEST(ExtendedFormTest, RoundTripsDoublesBitForBit) {
  const double values[] = {0.0, -0.0, 1.0, -1.5, 0.1, 1e300, -1e-300, 5e-324, 2.2250738585072014e-308,
                           std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()};
  for (double v : values) {
    uint8_t b[10];
    DoubleToExtendedBytes(v, b);
    const double back = ExtendedBytesToDouble(b);
    EXPECT_EQ(std::signbit(back), std::signbit(v)) << v;
    EXPECT_EQ(back, v) << v;
  }
  uint8_t nan[10];
  DoubleToExtendedBytes(std::numeric_limits<double>::quiet_NaN(), nan);
  EXPECT_TRUE(std::isnan(ExtendedBytesToDouble(nan)));
  // An extended value beyond the double range becomes an infinity; one with
  // more precision rounds to the nearest double (here: ties to even).
  const uint8_t huge[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFE, 0x7F};
  EXPECT_EQ(ExtendedBytesToDouble(huge), std::numeric_limits<double>::infinity());
  const uint8_t tie[10] = {0x00, 0x04, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};  // 1 + 2^-53
  EXPECT_EQ(ExtendedBytesToDouble(tie), 1.0);
}

TEST(DateTimeRuleTest, MillisecondsRoundHalfToEven) {
  struct Case {
    double days;
    int64_t ms;
  } cases[] = {
      {0.0, 0},
      {1.5, 129600000},
      {1.0 / 2048, 42188},   // 42187.5
      {3.0 / 2048, 126562},  // 126562.5
      {-1.0 / 2048, -42188},
      {-3.0 / 2048, -126562},
      {45292.75, 3913293600000LL},
      {1.0 / 86400000, 1},
      {5.0 / 2048, 210938},    // 210937.5
      {7.0 / 2048, 295312},    // 295312.5
      {1.0 / 134217728, 1},    // 0.64 ms
      {1.0 / 268435456, 0},    // 0.32 ms
      {1.5 / 86400000, 1},     // the double lies just below 1.5 ms
      {5e-324, 0},
      {-0.0, 0},
      {0.1, 8640000},
      {1e7, 864000000000000LL},
  };
  for (const Case& c : cases) EXPECT_EQ(base::DateTimeToMilliseconds(c.days), c.ms) << c.days;
  EXPECT_EQ(base::MillisecondsToDateTime(129600000), 1.5);
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e12}) {
    EXPECT_THROW(base::DateTimeToMilliseconds(bad), EWriteError) << bad;
  }
}

#if FLT_EVAL_METHOD == 0
// Where double arithmetic rounds every step to double, the product splits
// into an exact sum and error (the high 36 bits of the days times 84375 and
// the low 17 bits times 84375 are both exact): a second way to the count.
int64_t MillisecondsBySplitSum(double days) {
  uint64_t bits;
  std::memcpy(&bits, &days, sizeof bits);
  bits &= ~uint64_t{0x1FFFF};
  double hi;
  std::memcpy(&hi, &bits, sizeof hi);
  const double x = hi * 84375.0, y = (days - hi) * 84375.0;
  double sum = x + y;
  const double yv = sum - x;
  double err = (x - (sum - yv)) + (y - yv);
  sum *= 1024.0;
  err *= 1024.0;
  const double whole = std::floor(sum);
  const double d = (sum - whole) - 0.5;
  auto n = static_cast<int64_t>(whole);
  if (d > 0 || (d == 0 && err > 0) || (d == 0 && err == 0 && (n & 1) != 0)) ++n;
  return n;
}

TEST(DateTimeRuleTest, AgreesWithASecondMethodOnManyValues) {
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // Days from about -50000 to 50000, with every bit of the fraction used.
    const double days = (static_cast<double>(state >> 11) / 9007199254740992.0 - 0.5) * 100000.0;
    ASSERT_EQ(base::DateTimeToMilliseconds(days), MillisecondsBySplitSum(days)) << days;
  }
}
#endif

TEST(VariantValueTest, WritesByTypeAndReadsBack) {
  struct Case {
    Variant value;
    const char* bytes;
    TVarType16 readType;
  } cases[] = {
      {Variant(), "0D", varEmpty},
      {Variant::Null(), "00", varNull},
      {Variant::Integer(5), "02 05", varByte},
      {Variant::Smallint(-200), "03 38 FF", varSmallint},
      {Variant::Integer(100000), "04 A0 86 01 00", varInteger},
      {Variant::Byte(200), "03 C8 00", varSmallint},
      {Variant::Single(1.0f), "0F 00 00 80 3F", varSingle},
      {Variant::Double(1.5), "05 00 00 00 00 00 00 00 C0 FF 3F", varDouble},
      {Variant::Currency(15000), "10 98 3A 00 00 00 00 00 00", varCurrency},
      {Variant::Date(1.5), "11 00 00 00 00 00 00 F8 3F", varDate},
      {Variant::Wide(u"abc"), "06 03 61 62 63", varString},
      {Variant::Wide(u""), "12 00 00 00 00", varOleStr},
      {Variant::Boolean(true), "09", varBoolean},
      {Variant::String("x"), "06 01 78", varString},
      {Variant::Int64(7), "06 01 37", varString},
      {Variant::Word(9), "06 01 39", varString},
  };
  for (const Case& c : cases) {
    const std::string bytes = Written([&](TValueWriter& w) { base::WriteVariantValue(w, c.value); });
    EXPECT_EQ(Hex(bytes), c.bytes) << c.bytes;
    TStringStream in(bytes);
    TValueReader r(in);
    const Variant back = base::ReadVariantValue(r);
    EXPECT_EQ(back.VType(), c.readType) << c.bytes;
  }
  EXPECT_THROW(Written([](TValueWriter& w) { base::WriteVariantValue(w, Variant::ByteArray({1, 2})); }),
               EWriteError);
}

TEST(VariantValueTest, SmallNegativeIntegersKeepTheirSign) {
  for (int v : {-1, -128, 0, 127}) {
    const std::string bytes = Written([&](TValueWriter& w) { base::WriteVariantValue(w, Variant::Integer(v)); });
    TStringStream in(bytes);
    TValueReader r(in);
    const Variant back = base::ReadVariantValue(r);
    EXPECT_EQ(back.RawInt(), v);
    EXPECT_EQ(back.VType(), v < 0 ? varSmallint : varByte);
    // Written again, the value keeps its bytes.
    EXPECT_EQ(Hex(Written([&](TValueWriter& w) { base::WriteVariantValue(w, back); })), Hex(bytes)) << v;
  }
  // Tags a variant does not take are read errors, and are consumed.
  TStringStream in(Bytes("13 01 00 00 00 00 00 00 00 02 07"));
  TValueReader r(in);
  EXPECT_THROW(base::ReadVariantValue(r), EReadError);
  EXPECT_EQ(r.ReadInteger(), 7);
  EXPECT_EQ(base::ValueTypeToVarType(vaInt8), varByte);
  EXPECT_EQ(base::ValueTypeToVarType(vaInt64), base::varError);
  EXPECT_EQ(base::ValueTypeToVarType(vaUTF8String), varOleStr);
}

TEST(ValueReaderTest, ReadsWhatTheWriterWrote) {
  const std::string bytes = Written([](TValueWriter& w) {
    w.WriteInteger(-1);
    w.WriteInteger(-30000);
    w.WriteInteger(1LL << 40);
    w.WriteString(std::string(300, 'a'));
    w.WriteWideString(u"ab\u0416");
    w.WriteWideString(u"\u0416");
    w.WriteFloat(0.1);
    w.WriteSingle(2.5f);
    w.WriteCurrency(-15000);
    w.WriteDate(2.25);
    w.WriteIdent("nil");
    w.WriteIdent("Name");
    w.WriteBoolean(true);
    w.WriteChar('c');
    w.WriteBinary("xyz", 3);
    w.WriteValue(vaSet);
    w.WriteStr("shRed");
    w.WriteStr("");
    w.WritePrefix(ffChildPos | ffInline, 4);
    w.WriteSignature();
  });
  TStringStream in(bytes);
  TValueReader r(in);
  EXPECT_EQ(r.ReadInteger(), -1);
  EXPECT_EQ(r.ReadInteger(), -30000);
  EXPECT_EQ(r.ReadInt64(), 1LL << 40);
  EXPECT_EQ(r.ReadString(), std::string(300, 'a'));
  EXPECT_EQ(r.ReadWideString(), u"ab\u0416");
  EXPECT_EQ(r.ReadString(), WideToCodePage(u"\u0416", CP_ACP));
  EXPECT_EQ(r.ReadFloat(), 0.1);
  EXPECT_EQ(r.ReadSingle(), 2.5f);
  EXPECT_EQ(r.ReadCurrency(), -15000);
  EXPECT_EQ(r.ReadDate(), 2.25);
  EXPECT_EQ(r.ReadIdent(), "nil");
  EXPECT_EQ(r.ReadIdent(), "Name");
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadChar(), 'c');
  EXPECT_EQ(r.ReadBinary(), (std::vector<uint8_t>{'x', 'y', 'z'}));
  EXPECT_EQ(r.ReadSet(), std::vector<std::string>{"shRed"});
  uint8_t flags = 0;
  int32_t childPos = 0;
  r.ReadPrefix(flags, childPos);
  EXPECT_EQ(flags, ffChildPos | ffInline);
  EXPECT_EQ(childPos, 4);
  r.ReadSignature();
  EXPECT_EQ(r.GetPosition(), static_cast<int64_t>(bytes.size()));
}

// Strings, integers and floats that end inside the reader's buffer, exactly
// at its end and beyond it, and the position the reader reports behind each,
// also after its buffered bytes were given back to the stream.
TEST(ValueReaderTest, ValuesAndPositionsAcrossTheBuffer) {
  const size_t lengths[] = {3, 25, 26, 40, 0, 255, 1000, 7, 20, 21, 22};
  auto number = [](size_t n) { return (static_cast<int64_t>(n) - 30) * 1000003; };
  std::vector<int64_t> ends;
  const std::string bytes = Written([&](TValueWriter& w) {
    for (size_t n : lengths) {
      w.WriteString(std::string(n, static_cast<char>('a' + n % 26)));
      w.WriteInteger(number(n));
      w.WriteInteger(number(n) << 20);
      w.WriteFloat(static_cast<double>(n) + 0.5);
      ends.push_back(w.GetPosition());
    }
  });
  TStringStream in(bytes + "tail");
  TValueReader r(in, 32);
  for (size_t i = 0; i < std::size(lengths); ++i) {
    EXPECT_EQ(r.ReadString(), std::string(lengths[i], static_cast<char>('a' + lengths[i] % 26))) << i;
    EXPECT_EQ(r.ReadInteger(), number(lengths[i])) << i;
    EXPECT_EQ(r.ReadInt64(), number(lengths[i]) << 20) << i;
    EXPECT_EQ(r.ReadFloat(), static_cast<double>(lengths[i]) + 0.5) << i;
    EXPECT_EQ(r.GetPosition(), ends[i]) << i;
    if (i == 3) {
      r.FinishReading();
      EXPECT_EQ(in.Position(), ends[i]);
      EXPECT_EQ(r.GetPosition(), ends[i]);
    }
  }
  // A length beyond what the stream holds is refused.
  TStringStream cut(Bytes("06 05 61 62"));
  TValueReader r2(cut);
  EXPECT_THROW(r2.ReadString(), EReadError);
}

TEST(ValueReaderTest, IntegerTagsServeFloatsCurrencyAndDates) {
  TStringStream in(Bytes("02 03 04 00 5C 26 05 02 02 03 E8 03"));
  TValueReader r(in);
  EXPECT_EQ(r.ReadFloat(), 3.0);
  EXPECT_EQ(r.ReadDate(), 86400000.0);
  EXPECT_EQ(r.ReadCurrency(), 20000);
  EXPECT_EQ(r.ReadSingle(), 1000.0f);
}

TEST(ValueReaderTest, WrongTagsAreSkippedBeforeTheError) {
  // Each refused value is consumed whole, so the next value reads correctly.
  TStringStream in(Bytes("06 02 61 62 02 01 09 02 02 0D 02 03 01 02 05 00 02 04"));
  TValueReader r(in);
  EXPECT_THROW(r.ReadInteger(), EReadError);
  EXPECT_EQ(r.ReadInteger(), 1);
  EXPECT_THROW(r.ReadString(), EReadError);
  EXPECT_EQ(r.ReadInteger(), 2);
  EXPECT_THROW(r.ReadBoolean(), EReadError);
  EXPECT_EQ(r.ReadInteger(), 3);
  EXPECT_THROW(r.ReadIdent(), EReadError);  // a list with one value
  EXPECT_EQ(r.ReadInteger(), 4);
}

TEST(ValueReaderTest, SkipsEveryTag) {
  const std::string bytes = Written([](TValueWriter& w) {
    w.WriteListBegin();
    w.WriteInteger(1);
    w.WriteInteger(1000);
    w.WriteInteger(100000);
    w.WriteInteger(1LL << 40);
    w.WriteFloat(1.0);
    w.WriteSingle(1.0f);
    w.WriteCurrency(1);
    w.WriteDate(1.0);
    w.WriteString("abc");
    w.WriteString(std::string(300, 's'));
    w.WriteIdent("Ident");
    w.WriteWideString(u"\u0416\u0417");
    w.WriteWideString(u"a\u0416");
    w.WriteBinary("bin", 3);
    w.WriteValue(vaSet);
    w.WriteStr("A");
    w.WriteStr("");
    w.WriteBoolean(false);
    w.WriteValue(vaNil);
    w.WriteListBegin();
    w.WriteListEnd();
    w.WriteListEnd();
    w.WriteInteger(42);
  });
  TStringStream in(bytes);
  TValueReader r(in);
  r.SkipValue();
  EXPECT_EQ(r.ReadInteger(), 42);
}

TEST(ValueReaderTest, RefusesTruncatedOversizedAndUnknownInput) {
  const char* bad[] = {
      "",                          // nothing at all
      "15",                        // a tag beyond the last one
      "54 50 46 30",               // an inline component where a value is expected
      "03 01",                     // a cut Int16
      "06 05 61 62",               // a string longer than what remains
      "0C FF FF FF 7F",            // a huge long string
      "0C FF FF FF FF",            // a negative length
      "12 00 00 00 40 41 00",      // a wide count whose byte size overflows 32 bits
      "14 10 00 00 00 61",         // UTF-8 text cut short
      "0A 00 00 00 10",            // binary data that is not there
      "0B 01 41",                  // a set without its closing name
      "01 02 01",                  // a list without its end
      "0E 00",                     // a collection: no structure to follow
  };
  for (const char* hex : bad) {
    TStringStream in(Bytes(hex));
    TValueReader r(in);
    EXPECT_THROW(r.SkipValue(), EReadError) << hex;
  }
  // Deeply nested lists are refused rather than followed.
  std::string deep(MaxValueNesting + 1, '\x01');
  deep += std::string(MaxValueNesting + 1, '\x00');
  TStringStream in(deep);
  TValueReader r(in);
  EXPECT_THROW(r.SkipValue(), EReadError);
  TStringStream sig(Bytes("54 50 46 31"));
  TValueReader rs(sig);
  EXPECT_THROW(rs.ReadSignature(), EReadError);
}

TEST(ValueReaderTest, FinishReadingGivesBackWhatWasBuffered) {
  TStringStream in(Bytes("02 01 02 02 AA BB CC"));
  TValueReader r(in);
  EXPECT_EQ(r.ReadInteger(), 1);
  EXPECT_EQ(r.ReadInteger(), 2);
  r.FinishReading();
  EXPECT_EQ(in.Position(), 4);
  uint8_t rest[3];
  in.ReadBuffer(rest, 3);
  EXPECT_EQ(rest[0], 0xAA);
}

TEST(OneStreamFrameTest, FramesTheStructureLengthAndAppendsTheData) {
  TStringStream s(Bytes("EE"));
  s.Seek(0, soFromEnd);
  const int64_t start = base::BeginOneStreamFrame(s);
  EXPECT_EQ(start, 1);
  s.WriteString(Bytes("04 54 46 6F 6F 00 01"));
  TStringStream data(Bytes("02 05"));
  base::FinishOneStreamFrame(s, start, data);
  EXPECT_EQ(Hex(s.DataString()), "EE 07 00 00 00 04 54 46 6F 6F 00 01 02 05");

  struct Case {
    const char* bytes;
    int32_t size;
    bool ok;
  } cases[] = {
      {"00 00 00 00", 0, true},
      {"FF FF FF FF", -1, true},
      {"02 00 00 00 00 01", 2, true},
      {"03 00 00 00 00 01", 0, false},
      {"00 00", 0, false},
  };
  for (const Case& c : cases) {
    TStringStream in(Bytes(c.bytes));
    if (c.ok) {
      EXPECT_EQ(base::ReadOneStreamFrameSize(in), c.size) << c.bytes;
      EXPECT_EQ(in.Position(), 4);
    } else {
      EXPECT_THROW(base::ReadOneStreamFrameSize(in), EReadError) << c.bytes;
    }
  }
}

}  // namespace
