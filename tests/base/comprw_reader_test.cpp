// The reader against byte strings built by hand: the worked frames, every
// property kind and the tags each accepts, dotted names and sub-objects,
// plain collections, the inline form, skipping of what the object does not
// publish, the errors of each kind of bad value, and the defence against
// truncated, mutated and oversized input.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "SampleClasses.h"
#include "base/comprw.h"
#include "base/streamut.h"
#include "comprw_reader_fixture.h"

namespace reader_test {
namespace {

using rtl::testing::TSample;
using rtl::TValueWriter;

// Feeds hand-built bytes to base::ReadPersistent and checks the object, the stream position or the
// error that results. A structure part lists the class name and property names, and the data part
// holds tagged values in the same order, so many tests put one more property behind the value
// under test: if the reader takes too few or too many bytes, that later property comes out wrong.
// Failures inside a property are checked twice, by the exception's code and by the text recorded
// in Fake. The bracket tests at the end run without the fixture and watch the thread's
// InProtocolStack counter while a read is under way.
const std::string kFooFrame = Bytes("0B 00 00 00 04 54 46 6F 6F 01 41 01 53 00 01 02 05 06 02 61 62");

TEST_F(ReaderTest, WorkedFrameMakesTheRootAndStopsBehindIt) {
  // kFooFrame opens with 0B 00 00 00, a structure of 11 bytes: 04 and TFoo, 01 and A, 01 and S,
  // then 00 01 for the end of level 1. In the data, 02 05 is the one-byte integer 5 for A and 06
  // 02 61 62 the short string "ab" for S. The added "tail" must stay unread.
  rtl::TStringStream s(kFooFrame + "tail");
  rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, nullptr, s));
  auto* foo = dynamic_cast<TRFoo*>(got.get());
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->A, 5);
  EXPECT_EQ(foo->S, "ab");
  EXPECT_EQ(s.Position(), static_cast<int64_t>(kFooFrame.size()));
}

TEST_F(ReaderTest, ClassNameIsNotComparedWithTheObjectToUpdate) {
  TRHolder holder;
  // The TFoo frame's names are not published by the holder: both are passed over.
  EXPECT_EQ(base::ReadPersistent(&holder, kFooFrame), &holder);
  EXPECT_EQ(holder.N, 0);
}

TEST_F(ReaderTest, NilFrameReturnsNilAndLeavesTheObject) {
  // A structure length of 0 or -1 stands for no object. Only those four bytes are taken, and the
  // valid frame behind them is left alone.
  for (const char* size : {"00 00 00 00", "FF FF FF FF"}) {
    TRFoo foo;
    foo.A = 9;
    rtl::TStringStream s(Bytes(size) + kFooFrame);
    EXPECT_EQ(base::ReadPersistent(&foo, nullptr, s), nullptr) << size;
    EXPECT_EQ(foo.A, 9);
    EXPECT_EQ(s.Position(), 4);
  }
}

TEST_F(ReaderTest, TwoStreamsAndTransportStreams) {
  const std::string structure = Bytes("04 54 46 6F 6F 01 41 01 53 00 01");
  const std::string data = Bytes("02 05 06 02 61 62");
  {
    rtl::TStringStream st(structure), d(data);
    TRFoo foo;
    EXPECT_EQ(base::ReadPersistent(&foo, &st, d), &foo);
    EXPECT_EQ(foo.A, 5);
    EXPECT_EQ(d.Position(), static_cast<int64_t>(data.size()));
  }
  {
    base::tHeapMemStream st, d;
    st.WriteBuffer(structure.data(), static_cast<int32_t>(structure.size()));
    d.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
    st.SetPosition(0);
    d.SetPosition(0);
    rtl::Owned<rtl::TPersistent> got(
        base::ReadPersistent(nullptr, st.AsTransport(), d.AsTransport()));
    ASSERT_NE(dynamic_cast<TRFoo*>(got.get()), nullptr);
    EXPECT_EQ(static_cast<TRFoo*>(got.get())->S, "ab");
  }
}

