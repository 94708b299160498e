// The variant-record stream: its bytes both ways, tags it does not carry,
// malformed input, and the two release families.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingFaultLog.h"
#include "base/VarRecUt.h"
#include "base/errors_varrec.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/Persistent.h"

namespace {

using testing_errors::WithFakeFaultLog;

// Checks the byte form of variant records in both directions, with expected streams written as
// readable hex. Records are written to a string stream and compared as hex, then the same bytes
// are read into an owning array and written again, which must reproduce them. Other tests feed
// tags without a payload and damaged streams, which must end in a read error. The last ones
// compare the two ways of releasing an array, which differ in whether objects are destroyed.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: as a negative char, a byte such as C0 would give a negative index
  // after the shift.
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Takes two digits at a time; spaces and bars may stand between bytes but not inside one. A
  // single digit left at the end is ignored.
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ' || hex[i] == '|') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string Written(base::TVarRecList recs) {
  rtl::TStringStream s;
  base::WriteVarRecList(s, recs);
  return s.DataString();
}

// Reads a whole list; the array owns what it points to.
struct ReadBack {
  base::TArrayOfConst Recs;
  // Runs also when the read raised halfway, so the records read up to then are released.
  ~ReadBack() { base::FreeVarRecArray(Recs); }
  void From(const std::string& bytes) {
    rtl::TStringStream s(bytes);
    base::ReadVarRecList(s, Recs);
  }
};

struct GoldenCase {
  const char* Name;
  // The records are built when the test runs. They hold pointers to the globals below, so those
  // must outlive them.
  std::vector<base::TVarRec> (*Make)();
  const char* Bytes;
};

std::string gAb = "ab";
// Eight different bytes make the order visible: the stream has the lowest one, 08, first.
int64_t gBig = 0x0102030405060708;
int64_t gCurrency = 123456;
uint8_t gEmptyShort[1] = {0};
uint8_t gOnePointFive[10] = {0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0x3F};

// A list starts with a four-byte count, lowest byte first, and each record is a tag byte plus its
// payload. In the first case the count is 2, then tag 00 carries 2A 00 00 00, which is 42, and tag
// 0B carries the length 2 and the letters 61 62. The short string under tag 04 has a one-byte
// length instead, and a null object is a frame of length 0.
const GoldenCase kGolden[] = {
    {"IntegerAndString", [] { return std::vector<base::TVarRec>{42, gAb}; },
     "02 00 00 00 | 00 2A 00 00 00 | 0B 02 00 00 00 61 62"},
    {"EmptyList", [] { return std::vector<base::TVarRec>{}; }, "00 00 00 00"},
    {"EmptyShortString", [] { return std::vector<base::TVarRec>{base::TVarRec::ShortString(gEmptyShort)}; },
     "01 00 00 00 | 04 00"},
    {"ZeroTerminatedText", [] { return std::vector<base::TVarRec>{"abc"}; }, "01 00 00 00 | 06 03 00 00 00 61 62 63"},
    {"BooleanAndChar", [] { return std::vector<base::TVarRec>{true, 'x'}; }, "02 00 00 00 | 01 01 | 02 78"},
    {"Int64AndCurrency",
     [] { return std::vector<base::TVarRec>{base::TVarRec::Int64(&gBig), base::TVarRec::Currency(&gCurrency)}; },
     "02 00 00 00 | 10 08 07 06 05 04 03 02 01 | 0C 40 E2 01 00 00 00 00 00"},
    {"Extended", [] { return std::vector<base::TVarRec>{base::TVarRec::Extended(gOnePointFive)}; },
     "01 00 00 00 | 03 00 00 00 00 00 00 00 C0 FF 3F"},
    {"NilObject", [] { return std::vector<base::TVarRec>{static_cast<rtl::TObject*>(nullptr)}; },
     "01 00 00 00 | 07 00 00 00 00"},
};

class VarRecGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(VarRecGolden, WritesTheBytesAndReadsThemBackToTheSameBytes) {
  const GoldenCase& c = GetParam();
  const std::vector<base::TVarRec> recs = c.Make();
  // Sending the expected text through Unhex and Hex removes the bars and evens out the spacing.
  EXPECT_EQ(Hex(Written(recs)), Hex(Unhex(c.Bytes)));
  ReadBack back;
  back.From(Unhex(c.Bytes));
  ASSERT_EQ(back.Recs.size(), recs.size());
  for (size_t i = 0; i < recs.size(); ++i) {
    EXPECT_EQ(back.Recs[i].VType, recs[i].VType);
    // The record's value fields share their memory, so an integer, boolean or character would look
    // like a pointer here. Those tags and null pointers are left out of the address check.
    const bool pointsToValue = recs[i].VPointer && recs[i].VType != base::vtInteger &&
                               recs[i].VType != base::vtBoolean && recs[i].VType != base::vtChar;
    if (pointsToValue) {
      EXPECT_NE(back.Recs[i].VPointer, recs[i].VPointer) << "a deep copy, never the writer's memory";
    }
  }
  // Writing the records read back compares their contents without a separate comparison for each
  // tag.
  EXPECT_EQ(Hex(Written(back.Recs)), Hex(Unhex(c.Bytes)));
}

