// The serialisation writer: golden bytes of both forms, every property kind,
// masks, sub-objects, defined properties, components, and plain, keyed and
// pseudo collections with the record-once item structure.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "RecordingFaultLog.h"
#include "SampleClasses.h"
#include "SampleKinds.h"
#include "base/comprw.h"
#include "base/errors_faultlog.h"
#include "base/mmstream.h"
#include "base/sortcoll.h"
#include "comprw_bytes.h"
#include "rtl/DateTime.h"
#include "rtl/Streams.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/Component.h"

namespace wtest {

using namespace rtl;

// ---- Sample classes of this suite --------------------------------------------

// Made by a reader from its name alone, as an auto-created persistent.
class TFoo : public base::tAutoCreatePersistent {
  RTL_DESCRIBED_CLASS(TFoo)
public:
  int32_t A = 0;
  std::string S;
};
// The description is built on the first call and kept in a function-local static, so later callers
// get the same object and can compare it by address. Properties are declared A then S, and the
// golden frames list the names and values in that same order, so swapping the two Property calls
// changes the expected bytes.
const ClassInfo& TFoo::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TFoo, base::tAutoCreatePersistent>("TFoo").Property("A", &TFoo::A, &TFoo::A).Property("S", &TFoo::S, &TFoo::S).Build();
  return info;
}

// The simplest plain item, with one integer. In the golden bytes an item with P = 5 is 01 02 05,
// where 01 opens the item and 02 05 is the one-byte integer.
class TPItem : public TCollectionItem {
  RTL_DESCRIBED_CLASS(TPItem)
public:
  int32_t P = 0;
};
const ClassInfo& TPItem::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TPItem, TCollectionItem>("TPItem").Property("P", &TPItem::P, &TPItem::P).Build();
  return info;
}

// Owner of one plain collection published as C. Several tests free the default collection and put
// in one with another item class; the destructor then frees whichever collection is current, so C
// must be freed before it is overwritten.
class TBag : public TPersistent {
  RTL_DESCRIBED_CLASS(TBag)
public:
  TCollection* C = new TCollection(TPItem::StaticClass());
  ~TBag() override { Free(C); }
  void AddP(int32_t p) { static_cast<TPItem*>(C->Add())->P = p; }
};
const ClassInfo& TBag::StaticClass() {
  // C has a getter and no setter. That suits an object written through its contents, whereas a
  // plain value without a setter is left out of the stream, as TOddities.ReadOnly shows.
  static const ClassInfo info = ClassBuilder<TBag, TPersistent>("TBag").Property("C", &TBag::C).Build();
  return info;
}

// Item that itself holds a collection, used to put one collection inside the items of another.
// Inner is declared before N, so the writer has to come back to the item's own level for N after
// it has closed the inner names.
class TOuterItem : public TCollectionItem {
  RTL_DESCRIBED_CLASS(TOuterItem)
public:
  TCollection* Inner = new TCollection(TPItem::StaticClass());
  int32_t N = 0;
  ~TOuterItem() override { Free(Inner); }
};
const ClassInfo& TOuterItem::StaticClass() {
  static const ClassInfo info = ClassBuilder<TOuterItem, TCollectionItem>("TOuterItem")
                                    .Property("Inner", &TOuterItem::Inner)
                                    .Property("N", &TOuterItem::N, &TOuterItem::N)
                                    .Build();
  return info;
}

// Root of the two-level nesting tests. One Add call makes an outer item together with its inner
// items, so a shape such as {}, {7, 8} takes one call per outer item.
class TNest : public TPersistent {
  RTL_DESCRIBED_CLASS(TNest)
public:
  TCollection* Outer = new TCollection(TOuterItem::StaticClass());
  ~TNest() override { Free(Outer); }
  TOuterItem* Add(int32_t n, std::vector<int32_t> inner) {
    auto* item = static_cast<TOuterItem*>(Outer->Add());
    item->N = n;
    for (int32_t p : inner) static_cast<TPItem*>(item->Inner->Add())->P = p;
    return item;
  }
};
const ClassInfo& TNest::StaticClass() {
  static const ClassInfo info = ClassBuilder<TNest, TPersistent>("TNest").Property("Outer", &TNest::Outer).Build();
  return info;
}

// Item with a reference to a TFoo. A nil X is written under the name X, while an object goes out
// as X.A and X.S; the tests use that difference to make items disagree about their names.
class TXItem : public TCollectionItem {
  RTL_DESCRIBED_CLASS(TXItem)
public:
  TFoo* X = nullptr;  // not owned
};
const ClassInfo& TXItem::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TXItem, TCollectionItem>("TXItem").Property("X", &TXItem::X, &TXItem::X).Build();
  return info;
}

// An item holding any persistent object.
class TAnyItem : public TCollectionItem {
  RTL_DESCRIBED_CLASS(TAnyItem)
public:
  TPersistent* X = nullptr;  // not owned
};
const ClassInfo& TAnyItem::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TAnyItem, TCollectionItem>("TAnyItem").Property("X", &TAnyItem::X, &TAnyItem::X).Build();
  return info;
}

// Item identified by an integer key. The key is not a published property here: it appears in the
// data in front of the item, and the structure names Qty alone.
class TKeyItem : public base::TIntegerID {
  RTL_DESCRIBED_CLASS(TKeyItem)
public:
  int32_t Qty = 0;
};
const ClassInfo& TKeyItem::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TKeyItem, base::TIntegerID>("TKeyItem").Property("Qty", &TKeyItem::Qty, &TKeyItem::Qty).Build();
  return info;
}

// Same names as TKeyItem, another class.
class TOtherKeyItem : public base::TIntegerID {
  RTL_DESCRIBED_CLASS(TOtherKeyItem)
public:
  int32_t Qty = 0;
};
const ClassInfo& TOtherKeyItem::StaticClass() {
  static const ClassInfo info = ClassBuilder<TOtherKeyItem, base::TIntegerID>("TOtherKeyItem")
                                    .Property("Qty", &TOtherKeyItem::Qty, &TOtherKeyItem::Qty)
                                    .Build();
  return info;
}

// Refuses the items whose quantity is negative.
class TPickyKeyItem : public TKeyItem {
  RTL_DESCRIBED_CLASS(TPickyKeyItem)
public:
  bool CanBeTransfered(base::TSortCollection*, TWriter*) override { return Qty >= 0; }
};
// Qty is not declared again, because the description is built on top of TKeyItem's and takes the
// property from there.
const ClassInfo& TPickyKeyItem::StaticClass() {
  static const ClassInfo info = ClassBuilder<TPickyKeyItem, TKeyItem>("TPickyKeyItem").Build();
  return info;
}

// Keyed collection with a property of its own. Tag lets the tests see that the collection's own
// values come before its items and have a name list separate from theirs.
class TKeyed : public base::TSortCollection {
  RTL_DESCRIBED_CLASS(TKeyed)
public:
  TKeyed() { SetItemClass(&TKeyItem::StaticClass()); }
  int32_t Tag = 0;
  // The item class is a template parameter so that a test can put in an item whose class differs
  // from the one given to SetItemClass. Both classes need CreateWithID and Qty for this to
  // compile.
  template <class Item = TKeyItem>
  void AddItem(int32_t id, int32_t qty) {
    auto* item = new Item;
    // The key is given before Insert, so the collection already finds it on the item. Tests that
    // insert 9 then 7, or 5 then 2, get the items back in ascending key order.
    item->CreateWithID(id);
    item->Qty = qty;
    Insert(item);
  }
};
const ClassInfo& TKeyed::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TKeyed, base::TSortCollection>("TKeyed").Property("Tag", &TKeyed::Tag, &TKeyed::Tag).Build();
  return info;
}