TEST_F(ReaderTest, UnknownOrUncreatableClassRaises335) {
  struct Case {
    std::string name;
    std::string text;
  } cases[] = {
      {"TNoSuchClass", "Can not create object of type TNoSuchClass"},
      {"TRItem", "Can not create object of type TRItem"},  // a collection item is no root
  };
  // Registered so that the second case fails because the class cannot be a root, not because its
  // name is unknown.
  rtl::RegisterClass(TRItem::StaticClass());
  for (const Case& c : cases) {
    Fake.Texts.clear();
    try {
      base::ReadPersistent(nullptr, Frame(Name(c.name) + End(1), ""));
      ADD_FAILURE() << c.name;
    } catch (const base::ProcessErrorException& e) {
      EXPECT_EQ(e.GetErrorCode(), 335);
      EXPECT_TRUE(Fake.Has(335, c.text)) << c.name;
    }
  }
  rtl::UnRegisterClass(TRItem::StaticClass());
}

// One value into TSample: the property name, the data, and what must result.
struct ValueCase {
  const char* name;
  // Starts with the tag byte that tells how the rest is stored; the integers behind it are
  // little-endian.
  std::string data;
  std::function<bool(const TSample&)> check;
};

TEST_F(ReaderTest, EveryPropertyKindAcceptsItsTags) {
  // 255 is the longest text a one-byte length can count (06 FF); 256 needs the long form with a
  // four-byte length, 0C 00 01 00 00.
  const std::string s255(255, 'x'), s256(256, 'y');
  // 03 80 00 is 0x0080, so 128, and 03 7F FF is 0xFF7F, so -129 as a signed 16-bit number. Stamp
  // 04 00 8A B9 07 is 129600000 milliseconds, which divided by the 86400000 of a day gives 1.5.
  // Code is sent twelve characters and keeps the first ten. Shades given as 02 06 is the bit mask
  // itself, while the named form adds the bits of shRed and shBlue to 5.
  const ValueCase cases[] = {
      {"Number", Bytes("02 7F"), [](const TSample& o) { return o.FNumber == 127; }},
      {"Number", Bytes("02 FF"), [](const TSample& o) { return o.FNumber == -1; }},
      {"Number", Bytes("03 80 00"), [](const TSample& o) { return o.FNumber == 128; }},
      {"Number", Bytes("03 7F FF"), [](const TSample& o) { return o.FNumber == -129; }},
      {"Number", Bytes("04 00 80 00 00"), [](const TSample& o) { return o.FNumber == 32768; }},
      {"Big", Bytes("13 00 00 00 80 00 00 00 00"), [](const TSample& o) { return o.Big == 2147483648LL; }},
      {"Big", Bytes("02 FE"), [](const TSample& o) { return o.Big == -2; }},
      {"Small", Bytes("03 00 80"), [](const TSample& o) { return o.Small == -32768; }},
      {"Flag", Bytes("09"), [](const TSample& o) { return o.Flag; }},
      {"Flag", Bytes("02 01"), [](const TSample& o) { return o.Flag; }},
      {"Letter", Bytes("06 01 78"), [](const TSample& o) { return o.Letter == 'x'; }},
      {"Letter", Bytes("02 41"), [](const TSample& o) { return o.Letter == 'A'; }},
      {"Shade", Bytes("07 06") + "shBlue", [](const TSample& o) { return o.Shade == rtl::testing::TShade::shBlue; }},
      {"Shade", Bytes("02 01"), [](const TSample& o) { return o.Shade == rtl::testing::TShade::shGreen; }},
      {"Shades", Bytes("0B 05") + "shRed" + Bytes("06") + "shBlue" + Bytes("00"),
       [](const TSample& o) { return o.Shades == 5u; }},
      {"Shades", Bytes("02 06"), [](const TSample& o) { return o.Shades == 6u; }},
      // TDateTime: milliseconds in an integer tag, days in an extended.
      {"Stamp", Bytes("04 00 8A B9 07"), [](const TSample& o) { return o.Stamp == 1.5; }},
      {"Stamp", Bytes("04 00 5C 26 05"), [](const TSample& o) { return o.Stamp == 1.0; }},
      {"Stamp", Bytes("02 00"), [](const TSample& o) { return o.Stamp == 0.0; }},
      {"Stamp", Bytes("05 00 00 00 00 00 00 00 C0 FF 3F"), [](const TSample& o) { return o.Stamp == 1.5; }},
      {"Price", Bytes("04 05 00 00 00"), [](const TSample& o) { return o.Price == 5.0; }},
      {"Price", Bytes("05 00 00 00 00 00 00 00 80 FF 3F"), [](const TSample& o) { return o.Price == 1.0; }},
      {"Title", Bytes("06 FF") + s255, [&](const TSample& o) { return o.Title == s255; }},
      {"Title", Bytes("0C 00 01 00 00") + s256, [&](const TSample& o) { return o.Title == s256; }},
      {"Title", Bytes("12 02 00 00 00 61 00 62 00"), [](const TSample& o) { return o.Title == "ab"; }},
      {"Code", Bytes("06 0C") + "abcdefghijkl", [](const TSample& o) { return o.Code == "abcdefghij"; }},
      {"Caption", Bytes("12 01 00 00 00 3A 04"), [](const TSample& o) { return o.Caption == u"\u043A"; }},
      {"Caption", Bytes("14 02 00 00 00 D0 BA"), [](const TSample& o) { return o.Caption == u"\u043A"; }},
      {"Caption", Bytes("06 02 61 62"), [](const TSample& o) { return o.Caption == u"ab"; }},
      // Variants by tag; a byte of -1 keeps its sign.
      {"Value", Bytes("02 FF"), [](const TSample& o) { return o.Value.IsInteger() && o.Value.RawInt() == -1; }},
      {"Value", Bytes("03 00 01"),
       [](const TSample& o) { return o.Value.VType() == rtl::varSmallint && o.Value.RawInt() == 256; }},
      {"Value", Bytes("0D"), [](const TSample& o) { return o.Value.IsEmpty(); }},
      {"Value", Bytes("00"), [](const TSample& o) { return o.Value.IsNull(); }},
      {"Value", Bytes("12 00 00 00 00"), [](const TSample& o) { return o.Value.VType() == rtl::varOleStr; }},
      {"Value", Bytes("06 03 61 62 63"), [](const TSample& o) { return o.Value.Str() == "abc"; }},
      {"Value", Bytes("09"), [](const TSample& o) { return o.Value.VType() == rtl::varBoolean && o.Value.BoolValue(); }},
      // Plain sub-objects by dotted names; a string list's lines.
      {"Part.Value", Bytes("02 07"), [](const TSample& o) { return o.Part->Value == 7; }},
      {"Lines.Strings", Bytes("01 06 01 78 06 02 79 7A 00"),
       [](const TSample& o) { return o.Lines->Count() == 2 && o.Lines->Get(1) == "yz"; }},
      // The inline form: names in the data.
      {"Part", Bytes("01 05") + "Value" + Bytes("02 09 00"), [](const TSample& o) { return o.Part->Value == 9; }},
      // ... where an unknown name's collection (items as lists of named values) is passed over.
      {"Part", Bytes("01 01 43 0E 01 01 50 02 05 00 00 05") + "Value" + Bytes("02 09 00"),
       [](const TSample& o) { return o.Part->Value == 9; }},
      // Nil into a read-only object keeps it; into a writable one clears it.
      {"Part", Bytes("0D"), [](const TSample& o) { return o.Part != nullptr; }},
      {"Link", Bytes("0D"), [](const TSample& o) { return o.Link == nullptr; }},
      {"OnChange", Bytes("0D"), [](const TSample& o) { return !o.OnChange.Assigned(); }},
      // Names the object lacks, and a path through nil, are passed over.
      {"NoSuch", Bytes("05 00 00 00 00 00 00 00 80 FF 3F"), [](const TSample& o) { return o.FNumber == 0; }},
      {"Link.Number", Bytes("02 05"), [](const TSample& o) { return o.Link == nullptr; }},
  };
  for (const ValueCase& c : cases) {
    auto owned = rtl::MakeOwned<TSample>();
    auto otherOwned = rtl::MakeOwned<TSample>();
    TSample& o = *owned;
    // Link gets a real object first, because the nil row can only prove that it clears the pointer
    // when there is one.
    o.Link = otherOwned.get();
    // This row needs the path to end in nil: the value must then be passed over without an object
    // to take it.
    if (std::string(c.name) == "Link.Number") o.Link = nullptr;
    // The value, then a second property that must still read correctly.
    const std::string structure = Name("TSample") + Name(c.name) + Name("Tiny") + End(1);
    const std::string data = c.data + Bytes("02 2A");
    rtl::TStringStream st(structure), d(data);
    try {
      base::ReadPersistent(&o, &st, d);
    } catch (const rtl::Exception& e) {
      ADD_FAILURE() << c.name << " " << Hex(c.data) << ": " << e.Message();
      continue;
    }
    EXPECT_TRUE(c.check(o)) << c.name << " " << Hex(c.data);
    EXPECT_EQ(o.Tiny, 42) << c.name << " " << Hex(c.data);
    // With Tiny right and the position at the end, the value has used exactly its own bytes.
    EXPECT_EQ(d.Position(), static_cast<int64_t>(data.size())) << c.name;
  }
}