INSTANTIATE_TEST_SUITE_P(Bytes, VarRecGolden, ::testing::ValuesIn(kGolden),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(VarRecStream, ReadBackShapesOfTextsAndBytes) {
  ReadBack back;
  back.From(Unhex("03 00 00 00 | 04 00 | 06 03 00 00 00 61 62 63 | 01 FF"));
  ASSERT_EQ(back.Recs.size(), 3u);
  EXPECT_EQ(back.Recs[0].VString[0], 0) << "a 1-byte block holding the length 0";
  // Four characters are compared although the stream holds three: the reader adds the terminating
  // zero.
  EXPECT_EQ(std::string(back.Recs[1].VPChar, 4), std::string("abc\0", 4));
  // The byte FF is kept as it was read, not turned into 1.
  EXPECT_EQ(back.Recs[2].VInteger, 0xFF) << "the other bytes of the slot are 0";
  EXPECT_EQ(base::FormatVarRecs("[%s|%s]", back.Recs), "[|abc]");
}

class VarRecUnsupported : public WithFakeFaultLog {};

TEST_F(VarRecUnsupported, TagWithoutPayloadReportsOnBothSides) {
  rtl::TStringStream out;
  // The writer reports the tag and returns. The tag byte is already in the stream by then, with
  // nothing after it.
  base::WriteConst(out, base::TVarRec::Tagged(13, nullptr));
  EXPECT_EQ(Hex(out.DataString()), "0D");
  ASSERT_EQ(Fake.Records.size(), 1u);
  EXPECT_EQ(Fake.Last().Code, 330);
  EXPECT_EQ(testing_errors::RecordingFaultLog::Format(Fake.Last()), "Can not write such VarRec type 13");

  ReadBack back;
  // The reader also reports, but then raises. The integer 5 in front of the bad tag has been read
  // completely and stays in the array.
  EXPECT_THROW(back.From(Unhex("02 00 00 00 | 00 05 00 00 00 | 0D")), rtl::EReadError);
  ASSERT_EQ(Fake.Records.size(), 2u);
  EXPECT_EQ(Fake.Last().Code, 331);
  EXPECT_EQ(testing_errors::RecordingFaultLog::Format(Fake.Last()), "Can not read such VarRec type 13");
  ASSERT_EQ(back.Recs.size(), 1u) << "the records read so far stay";
  EXPECT_EQ(back.Recs[0].VInteger, 5);
}

struct MalformedCase {
  const char* Name;
  const char* Bytes;
};

// Most cases claim more than the stream holds: 7FFFFFFF records with two bytes left, a text of
// 7FFFFFF0 bytes with one left, a short string of C8, or 200, bytes with three left. Each claim
// has to be checked against the remaining bytes before memory is requested. Negative lengths are
// refused as well.
const MalformedCase kMalformed[] = {
    {"CountBeyondTheBytes", "FF FF FF 7F | 00 01"},
    {"NegativeCount", "FF FF FF FF"},
    {"TruncatedCount", "01 00"},
    {"TruncatedInteger", "01 00 00 00 | 00 01 02"},
    {"AnsiStringClaimsTwoGigabytes", "01 00 00 00 | 0B F0 FF FF 7F 61"},
    {"NegativeTextLength", "01 00 00 00 | 06 FF FF FF FF"},
    {"ShortStringBeyondTheBytes", "01 00 00 00 | 04 C8 61 62 63"},
    {"TruncatedExtended", "01 00 00 00 | 03 00 00 00"},
    {"TruncatedInt64", "01 00 00 00 | 10 01 02 03 04 05 06 07"},
    {"MissingRecord", "02 00 00 00 | 01 01"},
    {"NegativeObjectFrame", "01 00 00 00 | 07 FF FF FF FF"},
    {"ObjectFrameBeyondTheBytes", "01 00 00 00 | 07 40 00 00 00 61"},
};

class VarRecMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(VarRecMalformed, RaisesAReadErrorWithoutAllocatingTheClaim) {
  ReadBack back;
  EXPECT_THROW(back.From(Unhex(GetParam().Bytes)), rtl::EReadError);
}

INSTANTIATE_TEST_SUITE_P(Input, VarRecMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.Name); });

// An object that counts its destruction.
class Counted : public rtl::TPersistent {
  RTL_DESCRIBED_CLASS(Counted)
public:
  explicit Counted(int& alive) : FAlive(&alive) { ++*FAlive; }
  // An object made this way has no counter, so the destructor must test for null.
  Counted() = default;
  ~Counted() override {
    if (FAlive) --*FAlive;
  }

private:
  int* FAlive = nullptr;
};

const rtl::ClassInfo& Counted::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<Counted, rtl::TPersistent>("TCountedForVarRec").Build();
  return info;
}

TEST(VarRecRelease, StorageArraysFreeObjectsResultArraysLeaveThem) {
  int alive = 0;
  // A plain pointer, because ownership is handed to the arrays below and only one of them may
  // delete the object.
  auto* obj = new Counted(alive);
  base::TArrayOfConst result = {base::TVarRec(static_cast<rtl::TObject*>(obj))};
  // The release functions expect memory from the matching allocator, so the block is not created
  // with new.
  auto* block = static_cast<int64_t*>(base::AllocVarRecBlock(8));
  result.push_back(base::TVarRec::Int64(block));
  result.push_back(base::TVarRec(*new std::string("owned")));
  base::freeArrayOfConst(result);
  EXPECT_TRUE(result.empty());
  EXPECT_EQ(alive, 1) << "a result array does not release its objects";

  // The object survived the first release, so it can go into a second array. That one deletes it,
  // and obj must not be used afterwards.
  base::TArrayOfConst storage = {base::TVarRec(static_cast<rtl::TObject*>(obj))};
  base::FreeVarRecArray(storage);
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(alive, 0) << "a storage array owns its objects";
}

TEST(VarRecRelease, FinalizeResetsBlockRecordsToInteger) {
  base::TVarRec rec = base::TVarRec::Tagged(base::vtPWideChar, base::AllocVarRecBlock(4));
  // The record is left as an integer with a null pointer, so a second release would find no block
  // to free.
  base::FinalizeVarRec(rec);
  EXPECT_EQ(rec.VType, base::vtInteger);
  EXPECT_EQ(rec.VPointer, nullptr);
}

}  // namespace