// Holds a keyed collection followed by a plain integer. Total comes after Lines so that the bytes
// show the writer returning to the root's name list once the collection is closed.
class TOrder : public TPersistent {
  RTL_DESCRIBED_CLASS(TOrder)
public:
  TKeyed* Lines = new TKeyed;
  int32_t Total = 0;
  ~TOrder() override { Free(Lines); }
};
const ClassInfo& TOrder::StaticClass() {
  static const ClassInfo info = ClassBuilder<TOrder, TPersistent>("TOrder")
                                    .Property("Lines", &TOrder::Lines)
                                    .Property("Total", &TOrder::Total, &TOrder::Total)
                                    .Build();
  return info;
}

class TPoint : public TPersistent {
  RTL_DESCRIBED_CLASS(TPoint)
public:
  int32_t X = 0, Y = 0;
};
const ClassInfo& TPoint::StaticClass() {
  static const ClassInfo info = ClassBuilder<TPoint, TPersistent>("TPoint")
                                    .Property("X", &TPoint::X, &TPoint::X)
                                    .Property("Y", &TPoint::Y, &TPoint::Y)
                                    .Build();
  return info;
}

// Two sub-objects of the same class, needed to show that the properties chosen for TPoint at P1
// are used again at P2. The properties have no setters; the objects themselves are made and freed
// here.
class TTwoPoints : public TPersistent {
  RTL_DESCRIBED_CLASS(TTwoPoints)
public:
  TPoint* P1 = new TPoint;
  TPoint* P2 = new TPoint;
  ~TTwoPoints() override {
    Free(P1);
    Free(P2);
  }
};
const ClassInfo& TTwoPoints::StaticClass() {
  static const ClassInfo info = ClassBuilder<TTwoPoints, TPersistent>("TTwoPoints")
                                    .Property("P1", &TTwoPoints::P1)
                                    .Property("P2", &TTwoPoints::P2)
                                    .Build();
  return info;
}

// Properties at the edge of what is written: ReadOnly is published without a setter, Plain is
// ordinary, and Maybe has a getter that throws once Fail is set, so the same object can serve a
// good and a failing write.
class TOddities : public TPersistent {
  RTL_DESCRIBED_CLASS(TOddities)
public:
  int32_t ReadOnly() const { return 7; }
  int32_t Failing() const { throw EConvertError("boom"); }
  void SetFailing(int32_t) {}
  bool Fail = false;
  int32_t Plain = 1;
  int32_t Maybe() const {
    if (Fail) throw EConvertError("boom");
    return 2;
  }
  void SetMaybe(int32_t) {}
};
const ClassInfo& TOddities::StaticClass() {
  static const ClassInfo info = ClassBuilder<TOddities, TPersistent>("TOddities")
                                    .Property("ReadOnly", &TOddities::ReadOnly)
                                    .Property("Plain", &TOddities::Plain, &TOddities::Plain)
                                    .Property("Maybe", &TOddities::Maybe, &TOddities::SetMaybe)
                                    .Build();
  return info;
}

class TDefined : public TPersistent {
  RTL_DESCRIBED_CLASS(TDefined)
public:
  int32_t A = 3;
  // Three entries that differ in what they supply. Extra has a write function and false as its
  // last argument, yet the tests expect it in the output. Unwritten passes true but no write
  // function, and is absent. Blob is written as binary: 0A, a four-byte length of 3, then the
  // three bytes.
  void DefineProperties(TFiler& filer) override {
    filer.DefineProperty("Extra", nullptr, [](TWriter& w) { w.WriteInteger(5); }, false);
    filer.DefineProperty("Unwritten", nullptr, nullptr, true);
    filer.DefineBinaryProperty("Blob", nullptr, [](TStream& s) { s.WriteBuffer("\x01\x02\x03", 3); }, true);
  }
};
const ClassInfo& TDefined::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TDefined, TPersistent>("TDefined").Property("A", &TDefined::A, &TDefined::A).Build();
  return info;
}

class TWithList : public TPersistent {
  RTL_DESCRIBED_CLASS(TWithList)
public:
  TStringList* C = new TStringList;
  ~TWithList() override { Free(C); }
};
const ClassInfo& TWithList::StaticClass() {
  static const ClassInfo info = ClassBuilder<TWithList, TPersistent>("TWithList").Property("C", &TWithList::C).Build();
  return info;
}

// Gives a method address that needs no real method. The address of a function-local static is
// unique and stays the same, so it can be registered under the name Clicked, stored in a TMethod
// and found again by the writer.
const void* ClickedCode() {
  static const char tag = 0;
  return &tag;
}

// Component with a plain value, a reference to another component, an event and children.
// GetChildren reports whatever is in Kids, independent of ownership, so a test can drop the
// children from the output by clearing the vector while the components stay alive.
class TBox : public TComponent {
  RTL_DESCRIBED_CLASS(TBox)
public:
  using TComponent::TComponent;
  int32_t Size = 0;
  TComponent* Peer = nullptr;
  TMethod OnClick;
  std::vector<TComponent*> Kids;  // reported as children
  void GetChildren(const TGetChildProc& proc, TComponent*) override {
    for (TComponent* k : Kids) proc(k);
  }
};
const ClassInfo& TBox::StaticClass() {
  static const ClassInfo info = ClassBuilder<TBox, TComponent>("TBox")
                                    .Property("Size", &TBox::Size, &TBox::Size)
                                    .Property("Peer", &TBox::Peer, &TBox::Peer)
                                    .Property("OnClick", &TBox::OnClick, &TBox::OnClick)
                                    .Method("Clicked", ClickedCode())
                                    .Build();
  return info;
}

// A plain persistent object that owns a component, used to see how a component is written when the
// root is not one.
class THolder : public TPersistent {
  RTL_DESCRIBED_CLASS(THolder)
public:
  TBox* Box = nullptr;  // owned
  ~THolder() override { Free(Box); }
};
const ClassInfo& THolder::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<THolder, TPersistent>("THolder").Property("Box", &THolder::Box, &THolder::Box).Build();
  return info;
}

}  // namespace wtest