// A tag that fits one property can be bad for another: 13 with the eight bytes of 2147483648, one
// above INT32_MAX, is accepted by Big in the test before but refused here by Number and by Value.
TEST_F(ReaderTest, BadValuesRaise340WithTheReadError) {
  struct Case {
    const char* name;
    std::string data;
    const char* inner;
  } cases[] = {
      {"Shade", Bytes("09"), "Invalid enum value True"},
      {"Shade", Bytes("07 05") + "shNot", "Invalid enum value shNot"},
      {"Number", Bytes("07 03") + "abc", "Invalid integer ident abc"},
      {"Number", Bytes("06 01 61"), "Invalid property value"},
      {"Number", Bytes("13 00 00 00 80 00 00 00 00"), "Invalid property value"},
      {"Value", Bytes("13 00 00 00 80 00 00 00 00"), "Stream read error"},
      {"Value", Bytes("07 01 61"), "Stream read error"},
      {"Letter", Bytes("06 02 61 62"), "Invalid property value"},
      {"Stamp", Bytes("06 01 61"), "Invalid property value"},
      {"Shades", Bytes("0B 03") + "shX" + Bytes("00"), "Invalid property value"},
  };
  for (const Case& c : cases) {
    Fake.Texts.clear();
    auto owned = rtl::MakeOwned<TSample>();
    TSample& o = *owned;
    const std::string frame = Frame(Name("TSample") + Name(c.name) + End(1), c.data);
    try {
      base::ReadPersistent(&o, frame);
      ADD_FAILURE() << c.name << " " << Hex(c.data);
    } catch (const base::ProcessErrorException& e) {
      EXPECT_EQ(e.GetErrorCode(), 340);
      const std::string text = rtl::Format("Error reading property \"%s\" of TSample: \"%s\"", {c.name, c.inner});
      EXPECT_TRUE(Fake.Has(340, text)) << text;
    }
  }
}

