// What the writer writes, the reader reads back: the sample class with every
// property kind through both forms, keyed collections with nested plain
// collections empty then filled and the reverse, and a lone keyed item; a
// second write of what was read gives the same bytes.
#include <gtest/gtest.h>

#include "SampleClasses.h"
#include "base/comprw.h"
#include "base/mmstream.h"
#include "comprw_reader_fixture.h"

namespace reader_test {
namespace {

using rtl::testing::TSample;
using rtl::testing::TShade;

// Writes objects with base::WritePersistent, reads the bytes back into a fresh object or one the
// reader makes, and compares the two; the sample and the holder are also written again to compare
// bytes. FillSample picks values that need different widths and encodings, and ExpectSameSample
// checks a copy against its source. Writing leaves a stream at its end, so the tests rewind it
// before they read. Objects made by the reader from a null target belong to the test.
void FillSample(TSample& o) {
  o.FNumber = -70000;
  o.Small = -300;
  o.Tiny = 200;
  o.Unsigned = 4000000000u;
  o.Signed8 = -5;
  o.Word16 = 65000;
  o.Flag = true;
  o.Letter = 'q';
  o.Shade = TShade::shBlue;
  o.Warm = TShade::shGreen;
  // Bits 0 and 2, the members shRed and shBlue.
  o.Shades = 5;
  o.Ratio = 0.5f;
  o.Price = 1234.5678;
  o.Stamp = 45292.75;  // 2024, beyond the Int32 milliseconds
  o.Amount = 12.3456;
  o.Code = "ABC";
  // 300 characters exceed the 255 that a one-byte length can count, so the long string form is
  // needed.
  o.Title = std::string(300, 't');
  o.Caption = u"\u043A\u0438\u0440";
  o.Big = -9000000000LL;
  o.Part->Value = 77;
  o.Lines->Add("first");
  o.Lines->Add("second");
  o.Value = rtl::Variant::Smallint(-2);
  // Nonzero, so that its absence after the read can be told from a value that was carried over.
  o.Hidden = 5;
  o.Note = "kept";
}

// Hidden is left out because it is not written. Part and Lines are separate objects on each side,
// so their contents are compared and not their pointers.
void ExpectSameSample(const TSample& a, const TSample& b) {
  EXPECT_EQ(a.FNumber, b.FNumber);
  EXPECT_EQ(a.Small, b.Small);
  EXPECT_EQ(a.Tiny, b.Tiny);
  EXPECT_EQ(a.Unsigned, b.Unsigned);
  EXPECT_EQ(a.Signed8, b.Signed8);
  EXPECT_EQ(a.Word16, b.Word16);
  EXPECT_EQ(a.Flag, b.Flag);
  EXPECT_EQ(a.Letter, b.Letter);
  EXPECT_EQ(a.Shade, b.Shade);
  EXPECT_EQ(a.Warm, b.Warm);
  EXPECT_EQ(a.Shades, b.Shades);
  EXPECT_EQ(a.Ratio, b.Ratio);
  // Allows a few units in the last place, whereas Ratio can be compared exactly because 0.5 has an
  // exact binary form.
  EXPECT_DOUBLE_EQ(a.Price, b.Price);
  EXPECT_DOUBLE_EQ(a.Stamp, b.Stamp);
  EXPECT_DOUBLE_EQ(a.Amount, b.Amount);
  EXPECT_EQ(a.Code, b.Code);
  EXPECT_EQ(a.Title, b.Title);
  EXPECT_EQ(a.Big, b.Big);
  EXPECT_EQ(a.Part->Value, b.Part->Value);
  EXPECT_EQ(a.Lines->Count(), b.Lines->Count());
  EXPECT_EQ(a.Value.VType(), b.Value.VType());
  EXPECT_EQ(a.Value.RawInt(), b.Value.RawInt());
  EXPECT_EQ(a.Note, b.Note);
}

TEST_F(ReaderTest, SampleWithEveryKindRoundTripsThroughBothForms) {
  auto src = rtl::MakeOwned<TSample>();
  FillSample(*src);
  // One stream, as a string.
  std::string frame;
  base::WritePersistent(src.get(), frame);
  {
    auto back = rtl::MakeOwned<TSample>();
    EXPECT_EQ(base::ReadPersistent(back.get(), frame), back.get());
    ExpectSameSample(*src, *back);
    EXPECT_EQ(back->Hidden, 0);  // stored false: not written
    EXPECT_EQ(back->Lines->Get(1), "second");
    std::string again;
    base::WritePersistent(back.get(), again);
    EXPECT_EQ(Hex(again), Hex(frame));
  }
  // Two streams.
  rtl::TStringStream structure, data;
  base::WritePersistent(src.get(), &structure, data, "*");
  structure.SetPosition(0);
  data.SetPosition(0);
  auto back = rtl::MakeOwned<TSample>();
  base::ReadPersistent(back.get(), &structure, data);
  ExpectSameSample(*src, *back);
  EXPECT_EQ(data.Position(), data.Size());
}

TEST_F(ReaderTest, HolderWithNestedCollectionsRoundTrips) {
  // Keyed items whose nested collection is empty in the first item and
  // filled in a later one, and the reverse.
  for (bool emptyFirst : {true, false}) {
    auto src = rtl::MakeOwned<TRHolder>();
    src->N = 3;
    src->Tail = 99;
    for (int i = 0; i < 2; ++i) static_cast<TRItem*>(src->C->Add())->P = 10 + i;
    for (int id : {4, 8, 15}) {
      TRKey* k = src->K->Add(id, id * 10);
      k->Name = "k" + std::to_string(id);
      // With emptyFirst, item 4 stays empty while 8 and 15 are filled; in the other round only
      // item 4 is filled.
      const bool fill = emptyFirst ? id != 4 : id == 4;
      if (fill) {
        auto* item = static_cast<TRItem*>(k->Sub->Add());
        item->P = id;
        item->Q = "q";
      }
    }
    std::string frame;
    base::WritePersistent(src.get(), frame);
    rtl::Owned<rtl::TPersistent> made(base::ReadPersistent(nullptr, frame));
    auto* back = dynamic_cast<TRHolder*>(made.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->N, 3);
    EXPECT_EQ(back->Tail, 99);
    ASSERT_EQ(back->C->Count(), 2);
    EXPECT_EQ(static_cast<TRItem*>(back->C->Items(1))->P, 11);
    ASSERT_EQ(back->K->Count(), 3);
    for (int i = 0; i < 3; ++i) {
      const TRKey* a = src->K->Key(i);
      const TRKey* b = back->K->Key(i);
      EXPECT_EQ(b->GetIdent(), a->GetIdent());
      EXPECT_EQ(b->Val, a->Val);
      EXPECT_EQ(b->Name, a->Name);
      // Asserted, not just expected, because Items(0) below needs the counts to agree.
      ASSERT_EQ(b->Sub->Count(), a->Sub->Count()) << emptyFirst << " " << i;
      if (a->Sub->Count()) {
        // P was set to the key's identity, so a sub-item that lands under the wrong key is caught.
        EXPECT_EQ(static_cast<TRItem*>(b->Sub->Items(0))->P, a->GetIdent());
      }
    }
    std::string again;
    base::WritePersistent(back, again);
    EXPECT_EQ(Hex(again), Hex(frame));
  }
}

TEST_F(ReaderTest, KeyedRootAndLoneItemRoundTrip) {
  auto src = rtl::MakeOwned<TRKeyed>();
  src->Add(2, 20);
  src->Add(-7, 70);
  std::string frame;
  base::WritePersistent(src.get(), frame);
  rtl::Owned<rtl::TPersistent> made(base::ReadPersistent(nullptr, frame));
  auto* back = dynamic_cast<TRKeyed*>(made.get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 2);
  // Added after 2 but found at position 0: the collection orders by identity, so position 1 holds
  // item 2.
  EXPECT_EQ(back->Key(0)->GetIdent(), -7);
  EXPECT_EQ(back->Key(1)->Val, 20);

  std::string lone;
  base::WritePersistent(src->Key(1), lone);
  // No collection is around the item, so the identity in the stream must reach the new item
  // itself.
  rtl::Owned<rtl::TPersistent> item(base::ReadPersistent(nullptr, lone));
  auto* key = dynamic_cast<TRKey*>(item.get());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetIdent(), 2);
  EXPECT_EQ(key->Val, 20);
}

TEST_F(ReaderTest, TransportFormAndDefinedPropertiesRoundTrip) {
  auto src = rtl::MakeOwned<TRFoo>();
  src->A = 5;
  src->S = "ab";
  // The last number is beyond 16 bits and the second is negative, so the list mixes integer widths
  // and signs.
  src->Pair = {1, -2, 70000};
  // The explicit length keeps the zero byte, where a conversion from the plain literal would stop.
  src->Blob = std::string("b\0c", 3);
  base::tHeapMemStream st, d;
  base::WritePersistent(src.get(), st.AsTransport(), d.AsTransport(), "*");
  st.SetPosition(0);
  d.SetPosition(0);
  auto back = rtl::MakeOwned<TRFoo>();
  base::ReadPersistent(back.get(), st.AsTransport(), d.AsTransport());
  EXPECT_EQ(back->A, 5);
  EXPECT_EQ(back->S, "ab");
  EXPECT_EQ(back->Pair, src->Pair);
  EXPECT_EQ(back->Blob, src->Blob);
  // One stream through the transport form.
  base::tHeapMemStream one;
  // A null structure stream selects the one-stream form, with the structure and its length in
  // front of the data.
  base::WritePersistent(src.get(), nullptr, one.AsTransport(), "*");
  one.SetPosition(0);
  rtl::Owned<rtl::TPersistent> made(base::ReadPersistent(nullptr, nullptr, one.AsTransport()));
  ASSERT_NE(dynamic_cast<TRFoo*>(made.get()), nullptr);
  EXPECT_EQ(one.Position(), one.Size());
}

}  // namespace
}  // namespace reader_test