namespace {

using namespace rtl;
using namespace wtest;
using rtl::testing::TSample;

// Ends an object on the stack as Free ends one on the heap: the classes of
// the type layer free what they own in BeforeDestruction.
class EndsHere {
public:
  // Declare the guard right after the object it watches. Locals are destroyed in reverse order, so
  // BeforeDestruction then runs while the object is still whole; declared before the object, the
  // guard would use a reference to something already destroyed.
  explicit EndsHere(TObject& object) : FObject(object) {}
  ~EndsHere() { FObject.BeforeDestruction(); }
  EndsHere(const EndsHere&) = delete;
  EndsHere& operator=(const EndsHere&) = delete;

private:
  TObject& FObject;
};

// ---- Byte helpers -------------------------------------------------------------

using comprw_bytes::Hex;

// A short string as hex: the length byte and the bytes.
std::string Str(const std::string& text) {
  // The length must fit one byte, so the text may have at most 255 characters; nothing here checks
  // that. Str("TFoo") gives 04 54 46 6F 6F, and an empty text gives 00.
  std::string s(1, static_cast<char>(text.size()));
  return Hex(s + text);
}

std::string Join(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    // Empty parts are skipped so that they leave no double space. This lets a test pass an absent
    // name or absent data and still compare whole strings.
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

// Both streams of the two-stream form, already turned into hex: the class and property names in
// structure, the values in data.
struct TwoStreams {
  std::string structure, data;
};

TwoStreams WriteTwo(TPersistent* c, const std::string& mask = "*") {
  TStringStream structure, data;
  base::WritePersistent(c, &structure, data, mask);
  return {Hex(structure.DataString()), Hex(data.DataString())};
}

std::string WriteOne(TPersistent* c, const std::string& mask = "*") {
  TStringStream s;
  // A null structure stream selects the one-stream form, where the names go into the data stream
  // itself behind a four-byte length.
  base::WritePersistent(c, nullptr, s, mask);
  return Hex(s.DataString());
}

// Runs f and returns the code of the ProcessErrorException it threw, or 0 if it threw nothing.
// Exceptions outside that class pass through to the test, and message is left untouched unless
// such an exception was caught.
int ErrorCodeOf(const std::function<void()>& f, std::string* message = nullptr) {
  try {
    f();
  } catch (const base::ProcessErrorException& e) {
    if (message) *message = e.what();
    return e.ErrorCode;
  }
  return 0;
}

// ---- Framing --------------------------------------------------------------------

TEST(WriterFrameTest, FooInBothForms) {
  TFoo foo;
  foo.A = 5;
  foo.S = "ab";
  // The first four bytes are the structure's length, low byte first: 0B is 11, made of 5 for TFoo
  // with its length byte, 2 for A, 2 for S and 2 for the end marker 00 01. The data follows: 02 05
  // is the integer 5 and 06 02 61 62 is the string ab.
  EXPECT_EQ(WriteOne(&foo), "0B 00 00 00 04 54 46 6F 6F 01 41 01 53 00 01 02 05 06 02 61 62");
  const TwoStreams two = WriteTwo(&foo);
  EXPECT_EQ(two.structure, "04 54 46 6F 6F 01 41 01 53 00 01");
  EXPECT_EQ(two.data, "02 05 06 02 61 62");

  // The string starts with other text to show that this overload replaces the contents instead of
  // appending, and that its result is the one-stream frame.
  std::string res = "old";
  base::WritePersistent(&foo, res);
  EXPECT_EQ(Hex(res), "0B 00 00 00 04 54 46 6F 6F 01 41 01 53 00 01 02 05 06 02 61 62");

  // Each form writes from the streams' positions, after what they hold.
  TStringStream s("\xEE");
  s.Seek(0, soFromEnd);
  base::WritePersistent(&foo, nullptr, s, "*");
  // The length is still 0B although the frame starts behind a byte that was already there: it
  // counts the structure, not a position in the stream.
  EXPECT_EQ(Hex(s.DataString()), "EE 0B 00 00 00 04 54 46 6F 6F 01 41 01 53 00 01 02 05 06 02 61 62");
}

// A nil object has no class name to write. In one stream a structure length of zero stands for it,
// so a reader can tell it from an object; with two streams both simply stay empty.
TEST(WriterFrameTest, NilObjects) {
  EXPECT_EQ(WriteOne(nullptr), "00 00 00 00");
  const TwoStreams two = WriteTwo(nullptr);
  EXPECT_EQ(two.structure, "");
  EXPECT_EQ(two.data, "");
  std::string res = "old";
  base::WritePersistent(nullptr, res);
  EXPECT_EQ(res, std::string(4, '\0'));
}

TEST(WriterFrameTest, ObjectWithoutDataStillCarriesItsStructureLength) {
  TFoo foo;
  // The empty mask selects nothing: only the class name and the end marker.
  EXPECT_EQ(WriteOne(&foo, ""), "07 00 00 00 04 54 46 6F 6F 00 01");
  // A plain collection as root is a plain object: its items are not written.
  TCollection coll(TPItem::StaticClass());
  EndsHere collEnds(coll);
  coll.Add();
  // 0E is 14: the length byte, the 11 letters of TCollection and the two-byte end marker. The
  // added item leaves no trace, neither in the names nor in the data.
  EXPECT_EQ(WriteOne(&coll), Join({"0E 00 00 00", Str("TCollection"), "00 01"}));
}

// The same writer through transport streams, checked by size alone. The sum 4 + 11 + 6 is the
// length field, the structure and the data of the golden frame; under the mask A the structure
// shrinks to 5 + 2 + 2 bytes and the data to the two bytes of the integer.
TEST(WriterFrameTest, TransportStreamForm) {
  TFoo foo;
  foo.A = 5;
  foo.S = "ab";
  base::tHeapMemStream one;
  base::WritePersistent(&foo, nullptr, one.AsTransport(), "*");
  EXPECT_EQ(one.Size(), 4 + 11 + 6);
  base::tHeapMemStream structure, data;
  base::WritePersistent(&foo, structure.AsTransport(), data.AsTransport(), "A");
  EXPECT_EQ(structure.Size(), 9);  // TFoo, A, end marker
  EXPECT_EQ(data.Size(), 2);
  EXPECT_THROW(base::WritePersistent(&foo, structure.AsTransport(), nullptr, "*"), EWriteError);
}

// ---- Property kinds ----------------------------------------------------------

std::string SampleFrame(const std::string& name, const std::string& data) {
  // The bar separates names from data, which keeps a byte from being counted on the wrong side.
  // With an empty name and empty data the frame ends at the bar, the same text WriteSample gives
  // when the mask selects a property that is not written.
  return Join({Str("TSample"), name.empty() ? "" : Str(name), "00 01", "|", data});
}

std::string WriteSample(TSample& sample, const std::string& mask) {
  const TwoStreams two = WriteTwo(&sample, mask);
  return Join({two.structure, "|", two.data});
}

// g++ 12 takes the empty text's inline buffer for a heap block here (a false
// free-nonheap-object warning).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
[[gnu::noinline]] void SetEmptyWideValue(TSample& s) { s.Value = Variant::Wide(std::u16string()); }
#pragma GCC diagnostic pop

// Integers take the smallest form that holds the value, not the width of their field: 127 is 02
// 7F, 128 needs 03 and two bytes, 32768 needs 04 and four, and 2147483648 needs 13 and eight. The
// 64-bit Big set to -5 is therefore just 02 FB, and the byte-sized Tiny at 200 takes 03 because it
// is above 127.
TEST(WriterKindsTest, OneValuePerKind) {
  // The two texts sit on either side of the limit of a one-byte length: 255 characters are written
  // with 06 and the length FF, 256 with 0C and the four-byte length 00 01 00 00.
  const std::string s255(255, 'x'), s256(256, 'y');
  // Dates go out as whole milliseconds in integer form. For Stamp, 1.5 days is 129600000, or
  // 07B98A00 in hex, so the bytes are 04 00 8A B9 07; 1 January 2024 no longer fits 32 bits and
  // takes the eight-byte form. Price, Ratio and Amount become ten-byte extended values after 05,
  // whatever the width of the field.
  struct Case {
    const char* mask;
    std::function<void(TSample&)> set;
    std::string name;  // empty: neither name nor value
    std::string data;
  } cases[] = {
      {"Number", [](TSample& s) { s.FNumber = 127; }, "Number", "02 7F"},
      {"Number", [](TSample& s) { s.FNumber = 128; }, "Number", "03 80 00"},
      {"Number", [](TSample& s) { s.FNumber = -129; }, "Number", "03 7F FF"},
      {"Number", [](TSample& s) { s.FNumber = 32768; }, "Number", "04 00 80 00 00"},
      {"Big", [](TSample& s) { s.Big = 2147483648LL; }, "Big", "13 00 00 00 80 00 00 00 00"},
      {"Big", [](TSample& s) { s.Big = -5; }, "Big", "02 FB"},
      {"Small", [](TSample& s) { s.Small = -2; }, "Small", "02 FE"},
      {"Tiny", [](TSample& s) { s.Tiny = 200; }, "Tiny", "03 C8 00"},
      {"Stamp", [](TSample& s) { s.Stamp = 1.5; }, "Stamp", "04 00 8A B9 07"},
      {"Stamp", [](TSample& s) { s.Stamp = 0; }, "Stamp", "02 00"},
      {"Stamp", [](TSample& s) { s.Stamp = EncodeDate(2024, 1, 1); }, "Stamp", "13 00 D0 9C 1E 8F 03 00 00"},
      {"Price", [](TSample& s) { s.Price = 1.5; }, "Price", "05 00 00 00 00 00 00 00 C0 FF 3F"},
      {"Ratio", [](TSample& s) { s.Ratio = 1.0f; }, "Ratio", "05 00 00 00 00 00 00 00 80 FF 3F"},
      {"Amount", [](TSample& s) { s.Amount = -2.0; }, "Amount", "05 00 00 00 00 00 00 00 80 00 C0"},
      {"Flag", [](TSample& s) { s.Flag = true; }, "Flag", "09"},
      {"Flag", [](TSample& s) { s.Flag = false; }, "Flag", "08"},
      {"Shade", [](TSample& s) { s.Shade = rtl::testing::TShade::shBlue; }, "Shade", "02 02"},
      {"Shade", [](TSample& s) { s.Shade = static_cast<rtl::testing::TShade>(7); }, "Shade", "02 07"},
      {"Shades", [](TSample& s) { s.Shades = 5; }, "Shades", "02 05"},
      {"Letter", [](TSample& s) { s.Letter = 'q'; }, "Letter", "06 01 71"},
      {"WideLetter", [](TSample& s) { s.WideLetter = u'w'; }, "", ""},
      {"Code", [](TSample& s) { s.Code = "abc"; }, "Code", "06 03 61 62 63"},
      {"Title", [](TSample& s) { s.Title = ""; }, "Title", "06 00"},
      {"Title", [&](TSample& s) { s.Title = s255; }, "Title", Join({"06 FF", Hex(s255)})},
      {"Title", [&](TSample& s) { s.Title = s256; }, "Title", Join({"0C 00 01 00 00", Hex(s256)})},
      // Wide strings go out in the ANSI code page (1251 here: Zhe is C6).
      {"Caption", [](TSample& s) { s.Caption = u"\u0416a"; }, "Caption", "06 02 C6 61"},
      {"Value", SetEmptyWideValue, "Value", "12 00 00 00 00"},
      {"Value", [](TSample& s) { s.Value = Variant::Wide(u"abc"); }, "Value", "06 03 61 62 63"},
      {"Value", [](TSample& s) { s.Value = Variant(); }, "Value", "0D"},
      {"Value", [](TSample& s) { s.Value = Variant::Null(); }, "Value", "00"},
      {"Link", [](TSample&) {}, "Link", "0D"},
      {"OnChange", [](TSample&) {}, "OnChange", "0D"},
      {"Hidden", [](TSample& s) { s.Hidden = 9; }, "", ""},
      // A stored method is not asked: the property is written even when empty.
      {"Note", [](TSample&) {}, "Note", "06 00"},
      {"Part", [](TSample& s) { s.Part->Value = 4; }, "Part.Value", "02 04"},
  };
  for (const Case& c : cases) {
    // A fresh object for every row keeps a value set by one case from showing up in the next.
    TSample sample;
    EndsHere sampleEnds(sample);
    c.set(sample);
    EXPECT_EQ(WriteSample(sample, c.mask), SampleFrame(c.name, c.data)) << c.mask << " " << c.data;
  }
}

TEST(WriterKindsTest, EveryPropertyInOrderUnderTheFullMask) {
  TSample sample;
  EndsHere sampleEnds(sample);
  sample.Lines->Add("x");
  TStringStream structure, data;
  base::WritePersistent(&sample, &structure, data, "*");
  // The names of the structure, in order.
  const std::string& s = structure.DataString();
  std::vector<std::string> names;
  // Skips the class name: its length byte plus that many characters. The loop then reads one
  // length-prefixed name at a time until it meets a zero byte, which starts the end marker and
  // cannot be a name.
  size_t i = 1 + static_cast<unsigned char>(s[0]);
  while (i < s.size() && s[i] != 0) {
    const size_t n = static_cast<unsigned char>(s[i]);
    names.push_back(s.substr(i + 1, n));
    i += 1 + n;
  }
  // What remains after the last name must be exactly the end marker. The names of Part and Lines
  // appear as dotted paths in the one list, so sub-objects bring no markers of their own.
  EXPECT_EQ(s.substr(i), std::string("\0\x01", 2));
  const std::vector<std::string> expected = {"Number",  "Small",  "Tiny",  "Unsigned", "Signed8",    "Word16",
                                             "Flag",    "Letter", "Shade", "Warm",     "Shades",     "Ratio",
                                             "Price",   "Stamp",  "Amount", "Code",    "Title",      "Caption",
                                             "Big",     "Part.Value", "Link", "Lines.Strings", "Value", "OnChange",
                                             "Note"};
  EXPECT_EQ(names, expected);
}

// Colour shows that an integer of 255 is past the one-byte signed range and becomes 03 FF 00. The
// three float fields take the ten-byte extended form: 1.0, 1.5 and -2.0 differ in the mantissa's
// top byte and in the sign and exponent.
TEST(WriterKindsTest, OpaqueKindsAreNotNamedAndOtherFloatsAreExtended) {
  rtl::testing::TSampleKinds kinds;
  kinds.Colour = 255;
  kinds.Wide = 1.0;
  kinds.Whole = 1.5;  // rounded when set, not here: the field holds 1.5
  kinds.Cash = -2.0;
  const TwoStreams w = WriteTwo(&kinds);
  EXPECT_EQ(w.structure, Join({Str("TSampleKinds"), Str("Colour"), Str("Wide"), Str("Whole"), Str("Cash"), "00 01"}));
  EXPECT_EQ(w.data, "03 FF 00 05 00 00 00 00 00 00 00 80 FF 3F 05 00 00 00 00 00 00 00 C0 FF 3F "
                    "05 00 00 00 00 00 00 00 80 00 C0");
}

// Reports TFoo's name and properties, but is not TFoo.
class TUndescribedFoo : public TFoo {};

TEST(WriterKindsTest, ObjectsOfUndescribedSubclassesAreRefused) {
  TUndescribedFoo root;
  // Written directly, the missing description surfaces as EClassNotFound. Inside a collection item
  // the same object is reached through a property, and the failure arrives as a process error with
  // code 323.
  EXPECT_THROW(WriteOne(&root), EClassNotFound);
  TBag bag;
  // The default collection has to be freed before C is replaced, or nothing would own it any more.
  // The item merely refers to root, so the bag's destructor does not touch that stack object.
  Free(bag.C);
  bag.C = new TCollection(TXItem::StaticClass());
  static_cast<TXItem*>(bag.C->Add())->X = &root;
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&bag); }), 323);
}