TEST_F(ReaderTest, IntegerGivenAsAnIdentifier) {
  struct Case {
    const char* ident;
    int32_t value;  // -1: refused
  } cases[] = {{"clTwo", 2}, {"CLONE", 1}, {"clNone", -1}};
  for (const Case& c : cases) {
    TRFoo foo;
    const std::string frame = Frame(Name("TFoo") + Name("Color") + End(1),
                                    Written([&](TValueWriter& w) { w.WriteIdent(c.ident); }));
    if (c.value >= 0) {
      base::ReadPersistent(&foo, frame);
      EXPECT_EQ(foo.Color, c.value) << c.ident;
    } else {
      EXPECT_THROW(base::ReadPersistent(&foo, frame), base::ProcessErrorException);
      EXPECT_TRUE(Fake.Has(340, rtl::Format("Error reading property \"Color\" of TFoo: \"Invalid integer ident %s\"",
                                            {c.ident})));
    }
  }
}

TEST_F(ReaderTest, DefinedPropertiesTakeTheirValues) {
  TRFoo foo;
  const std::string structure = Name("TFoo") + Name("Pair") + Name("Blob") + Name("A") + End(1);
  // 01 opens the list, 02 07 is 7, 03 00 01 is 256 and 00 closes it. 0A 03 00 00 00 announces
  // three bytes, xyz, and 02 05 is A, which comes out right only if both values ended where they
  // should.
  base::ReadPersistent(&foo, Frame(structure, Bytes("01 02 07 03 00 01 00  0A 03 00 00 00 78 79 7A  02 05")));
  EXPECT_EQ(foo.Pair, (std::vector<int32_t>{7, 256}));
  EXPECT_EQ(foo.Blob, "xyz");
  EXPECT_EQ(foo.A, 5);
}

// A defined property's bad value is reported like a published one's: 340
// naming the property and the class, with the read error's text.
TEST_F(ReaderTest, DefinedPropertyFailuresRaise340) {
  struct Case {
    const char* name;
    std::string data;
    const char* inner;
  } cases[] = {
      // A byte count beyond the data is refused before anything is made for it.
      {"Blob", Bytes("0A FF FF FF 7F 00"), "Stream read error"},
      {"Blob", Bytes("02 05"), "Invalid property value"},
      {"Pair", Bytes("01 06 01 61 00"), "Invalid property value"},
      {"Pair", Bytes("02 05"), "Invalid property value"},
  };
  for (const Case& c : cases) {
    Fake.Texts.clear();
    TRFoo foo;
    try {
      base::ReadPersistent(&foo, Frame(Name("TFoo") + Name(c.name) + End(1), c.data));
      ADD_FAILURE() << c.name << " " << Hex(c.data);
    } catch (const base::ProcessErrorException& e) {
      EXPECT_EQ(e.GetErrorCode(), 340);
      const std::string text = rtl::Format("Error reading property \"%s\" of TFoo: \"%s\"", {c.name, c.inner});
      EXPECT_TRUE(Fake.Has(340, text)) << text;
    }
  }
}