TEST(WriterKindsTest, StringListDefinesItsLines) {
  TWithList holder;
  holder.C->Add("x");
  holder.C->Add("yz");
  TwoStreams two = WriteTwo(&holder);
  // The 9-character name is C.Strings, the path of a property that the list defines itself. Its
  // data is a list: 01 opens it, each line is a string, and 00 closes it. An empty list keeps both
  // markers, giving 01 00.
  EXPECT_EQ(two.structure, Join({Str("TWithList"), "09 43 2E 53 74 72 69 6E 67 73", "00 01"}));
  EXPECT_EQ(two.data, "01 06 01 78 06 02 79 7A 00");
  holder.C->Clear();
  two = WriteTwo(&holder);
  EXPECT_EQ(two.data, "01 00");
}

TEST(WriterKindsTest, DefinedAndBinaryProperties) {
  TDefined defined;
  const TwoStreams two = WriteTwo(&defined);
  EXPECT_EQ(two.structure, Join({Str("TDefined"), Str("A"), Str("Extra"), Str("Blob"), "00 01"}));
  // Read in order: 02 03 is A, 02 05 is what the write function of Extra wrote, and 0A 03 00 00 00
  // opens the three bytes of Blob.
  EXPECT_EQ(two.data, "02 03 02 05 0A 03 00 00 00 01 02 03");
  // The mask selects defined properties by name too.
  EXPECT_EQ(WriteTwo(&defined, "Blob").data, "0A 03 00 00 00 01 02 03");
}