TEST_F(ReaderTest, ComponentTreeCutAfterItsSignatureIsAReadError) {
  // The fixture does not register this class, and without it the frame would fail as an unknown
  // class instead.
  rtl::RegisterClass(TRComp::StaticClass());
  try {
    // The signature is all there is; the tree behind it is missing. It belongs to the root and not
    // to a property, so the plain read error arrives without a 340 around it.
    base::ReadPersistent(nullptr, Frame(Name("TRComp") + End(1), "TPF0"));
    ADD_FAILURE();
  } catch (const rtl::EReadError& e) {
    EXPECT_EQ(e.Message(), rtl::SReadError);
  }
  rtl::UnRegisterClass(TRComp::StaticClass());
}

TEST_F(ReaderTest, NestedFailureReportsAtEachEnclosingProperty) {
  TRHolder h;
  // A collection takes two name lists, each closed by the marker of level 2: the collection's own
  // properties, empty here, and those of its items, here P. Level 1 closes the holder's names.
  const std::string structure = Name("TRHolder") + Name("C") + End(2) + Name("P") + End(2) + End(1);
  // 0E opens the collection and 01 an item; 06 01 61 is the string "a" where P wants an integer.
  const std::string data = Bytes("0E 01 06 01 61 00");
  try {
    base::ReadPersistent(&h, Frame(structure, data));
    ADD_FAILURE();
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(e.GetErrorCode(), 340);
  }
  // One report for each enclosing property, innermost first: P of the item, then C of the holder.
  ASSERT_EQ(Fake.Texts.size(), 2u);
  EXPECT_EQ(Fake.Texts[0].second, "Error reading property \"P\" of TRItem: \"Invalid property value\"");
  EXPECT_EQ(Fake.Texts[1].first, 340);
  EXPECT_NE(Fake.Texts[1].second.find("Error reading property \"C\" of TRHolder"), std::string::npos);
}

TEST_F(ReaderTest, PlainCollectionsEmptyFilledAndSkipped) {
  // Two items P = 5 and 6; an empty collection; the same skipped as a name
  // the holder does not publish.
  const std::string items = Name("C") + End(2) + Name("P") + End(2);
  // After 0E each item is 01 and its value, 02 05 and then 02 06. An item has no end tag of its
  // own here: it ends when the recorded names are used up. The last 00 closes the collection.
  const std::string twoItems = Bytes("0E 01 02 05 01 02 06 00");
  struct Case {
    std::string structure;
    std::string data;
    // The last case keeps the one item added by hand, since the data goes to X and C is not
    // touched.
    int count;
  } cases[] = {
      {Name("TRHolder") + items + Name("Tail") + End(1), twoItems + Bytes("02 2A"), 2},
      {Name("TRHolder") + Name("C") + End(2) + End(2) + Name("Tail") + End(1), Bytes("0E 00 02 2A"), 0},
      // Names recorded but no item in this stream: the item list is passed over.
      {Name("TRHolder") + items + Name("Tail") + End(1), Bytes("0E 00 02 2A"), 0},
      {Name("TRHolder") + Name("X") + End(2) + Name("P") + End(2) + Name("Tail") + End(1), twoItems + Bytes("02 2A"), 1},
  };
  for (const Case& c : cases) {
    TRHolder h;
    h.C->Add();  // any old item goes
    rtl::Owned<rtl::TPersistent> keep;
    base::ReadPersistent(&h, Frame(c.structure, c.data));
    EXPECT_EQ(h.C->Count(), c.count) << Hex(c.structure);
    if (c.count == 2) {
      EXPECT_EQ(static_cast<TRItem*>(h.C->Items(0))->P, 5);
      EXPECT_EQ(static_cast<TRItem*>(h.C->Items(1))->P, 6);
    }
    EXPECT_EQ(h.Tail, 42) << Hex(c.structure);
  }
}

TEST_F(ReaderTest, KeyedCollectionWithNestedItemsIsSkippedWhenUnpublished) {
  // X: header list, item names Val and Sub (with its own lists), two items.
  const std::string structure = Name("TRHolder") + Name("X") + End(2) + Name("Val") + Name("Sub") + End(3) +
                                Name("P") + End(3) + End(2) + Name("Tail") + End(1);
  // Item 1 is 02 01, then 01 and its values: Val 5 and a Sub with one P of 1. Item 2 is 02 02, 01,
  // Val 6 and an empty Sub. Then 00 closes X and 02 2A is Tail, 42, which comes out right only if
  // each nested level was skipped to its exact end.
  const std::string data = Bytes("0E  02 01 01 02 05 0E 01 02 01 00  02 02 01 02 06 0E 00  00  02 2A");
  TRHolder h;
  base::ReadPersistent(&h, Frame(structure, data));
  EXPECT_EQ(h.Tail, 42);
}

TEST_F(ReaderTest, KeyedItemsShareOneCacheOfNames) {
  const std::string structure = Name("TRHolder") + Name("K") + End(2) + Name("Val") + Name("Name") + End(2) + End(1);
  // Each item is its identity, 01, Val and Name: 02 01, 01, 02 0B, 06 01 61 is identity 1 with 11
  // and "a". The names stand in the structure once and serve all three items.
  const std::string data = Bytes("0E 02 01 01 02 0B 06 01 61 02 02 01 02 0C 06 01 62 02 03 01 02 0D 06 01 63 00");
  TRHolder h;
  base::ReadPersistent(&h, Frame(structure, data));
  ASSERT_EQ(h.K->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(h.K->Key(i)->GetIdent(), i + 1);
    EXPECT_EQ(h.K->Key(i)->Val, 11 + i);
    EXPECT_EQ(h.K->Key(i)->Name, std::string(1, static_cast<char>('a' + i)));
  }
}

TEST_F(ReaderTest, StructureOutOfStepIsAnAssertion) {
  TRFoo foo;
  // The end marker carries level 2 where level 1 is read.
  EXPECT_THROW(base::ReadPersistent(&foo, Frame(Name("TFoo") + Name("A") + End(2), Bytes("02 05"))),
               rtl::EAssertionFailed);
  // While skipping (the items of a collection the object lacks), a foreign
  // marker is passed over.
  TRFoo other;
  // The End(3) between P and Q does not belong to level 2. It is ignored and the item still has
  // two values, 5 and 6, before 00 closes the collection and 02 07 reaches A.
  base::ReadPersistent(&other, Frame(Name("TFoo") + Name("Z") + End(2) + Name("P") + End(3) + Name("Q") + End(2) +
                                         Name("A") + End(1),
                                     Bytes("0E 01 02 05 02 06 00 02 07")));
  EXPECT_EQ(other.A, 7);
}

TEST_F(ReaderTest, UnknownTagsAndComponentsAreReadErrors) {
  TRFoo foo;
  // Tag 0x54 ('T', as of a component signature) under a name the object lacks.
  EXPECT_THROW(base::ReadPersistent(&foo, Frame(Name("TFoo") + Name("Z") + End(1), "TPF0")), rtl::EReadError);
  auto owned = rtl::MakeOwned<TSample>();
  TSample& o = *owned;
  try {
    // The same signature under a published name: the error is now met while a property is read, so
    // it comes out as a 340.
    base::ReadPersistent(&o, Frame(Name("TSample") + Name("Link") + End(1), "TPF0"));
    ADD_FAILURE();
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(e.GetErrorCode(), 340);
  }
}

TEST_F(ReaderTest, NestingIsLimited) {
  // A list nested deeper than the reader follows, under an unpublished name.
  const std::string deep = std::string(5000, '\x01') + std::string(5000, '\0');
  TRFoo foo;
  EXPECT_THROW(base::ReadPersistent(&foo, Frame(Name("TFoo") + Name("Z") + End(1), deep)), rtl::EReadError);
  // Collections in collections, each with one item holding the next: 20
  // deep are passed over, 300 deep (beyond what the level byte counts) are
  // refused.
  for (int depth : {20, 300}) {
    std::string structure, data;
    // Builds from the innermost level outwards, each round wrapping what is there already. Depth
    // 20 gives nineteen collections, levels 20 down to 2.
    for (int level = depth; level >= 2; --level) {
      // The marker has one byte for the level, so level 300 is written as 44.
      const int l = level % 256;
      // The first End closes the empty list of the collection's own names, the second the list of
      // its item's names, which holds a further Z except at the innermost level.
      structure = End(l) + (level == depth ? "" : Name("Z") + structure) + End(l);
      // The innermost collection is empty, 0E 00. Each outer one is 0E, an item 01 holding the
      // data so far, and 00.
      data = level == depth ? Bytes("0E 00") : Bytes("0E 01") + data + Bytes("00");
    }
    const std::string frame = Frame(Name("TFoo") + Name("Z") + structure + Name("A") + End(1), data + Bytes("02 05"));
    if (depth == 20) {
      base::ReadPersistent(&foo, frame);
      EXPECT_EQ(foo.A, 5);
    } else {
      EXPECT_THROW(base::ReadPersistent(&foo, frame), rtl::EReadError);
    }
  }
}