TEST(WriterKindsTest, SelectionRules) {
  // Read-only plain values are not written; getters that fail stop the write.
  TOddities odd;
  EXPECT_EQ(WriteTwo(&odd).structure, Join({Str("TOddities"), Str("Plain"), Str("Maybe"), "00 01"}));
  // With the getter now throwing, the write as a whole fails with code 323. The message names the
  // class and property, which the original error text does not.
  odd.Fail = true;
  std::string message;
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&odd); }, &message), 323);
  EXPECT_NE(message.find("Property TOddities.Maybe writing"), std::string::npos) << message;

  // The first selection made for a class holds for the whole write.
  TTwoPoints two;
  two.P1->X = 1;
  two.P2->X = 2;
  two.P2->Y = 3;
  // The writer meets TPoint first at P1, where the mask allows X alone. That choice is kept for
  // the class, so P2 also writes just X although the mask names P2 without limits: the data is 1
  // and 2, and the Y value 3 is dropped.
  const TwoStreams w = WriteTwo(&two, "P1.X,P2");
  EXPECT_EQ(w.structure, Join({Str("TTwoPoints"), Str("P1.X"), Str("P2.X"), "00 01"}));
  EXPECT_EQ(w.data, "02 01 02 02");
  // Exclusion lists and class-qualified names.
  EXPECT_EQ(WriteTwo(&two, "!P1").structure, Join({Str("TTwoPoints"), Str("P2.X"), Str("P2.Y"), "00 01"}));
  TFoo foo;
  EXPECT_EQ(WriteTwo(&foo, "TFoo:S").structure, Join({Str("TFoo"), Str("S"), "00 01"}));
  // A malformed path is reported when the writer needs it.
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&two, "P1."); }), 323);
}

TEST(WriterKindsTest, DatesBeyondTheMillisecondRangeFail) {
  // Not-a-number, infinity and a finite day count far too large cover three ways for the
  // conversion to milliseconds to fail. None may end up in the stream as some other date.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e12}) {
    TSample sample;
    EndsHere sampleEnds(sample);
    sample.Stamp = bad;
    EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&sample, "Stamp"); }), 323) << bad;
  }
}

TEST(WriterKindsTest, MethodsNeedAComponentBeingWritten) {
  TSample sample;
  EndsHere sampleEnds(sample);
  // The event is assigned with an address the sample class supplies, so the failure does not come
  // from an empty method. A method is written by name, and no component is being written here to
  // look the name up in.
  sample.OnChange = TMethod{TSample::ChangedCode(), &sample};
  std::string message;
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&sample, "OnChange"); }, &message), 323);
  EXPECT_NE(message.find("Property TSample.OnChange writing"), std::string::npos) << message;
}

// ---- Components ----------------------------------------------------------------

TEST(WriterComponentTest, RootReferencesAndChildren) {
  TBox root;
  EndsHere rootEnds(root);
  root.SetName("Root");
  auto* kid = new TBox(&root);
  kid->SetName("Kid");
  kid->Size = 1;
  root.Kids.push_back(kid);
  root.Size = 2;
  root.Peer = kid;
  root.OnClick = TMethod{ClickedCode(), &root};
  kid->Peer = &root;

  const TwoStreams w = WriteTwo(&root);
  // The root's list, then the child's, all at level 1; Name is not stored.
  const std::string list = Join({Str("Tag"), Str("Size"), Str("Peer"), Str("OnClick"), "00 01"});
  EXPECT_EQ(w.structure, Join({Str("TBox"), list, list}));
  // The data starts with the signature TPF0, then the class and name of the root. Its values are
  // Tag 0, Size 2, Peer as 07 with the name Kid, and the event as 07 with Clicked. The child
  // follows with its own class and name; its Peer is the root, which is written as Owner and not
  // as Root, and its empty event is 0D. The two final zeros close the child's and the root's lists
  // of children.
  EXPECT_EQ(w.data, Join({"54 50 46 30", Str("TBox"), Str("Root"), "02 00 02 02 07", Str("Kid"), "07", Str("Clicked"),
                          Str("TBox"), Str("Kid"), "02 00 02 01 07", Str("Owner"), "0D 00 00"}));
  // The writing state is set on the component for the duration of the write and must be gone
  // afterwards.
  EXPECT_FALSE(root.HasState(csWriting));

  // A referenced component without a name writes nothing; one named nil is vaNil.
  TBox nameless;
  EndsHere namelessEnds(nameless);
  root.Peer = &nameless;
  // Clearing the vector removes the child from the output without destroying it, so kid can serve
  // as the referenced component below.
  root.Kids.clear();
  EXPECT_EQ(WriteTwo(&root, "Size,Peer").data, Join({"54 50 46 30", Str("TBox"), Str("Root"), "02 02 00"}));
  kid->SetName("nil");
  root.Peer = kid;
  // A component called nil cannot be told from an empty reference in the stream: 0D is written in
  // place of 07 and the name.
  EXPECT_EQ(WriteTwo(&root, "Size,Peer").data, Join({"54 50 46 30", Str("TBox"), Str("Root"), "02 02 0D 00"}));
}

// The component gets its own name list, closed by 00 01, nested in the holder's list, which then
// has its own 00 01. Paths like Box.Size are therefore not used in the structure, in contrast to
// plain sub-objects.
TEST(WriterComponentTest, InlineComponentUnderAPlainRoot) {
  THolder holder;
  holder.Box = new TBox;
  holder.Box->SetName("B1");
  holder.Box->Size = 3;
  const TwoStreams w = WriteTwo(&holder, "Box.Size,Box.Peer");
  EXPECT_EQ(w.structure, Join({Str("THolder"), Str("Box"), Str("Size"), Str("Peer"), "00 01", "00 01"}));
  // The signature appears although the root is a plain object, and F4 stands before the class
  // name, a byte the root component of the previous test does not have. After Size and the nil
  // Peer, the last zero closes an empty list of children.
  EXPECT_EQ(w.data, Join({"54 50 46 30 F4", Str("TBox"), Str("B1"), "02 03 0D 00"}));
  // The inline state stays on the component after the write, while the writing state is removed.
  EXPECT_TRUE(holder.Box->HasState(csInline));
  EXPECT_FALSE(holder.Box->HasState(csWriting));
}

// ---- Collections ----------------------------------------------------------------

TEST(WriterCollectionTest, PlainCollections) {
  TBag bag;
  TwoStreams w = WriteTwo(&bag);
  // A collection writes two name lists, both closed at its own level 2: first its own properties,
  // none here, then those of its items. With no items the second list is empty too, which gives 00
  // 02 twice in a row.
  EXPECT_EQ(w.structure, Join({Str("TBag"), "01 43 00 02 00 02", "00 01"}));
  EXPECT_EQ(w.data, "0E 00");
  bag.AddP(5);
  bag.AddP(6);
  w = WriteTwo(&bag);
  EXPECT_EQ(w.structure, Join({Str("TBag"), "01 43 00 02 01 50 00 02", "00 01"}));
  // 0E opens the collection, 01 opens each item, 02 05 and 02 06 are the values, and 00 ends the
  // items. The structure holds the name P once, however many items there are.
  EXPECT_EQ(w.data, "0E 01 02 05 01 02 06 00");
  // Items with no property selected, and an item mask that admits nothing.
  EXPECT_EQ(WriteTwo(&bag, "C.{Q}").data, "0E 01 01 00");
  w = WriteTwo(&bag, "C.{}");
  EXPECT_EQ(w.structure, Join({Str("TBag"), "01 43 00 02 00 02", "00 01"}));
  EXPECT_EQ(w.data, "0E 00");
}