TEST_F(ReaderTest, ClaimedLengthsBeyondTheDataAreRefusedBeforeAllocation) {
  // Counts far larger than what follows: 7FFFFFFF, 40000000, and 16 bytes with one present.
  // 80000000 is negative when taken as a signed number, so a check against an upper bound alone
  // would let it through.
  const char* values[] = {"0C FF FF FF 7F", "12 FF FF FF 7F", "14 00 00 00 40", "0A 10 00 00 00 01", "12 00 00 00 80"};
  for (const char* v : values) {
    TRFoo foo;
    // S is published by TFoo and gets read, while Z in the next line is not and gets skipped. Both
    // paths must refuse the length.
    EXPECT_THROW(base::ReadPersistent(&foo, Frame(Name("TFoo") + Name("S") + End(1), Bytes(v))), rtl::Exception) << v;
    EXPECT_THROW(base::ReadPersistent(&foo, Frame(Name("TFoo") + Name("Z") + End(1), Bytes(v))), rtl::Exception) << v;
  }
  // A structure length beyond the stream.
  EXPECT_THROW(base::ReadPersistent(nullptr, Bytes("FF FF FF 00 04 54")), rtl::EReadError);
}

// Every prefix of a valid frame, and many single-byte changes of it, either
// read or raise an error of the run-time family; nothing else escapes and
// (under the sanitizers) nothing leaks or reads out of bounds.
TEST_F(ReaderTest, TruncatedAndMutatedFramesRaiseReadErrors) {
  // The second frame holds both kinds of collection: N is 3, C has items (5, "a") and (6, ""), K
  // has item 1 with Val 7 and one sub-item and item 9 with Val 8 and an empty Sub, and Tail is
  // 65536 as a four-byte integer.
  const std::string frames[] = {
      kFooFrame,
      Frame(Name("TRHolder") + Name("N") + Name("C") + End(2) + Name("P") + Name("Q") + End(2) + Name("K") + End(2) +
                Name("Val") + Name("Sub") + End(3) + Name("P") + End(3) + End(2) + Name("Tail") + End(1),
            Bytes("02 03 0E 01 02 05 06 01 61 01 02 06 06 00 00 0E 02 01 01 02 07 0E 01 02 01 00 02 09 01 02 08 0E 00 "
                  "00 04 00 00 01 00")),
  };
  for (const std::string& frame : frames) {
    // Each frame must read whole first; otherwise the errors counted below would say nothing about
    // the damage done to it.
    rtl::Owned<rtl::TPersistent> whole(base::ReadPersistent(nullptr, frame));
    ASSERT_NE(whole.get(), nullptr);
  }
  // The seed is fixed and the standard prescribes this generator's sequence, so a failing run can
  // be repeated.
  std::mt19937 random(12345);
  int errors = 0;
  // Counts errors of the rtl::Exception family. Another exception type leaves the function and
  // fails the test; an object that was made is freed by Owned.
  auto attempt = [&](const std::string& bytes) {
    try {
      rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, bytes));
    } catch (const rtl::Exception&) {
      ++errors;
    }
  };
  for (const std::string& frame : frames) {
    for (size_t n = 0; n < frame.size(); ++n) attempt(frame.substr(0, n));
    for (int k = 0; k < 3000; ++k) {
      std::string bytes = frame;
      bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
      // Draws a second byte in 1000 of the 3000 rounds. A drawn byte may equal the old one, so a
      // round can still read without error.
      if (k % 3 == 0) bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
      attempt(bytes);
    }
  }
  EXPECT_GT(errors, 0);
}


// Code of the class that runs while a value is read (a setter method, an
// identifier function) runs inside the thread's protocol-stack bracket, so
// whatever it reports gathers with the reader's own reports.
int32_t gSeenInBracket = -1;

// Reads the current thread's counter: the tests below expect 1 while a read runs code of the class
// and 0 once the read is over.
int32_t SeenInBracket() { return base::GetErrorInfoPtr()->InProtocolStack; }

// Count and Label go through setter methods that note the bracket. Field, Tone and Text are plain
// members, so a read can store them without running a method of this class.
class TRProbe : public base::tAutoCreatePersistent {
  RTL_DESCRIBED_CLASS(TRProbe)
public:
  int32_t Field = 0;
  int32_t Tone = 0;
  std::string Text;
  int32_t GetCount() const { return FCount; }
  void SetCount(int32_t v) {
    // Noted during the call, because the bracket is closed again by the time the test can look.
    gSeenInBracket = SeenInBracket();
    FCount = v;
  }
  const std::string& GetLabel() const { return FLabel; }
  void SetLabel(const std::string& v) {
    gSeenInBracket = SeenInBracket();
    FLabel = v;
  }

private:
  int32_t FCount = 0;
  std::string FLabel;
};

const rtl::TypeInfo& ToneType() {
  static const rtl::TypeInfo t = rtl::MakeIntegerType("TRTone", rtl::otSLong, INT32_MIN, INT32_MAX);
  return t;
}

const rtl::ClassInfo& TRProbe::StaticClass() {
  // The class is not registered: the test passes in an existing probe, so no object has to be made
  // from its name.
  static const rtl::ClassInfo info = rtl::ClassBuilder<TRProbe, base::tAutoCreatePersistent>("TRProbe")
                                         .Property("Field", &TRProbe::Field, &TRProbe::Field)
                                         .Property("Count", &TRProbe::GetCount, &TRProbe::SetCount)
                                         .Property("Label", &TRProbe::GetLabel, &TRProbe::SetLabel)
                                         .Property("Tone", &TRProbe::Tone, &TRProbe::Tone, &ToneType())
                                         .Property("Text", &TRProbe::Text, &TRProbe::Text)
                                         .Build();
  return info;
}

TEST(ReaderBracketTest, CodeOfTheClassRunsInsideTheBracket) {
  rtl::RegisterIntegerConsts(
      ToneType(),
      [](std::string_view ident, int32_t& v) {
        gSeenInBracket = SeenInBracket();
        return rtl::IdentToInt(ident, v, kColors);
      },
      nullptr);
  // Tone appears twice: given as a name it runs the function registered above, given as the
  // integer 5 it does not.
  struct Case {
    const char* name;
    std::string data;
    int32_t seen;  // -1: no code of the class ran
  } cases[] = {
      {"Count", Bytes("02 05"), 1},
      {"Label", Bytes("06 01 78"), 1},
      {"Tone", Bytes("07 05") + "clTwo", 1},
      {"Tone", Bytes("02 05"), -1},
      {"Field", Bytes("02 05"), -1},
      {"Text", Bytes("06 01 78"), -1},
  };
  for (const Case& c : cases) {
    // Reset so that a value left by the previous row cannot pass for this one's.
    gSeenInBracket = -1;
    TRProbe probe;
    // Field follows as a second property with 7. In the row that tests Field itself it is read
    // twice, first 5 and then 7, and the later value stays.
    base::ReadPersistent(&probe, Frame(Name("TRProbe") + Name(c.name) + Name("Field") + End(1), c.data + Bytes("02 07")));
    EXPECT_EQ(gSeenInBracket, c.seen) << c.name << " " << Hex(c.data);
    EXPECT_EQ(SeenInBracket(), 0) << c.name;
    EXPECT_EQ(probe.Field, 7) << c.name;
  }
  rtl::UnRegisterIntegerConsts(ToneType());
}

TEST(ReaderBracketTest, KeyedItemsAreMadeInsideTheBracket) {
  TRKeyed source;
  for (int32_t ident : {1, 2, 3}) source.Add(ident, ident * 10);
  std::string frame;
  base::WritePersistent(&source, frame);
  TRKeyed into;
  // Add goes past the recording override, so this item leaves no entry in BracketAtAdd. Its value
  // 0 is there to be replaced by the 20 from the frame.
  into.Add(2, 0);
  base::ReadPersistent(&into, frame);
  EXPECT_EQ(into.BracketAtAdd, (std::vector<int32_t>{1, 1}));  // items 1 and 3
  ASSERT_EQ(into.Count(), 3);
  EXPECT_EQ(into.Key(1)->Val, 20);
  EXPECT_EQ(SeenInBracket(), 0);
}

}  // namespace
}  // namespace reader_test