// Item names are recorded by the first item that has them. When the first inner collection is
// empty, P is not known yet and has to be inserted later in the middle of the structure, between
// the two level 3 markers and before N. The final structure must be the same whichever inner
// collection was filled first.
TEST(WriterCollectionTest, NestedCollectionsEmptyThenFilledAndTheReverse) {
  const std::string filledStructure =
      Join({Str("TNest"), Str("Outer"), "00 02", Str("Inner"), "00 03", Str("P"), "00 03", Str("N"), "00 02", "00 01"});
  {
    TNest nest;
    nest.Add(1, {});
    nest.Add(2, {7, 8});
    const TwoStreams w = WriteTwo(&nest);
    EXPECT_EQ(w.structure, filledStructure);
    // The first item is 01, then 0E 00 for its empty inner collection, then N as 02 01. The second
    // is 01, then 0E 01 02 07 01 02 08 00 for the inner values 7 and 8, then 02 02; the final 00
    // ends the outer items.
    EXPECT_EQ(w.data, "0E 01 0E 00 02 01 01 0E 01 02 07 01 02 08 00 02 02 00");
  }
  {
    TNest nest;
    nest.Add(1, {7});
    nest.Add(2, {});
    const TwoStreams w = WriteTwo(&nest);
    EXPECT_EQ(w.structure, filledStructure);
    EXPECT_EQ(w.data, "0E 01 0E 01 02 07 00 02 01 01 0E 00 02 02 00");
  }
  {
    TNest nest;
    nest.Add(1, {});
    nest.Add(2, {});
    const TwoStreams w = WriteTwo(&nest);
    EXPECT_EQ(w.structure,
              Join({Str("TNest"), Str("Outer"), "00 02", Str("Inner"), "00 03", "00 03", Str("N"), "00 02", "00 01"}));
  }
  {
    // Empty, filled, empty, filled: the names are inserted once.
    TNest nest;
    // The fourth item is filled again after the names were inserted by the second, so a second
    // insertion would show up as a doubled P.
    nest.Add(1, {});
    nest.Add(2, {3});
    nest.Add(4, {});
    nest.Add(5, {6, 7});
    EXPECT_EQ(WriteTwo(&nest).structure, filledStructure);
  }
}

TEST(WriterCollectionTest, ItemsThatDisagreeOnTheirNamesFail) {
  // X nil in the first item, an object in the second: X and X.A differ.
  TFoo foo;
  TBag bag;
  Free(bag.C);
  bag.C = new TCollection(TXItem::StaticClass());
  bag.C->Add();
  static_cast<TXItem*>(bag.C->Add())->X = &foo;
  // Names are stored once for all items, so the values of an item that lists other names could not
  // be matched to them. The writer refuses the collection instead.
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&bag); }), 323);
  // Names of equal length are compared by their bytes too.
  TBag bag2;
  Free(bag2.C);
  bag2.C = new TCollection(TXItem::StaticClass());
  TFoo other;
  static_cast<TXItem*>(bag2.C->Add())->X = &other;
  static_cast<TXItem*>(bag2.C->Add())->X = &foo;
  EXPECT_EQ(WriteTwo(&bag2).structure, Join({Str("TBag"), Str("C"), "00 02", Str("X.A"), Str("X.S"), "00 02", "00 01"}));

  // X.A, X.S against X.X, X.Y: the lengths agree, the names do not. Checked
  // in a memory stream and in any other stream alike.
  TPoint point;
  TBag mixed;
  Free(mixed.C);
  mixed.C = new TCollection(TAnyItem::StaticClass());
  static_cast<TAnyItem*>(mixed.C->Add())->X = &foo;
  static_cast<TAnyItem*>(mixed.C->Add())->X = &point;
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&mixed); }), 323);
  EXPECT_EQ(ErrorCodeOf([&] {
              base::tHeapMemStream structure, data;
              base::WritePersistent(&mixed, &structure, data, "*");
            }),
            323);
  EXPECT_EQ(ErrorCodeOf([&] {
              base::tHeapMemStream one;
              base::WritePersistent(&mixed, nullptr, one, "*");
            }),
            323);
  // The same classes in every item pass in memory too.
  static_cast<TAnyItem*>(mixed.C->Items(1))->X = &other;
  base::tHeapMemStream structure, data;
  base::WritePersistent(&mixed, &structure, data, "*");
  // The terms in order are the class name (1 + 4), C (2), the marker closing the collection's own
  // list (2), X.A and X.S (4 each), the marker closing the item names (2) and the root's marker
  // (2), 21 bytes in all.
  EXPECT_EQ(structure.Size(), 1 + 4 + 2 + 2 + 4 + 4 + 2 + 2);
}

TEST(WriterCollectionTest, KeyedCollectionAsRootAndAsProperty) {
  TKeyed keyed;
  EndsHere keyedEnds(keyed);
  keyed.Tag = 1;
  keyed.AddItem(9, 3);
  keyed.AddItem(7, 2);
  TwoStreams w = WriteTwo(&keyed);
  EXPECT_EQ(w.structure, Join({Str("TKeyed"), Str("Tag"), "00 01", Str("Qty"), "00 01"}));
  // 0E opens the collection and 02 01 is its own Tag. Then come the items in key order, although 9
  // was added first: 02 07 is a key, 01 follows it, 02 02 is its Qty, then the same for key 9 with
  // Qty 3. The last 00 ends the items.
  EXPECT_EQ(w.data, "0E 02 01 02 07 01 02 02 02 09 01 02 03 00");
  // The counter must be back at zero after a write, and the test for mixed item classes asks the
  // same after a failed one.
  EXPECT_EQ(keyed.InWritingCount, 0);

  TOrder order;
  order.Total = 4;
  order.Lines->AddItem(5, 1);
  w = WriteTwo(&order);
  EXPECT_EQ(w.structure, Join({Str("TOrder"), Str("Lines"), Str("Tag"), "00 02", Str("Qty"), "00 02", Str("Total"),
                               "00 01"}));
  // The 00 after the item closes the collection, and 02 04 is then Total, read at the order's own
  // level.
  EXPECT_EQ(w.data, "0E 02 00 02 05 01 02 01 00 02 04");

  // An empty keyed collection, and one whose items the filter refuses.
  TKeyed empty;
  EndsHere emptyEnds(empty);
  EXPECT_EQ(WriteTwo(&empty).data, "0E 02 00 00");
  TKeyed picky;
  EndsHere pickyEnds(picky);
  picky.AddItem<TPickyKeyItem>(1, -1);
  picky.AddItem<TPickyKeyItem>(2, -2);
  w = WriteTwo(&picky);
  // Refused items contribute no names either, so the item list in the structure is as empty as for
  // a collection without items.
  EXPECT_EQ(w.structure, Join({Str("TKeyed"), Str("Tag"), "00 01", "00 01"}));
  EXPECT_EQ(w.data, "0E 02 00 00");
}

TEST(WriterCollectionTest, KeyedItemsOfTwoClassesFail) {
  TKeyed keyed;
  EndsHere keyedEnds(keyed);
  keyed.AddItem(1, 1);
  keyed.AddItem<TOtherKeyItem>(2, 2);
  std::string message;
  // The inner error about item types is wrapped: the code is 324 for the collection as a whole,
  // and the message has both the collection's class and the original reason.
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&keyed); }, &message), 324);
  EXPECT_NE(message.find("Sort collection TKeyed writing error:"), std::string::npos) << message;
  EXPECT_NE(message.find("tSortCollection items must be of the same type."), std::string::npos) << message;
  EXPECT_EQ(keyed.InWritingCount, 0);
}

// A single keyed item as root is written as if it were a collection holding just itself. There are
// no properties of a collection, so the structure has an immediate 00 01 before the item's names.
TEST(WriterCollectionTest, PseudoCollection) {
  TKeyItem item;
  item.CreateWithID(300);
  item.Qty = 1;
  TwoStreams w = WriteTwo(&item);
  EXPECT_EQ(w.structure, Join({Str("TKeyItem"), "00 01", Str("Qty"), "00 01"}));
  // The key 300 is 012C in hex and takes the two-byte form 03 2C 01; 01 and the Qty 02 01 follow,
  // and 00 ends the item list.
  EXPECT_EQ(w.data, "0E 03 2C 01 01 02 01 00");
  // Refused by the item itself, or under the empty mask: no item.
  TPickyKeyItem refused;
  refused.Qty = -1;
  w = WriteTwo(&refused);
  // Unlike a keyed collection with refused items, this structure has one end marker and not two.
  EXPECT_EQ(w.structure, Join({Str("TPickyKeyItem"), "00 01"}));
  EXPECT_EQ(w.data, "0E 00");
  EXPECT_EQ(WriteTwo(&item, "").data, "0E 00");
}

}  // namespace

// ---- Round trips through the reader ---------------------------------------------

namespace {

// Registers the sample classes around each test, because the reader finds a class by the name in
// the stream when it has to make an object. TearDown takes them out again, so the global registry
// does not carry them into other tests.
class RoundTripTest : public ::testing::Test {
protected:
  void SetUp() override {
    for (const ClassInfo* c : Classes()) RegisterClass(*c);
  }
  void TearDown() override {
    for (const ClassInfo* c : Classes()) UnRegisterClass(*c);
  }
  static std::vector<const ClassInfo*> Classes() {
    return {&TFoo::StaticClass(),    &TBag::StaticClass(),     &TPItem::StaticClass(),   &TNest::StaticClass(),
            &TOuterItem::StaticClass(), &TKeyed::StaticClass(), &TKeyItem::StaticClass(), &TOrder::StaticClass(),
            &TSample::StaticClass(), &TTwoPoints::StaticClass(), &TWithList::StaticClass()};
  }

  // Writes `from` in the form asked and reads it into `into`.
  static void Trip(TPersistent* from, TPersistent* into, bool oneStream, const std::string& mask = "*") {
    if (oneStream) {
      TStringStream s;
      base::WritePersistent(from, nullptr, s, mask);
      // Writing leaves the position at the end, so the stream is rewound before reading. The
      // position after the read must equal the size: a reader that stopped early could still have
      // filled in every value a test compares.
      s.SetPosition(0);
      EXPECT_EQ(base::ReadPersistent(into, nullptr, s), into);
      EXPECT_EQ(s.Position(), s.Size());
    } else {
      TStringStream structure, data;
      base::WritePersistent(from, &structure, data, mask);
      structure.SetPosition(0);
      data.SetPosition(0);
      EXPECT_EQ(base::ReadPersistent(into, &structure, data), into);
      EXPECT_EQ(data.Position(), data.Size());
    }
  }
};

TEST_F(RoundTripTest, GoldenFramesReadBack) {
  std::string frame;
  // The bytes are the golden frame that the writer test expects, typed in separately, so this test
  // can fail for the reader alone. Building the string byte by byte keeps the embedded zeros,
  // which a plain C string literal would cut short.
  for (int b : std::initializer_list<int>{0x0B, 0, 0, 0, 4, 'T', 'F', 'o', 'o', 1, 'A', 1, 'S', 0, 1, 2, 5, 6, 2, 'a', 'b'}) {
    frame.push_back(static_cast<char>(b));
  }
  // No target object is passed, so the reader has to make one from the class name and the caller
  // owns it. The cast below then checks the class it chose.
  Owned<TPersistent> made(base::ReadPersistent(nullptr, frame));
  auto* foo = dynamic_cast<TFoo*>(made.get());
  ASSERT_NE(foo, nullptr);
  EXPECT_EQ(foo->A, 5);
  EXPECT_EQ(foo->S, "ab");
  EXPECT_EQ(base::ReadPersistent(nullptr, std::string(4, '\0')), nullptr);
}

TEST_F(RoundTripTest, EveryKindInBothForms) {
  for (bool oneStream : {true, false}) {
    TSample from;
    EndsHere fromEnds(from);
    // The values are picked to reach different encodings. -70000 needs 32 bits and -300 needs 16;
    // 250 is above the signed byte range; 4000000000 is above the signed 32-bit range; the
    // 256-character title needs the long string form; -(1LL << 40) needs 64 bits.
    from.FNumber = -70000;
    from.Small = -300;
    from.Tiny = 250;
    from.Unsigned = 4000000000u;
    from.Signed8 = -5;
    from.Word16 = 65000;
    from.Flag = true;
    from.Letter = 'z';
    from.Shade = rtl::testing::TShade::shBlue;
    from.Warm = rtl::testing::TShade::shGreen;
    from.Shades = 6;
    from.Ratio = 0.25f;
    from.Price = 0.1;
    // Half a day is exactly 43200000 milliseconds, so this date survives the conversion to whole
    // milliseconds and can be compared for equality.
    from.Stamp = EncodeDate(2024, 2, 29) + 0.5;
    from.Amount = 12.5;
    from.Code = "short";
    from.Title = std::string(256, 't');
    from.Caption = u"\u0416\u0417";
    from.Big = -(1LL << 40);
    from.Part->Value = 11;
    from.Lines->Add("one");
    from.Lines->Add("two");
    from.Value = Variant::Integer(-1);
    from.Note = "n";
    TSample into;
    EndsHere intoEnds(into);
    Trip(&from, &into, oneStream);
    EXPECT_EQ(into.FNumber, from.FNumber);
    EXPECT_EQ(into.Small, from.Small);
    EXPECT_EQ(into.Tiny, from.Tiny);
    EXPECT_EQ(into.Unsigned, from.Unsigned);
    EXPECT_EQ(into.Signed8, from.Signed8);
    EXPECT_EQ(into.Word16, from.Word16);
    EXPECT_EQ(into.Flag, from.Flag);
    EXPECT_EQ(into.Letter, from.Letter);
    EXPECT_EQ(into.Shade, from.Shade);
    EXPECT_EQ(into.Warm, from.Warm);
    EXPECT_EQ(into.Shades, from.Shades);
    EXPECT_EQ(into.Ratio, from.Ratio);
    EXPECT_EQ(into.Price, from.Price);
    EXPECT_EQ(into.Stamp, from.Stamp);
    EXPECT_EQ(into.Amount, from.Amount);
    EXPECT_EQ(into.Code, from.Code);
    EXPECT_EQ(into.Title, from.Title);
    EXPECT_EQ(into.Caption, from.Caption);
    EXPECT_EQ(into.Big, from.Big);
    EXPECT_EQ(into.Part->Value, 11);
    EXPECT_EQ(into.Lines->Text(), from.Lines->Text());
    EXPECT_EQ(into.Value.RawInt(), -1);  // a small negative variant keeps its sign
    EXPECT_EQ(into.Note, "n");
  }
}

TEST_F(RoundTripTest, NestedCollectionsEmptyThenFilledAndTheReverse) {
  // The outer braces are shapes, the middle ones outer items and the inner ones the P values. They
  // cover empty before filled, filled before empty, all empty, alternating, and no outer items at
  // all.
  const std::vector<std::vector<std::vector<int32_t>>> shapes = {
      {{}, {7, 8}}, {{7}, {}}, {{}, {}}, {{}, {3}, {}, {6, 7}}, {}};
  for (bool oneStream : {true, false}) {
    for (const auto& shape : shapes) {
      TNest from;
      for (size_t i = 0; i < shape.size(); ++i) from.Add(static_cast<int32_t>(i) + 1, shape[i]);
      TNest into;
      // The target starts with contents that are in none of the shapes. If the reader appended
      // instead of replacing, the count below would be one too high.
      into.Add(99, {1, 2, 3});  // replaced by what was read
      Trip(&from, &into, oneStream);
      ASSERT_EQ(into.Outer->Count(), static_cast<int32_t>(shape.size()));
      for (size_t i = 0; i < shape.size(); ++i) {
        auto* item = static_cast<TOuterItem*>(into.Outer->Items(static_cast<int32_t>(i)));
        EXPECT_EQ(item->N, static_cast<int32_t>(i) + 1);
        std::vector<int32_t> inner;
        for (int32_t j = 0; j < item->Inner->Count(); ++j) inner.push_back(static_cast<TPItem*>(item->Inner->Items(j))->P);
        EXPECT_EQ(inner, shape[i]);
      }
    }
  }
}

TEST_F(RoundTripTest, KeyedAndPseudoCollections) {
  TOrder from;
  from.Total = 3;
  from.Lines->Tag = 8;
  from.Lines->AddItem(5, 50);
  from.Lines->AddItem(2, 20);
  TOrder into;
  Trip(&from, &into, true);
  EXPECT_EQ(into.Total, 3);
  EXPECT_EQ(into.Lines->Tag, 8);
  ASSERT_EQ(into.Lines->Count(), 2);
  // Key 5 was inserted first but comes second after reading, so index 0 is key 2 and index 1
  // carries the quantity 50.
  EXPECT_EQ(into.Lines->At(0)->GetIdent(), 2);
  EXPECT_EQ(static_cast<TKeyItem*>(into.Lines->At(1))->Qty, 50);

  TKeyItem item;
  item.CreateWithID(300);
  item.Qty = 4;
  TKeyItem back;
  Trip(&item, &back, false);
  EXPECT_EQ(back.Qty, 4);
}

TEST_F(RoundTripTest, MasksSelectWhatTravels) {
  TTwoPoints from;
  from.P1->X = 1;
  from.P1->Y = 2;
  from.P2->X = 3;
  from.P2->Y = 4;
  // The four numbers are what the target must hold afterwards. It starts with zeros, so a 0 marks
  // a coordinate that did not travel. With P1.Y,P2 the result is 0, 2, 0, 4, since Y is the choice
  // kept for both points.
  struct Case {
    const char* mask;
    int32_t x1, y1, x2, y2;
  } cases[] = {
      {"*", 1, 2, 3, 4},
      {"P1", 1, 2, 0, 0},
      {"P1.Y,P2", 0, 2, 0, 4},  // P2 takes the selection made for P1's class
      {"!P2.X", 1, 2, 0, 0},    // an exclusion through a path excludes P2
      {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TTwoPoints into;
    Trip(&from, &into, true, c.mask);
    EXPECT_EQ((std::vector<int32_t>{into.P1->X, into.P1->Y, into.P2->X, into.P2->Y}),
              (std::vector<int32_t>{c.x1, c.y1, c.x2, c.y2}))
        << c.mask;
  }
}

TEST_F(RoundTripTest, FramesFollowEachOtherInOneStream) {
  // An object that wrote no data byte still frames its structure, so the
  // frame behind it reads correctly.
  TFoo empty, full;
  full.A = 9;
  TStringStream s;
  base::WritePersistent(&empty, nullptr, s, "");
  base::WritePersistent(&full, nullptr, s, "*");
  base::WritePersistent(nullptr, nullptr, s, "*");
  s.WriteString("tail");
  s.SetPosition(0);
  TFoo first, second;
  // Set to a value that neither frame holds. The first frame has no properties in it, so reading
  // it must leave the 1 in place.
  first.A = 1;
  EXPECT_EQ(base::ReadPersistent(&first, nullptr, s), &first);
  EXPECT_EQ(first.A, 1);
  EXPECT_EQ(base::ReadPersistent(&second, nullptr, s), &second);
  EXPECT_EQ(second.A, 9);
  EXPECT_EQ(base::ReadPersistent(&second, nullptr, s), nullptr);
  // Finding the text intact shows that the nil frame before it took exactly its four bytes.
  EXPECT_EQ(s.ReadString(4), "tail");
}

}  // namespace

// ---- Reports and traces -----------------------------------------------------------

namespace {

// Keeps the code and the filled-in text of every record handed over.
class TextRecordingFaultLog : public testing_errors::RecordingFaultLog {
public:
  std::vector<std::pair<int32_t, std::string>> Texts;
  void ProcessFormatErrorRec(tNewErrorInfo& rec, bool& needRaise, rtl::ArrayOfConst params) override {
    // The text is stored before the base class is called, so it is kept even if that call ends in
    // an exception. Formatting happens here because the parameters are at hand only during the
    // call.
    Texts.emplace_back(rec.Code, rtl::Format(Format(rec), params));
    RecordingFaultLog::ProcessFormatErrorRec(rec, needRaise, params);
  }
  std::vector<std::string> TextsOf(int32_t code) const {
    std::vector<std::string> out;
    for (const auto& [c, t] : Texts) {
      if (c == code) out.push_back(t);
    }
    return out;
  }
};

class WriterReportTest : public ::testing::Test {
protected:
  // The previous log is kept and put back in TearDown. Fake is a member of the fixture, so leaving
  // it installed would leave a pointer to a destroyed object.
  void SetUp() override { FPrevious = base::SetFaultLog(&Fake); }
  void TearDown() override { base::SetFaultLog(FPrevious); }
  TextRecordingFaultLog Fake;

private:
  base::IFaultLog* FPrevious = nullptr;
};

TEST_F(WriterReportTest, TracesWhileCode18IsWanted) {
  TFoo foo;
  foo.A = 5;
  foo.S = "ab";
  WriteOne(&foo);
  // Positions in the property lines count data bytes: A ends at 2 and S at 6. The start position 4
  // leaves room for the length field, and the final size 15 is those 4 bytes plus the 11 of the
  // structure.
  EXPECT_EQ(Fake.TextsOf(18), (std::vector<std::string>{
                                  "Struc stream created. Start writing, position=4",
                                  "Write object of class TFoo position=0",
                                  "Writed property A position=2",
                                  "Writed property S position=6",
                                  "Writing finished",
                                  "Writing finished, StrucSize=15, Data position=6",
                              }));
  TKeyed keyed;
  EndsHere keyedEnds(keyed);
  keyed.AddItem(1, 1);
  // The recorder collects over the whole test, so it is emptied before each write whose first
  // trace is checked.
  Fake.Texts.clear();
  WriteTwo(&keyed);
  const std::vector<std::string> traces = Fake.TextsOf(18);
  ASSERT_FALSE(traces.empty());
  EXPECT_EQ(traces[0], "Write tSortCollection " + keyed.GetUserName() + " size=1 position=0");
  TKeyItem item;
  Fake.Texts.clear();
  WriteTwo(&item);
  ASSERT_FALSE(Fake.TextsOf(18).empty());
  EXPECT_EQ(Fake.TextsOf(18)[0], "Write PseudoCollection of class TKeyItem position=0");

  Fake.Texts.clear();
  base::InitModule_comprw();  // switches the traces off
  WriteOne(&foo);
  EXPECT_TRUE(Fake.TextsOf(18).empty());
}

TEST_F(WriterReportTest, BadEnumValuesAreReportedAndWritten) {
  TSample sample;
  EndsHere sampleEnds(sample);
  sample.Shade = static_cast<rtl::testing::TShade>(7);
  // The value 7 lies outside the enum, yet the bytes are the same as for a valid one: the report
  // with code 322 does not stop the write.
  EXPECT_EQ(WriteSample(sample, "Shade"), SampleFrame("Shade", "02 07"));
  EXPECT_EQ(Fake.TextsOf(322), std::vector<std::string>{"Bad enum TShade value 7, property TSample.Shade writing"});
}

TEST_F(WriterReportTest, KeyedItemOfAnotherClassReports339Then324) {
  TKeyed keyed;
  EndsHere keyedEnds(keyed);
  keyed.AddItem(1, 1);
  keyed.AddItem<TOtherKeyItem>(2, 2);
  EXPECT_EQ(ErrorCodeOf([&] { WriteTwo(&keyed); }), 324);
  // One failure gives two records: first 339 for the item of the wrong class, then 324 for the
  // collection, whose text contains the first.
  EXPECT_EQ(Fake.TextsOf(339), std::vector<std::string>{"tSortCollection items must be of the same type."});
  ASSERT_EQ(Fake.TextsOf(324).size(), 1u);
  // rfind with position 0 can match at the start alone, so this checks that the text begins with
  // the prefix.
  EXPECT_EQ(Fake.TextsOf(324)[0].rfind("Sort collection TKeyed writing error: ", 0), 0u) << Fake.TextsOf(324)[0];
  EXPECT_NE(Fake.TextsOf(324)[0].find("tSortCollection items must be of the same type."), std::string::npos);
}

}  // namespace
