// Keyed items and collections copied and compared through their published
// properties: the kind table, the collection cases and cyclic graphs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SampleClasses.h"
#include "SampleKinds.h"
#include "base/sortcoll.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/StringList.h"
#include "rtl/Variant.h"

namespace base {
namespace {

using rtl::testing::TShade;

// The sub-object of a class-kind property: it copies itself by its properties.
class TKindPart : public TIntegerID {
  RTL_DESCRIBED_CLASS(TKindPart)
public:
  // The only property TKindPart publishes. Parts of different identity therefore compare equal as
  // long as Value agrees, and the tests change it to make one part differ from another.
  int32_t Value = 0;
};
const rtl::ClassInfo& TKindPart::StaticClass() {
  // A function-local static is built once, on the first call. Tests compare class descriptions by
  // address, so each call has to return the same object.
  static const rtl::ClassInfo info = rtl::ClassBuilder<TKindPart, TIntegerID>("TKindPart")
                                         .Property("Value", &TKindPart::Value, &TKindPart::Value)
                                         .Build();
  return info;
}

// Supplies a non-null interface pointer for the Intf row. That row compares addresses only and
// does not call Answer.
struct TAnswer : rtl::testing::ISampleIntf {
  explicit TAnswer(int32_t v) : V(v) {}
  int32_t Answer() const override { return V; }
  int32_t V;
};

// One published property of every kind, in the platform's numbering, and the
// specifiers that decide what is copied.
class TKindItem : public TIntegerID {
  RTL_DESCRIBED_CLASS(TKindItem)
public:
  TKindItem() : Part(new TKindPart) {}
  // Part is created in the constructor and released here, ahead of the inherited step. Clearing
  // the pointer leaves nothing dangling for the rest of the destruction.
  void BeforeDestruction() override {
    rtl::Free(Part);
    Part = nullptr;
    TIntegerID::BeforeDestruction();
  }
  // Passed as the only accessor of "Fixed", which gives that property no way to write and makes it
  // read-only.
  int32_t GetFixed() const { return Fixed; }

  int32_t Count = 0;
  char Letter = 0;
  TShade Shade = TShade::shRed;
  double Price = 0;
  std::string Code;
  uint32_t Shades = 0;
  TKindPart* Part;  // owned, read-only
  rtl::TMethod OnChange;
  char16_t WideLetter = 0;
  std::string Title;
  std::u16string Caption;
  rtl::Variant Value;
  rtl::testing::TTriple Triple{};
  rtl::testing::TSpan Span;
  rtl::testing::ISampleIntf* Intf = nullptr;
  int64_t Big = 0;
  int32_t Fixed = 0;   // read-only
  int32_t Hidden = 0;  // stored false
  // Not owned: BeforeDestruction leaves it alone, so a test must keep the linked item alive
  // itself.
  TKindItem* Link = nullptr;
};
const rtl::ClassInfo& TKindItem::StaticClass() {
  using T = TKindItem;
  // Naming a member twice gives a property both a reader and a writer; one accessor, as for Part
  // and Fixed, makes it read-only. The explicit type is needed where the C++ type does not tell
  // the kind: Shades is a plain uint32_t here and becomes tkSet only through ShadesType.
  // Stored(false) applies to the property just before it, Hidden.
  static const rtl::ClassInfo info =
      rtl::ClassBuilder<T, TIntegerID>("TKindItem")
          .Property("Count", &T::Count, &T::Count)
          .Property("Letter", &T::Letter, &T::Letter)
          .Property("Shade", &T::Shade, &T::Shade, &rtl::testing::ShadeType())
          .Property("Price", &T::Price, &T::Price)
          .Property("Code", &T::Code, &T::Code, &rtl::testing::Code10Type())
          .Property("Shades", &T::Shades, &T::Shades, &rtl::testing::ShadesType())
          .Property("Part", &T::Part)
          .Property("OnChange", &T::OnChange, &T::OnChange)
          .Property("WideLetter", &T::WideLetter, &T::WideLetter)
          .Property("Title", &T::Title, &T::Title)
          .Property("Caption", &T::Caption, &T::Caption)
          .Property("Value", &T::Value, &T::Value)
          .Property("Triple", &T::Triple, &T::Triple, &rtl::testing::TripleType())
          .Property("Span", &T::Span, &T::Span, &rtl::testing::SpanType())
          .Property("Intf", &T::Intf, &T::Intf, &rtl::testing::SampleIntfType())
          .Property("Big", &T::Big, &T::Big)
          .Property("Fixed", &T::GetFixed)
          .Property("Hidden", &T::Hidden, &T::Hidden)
          .Stored(false)
          .Property("Link", &T::Link, &T::Link)
          .Build();
  return info;
}

// Adds one property to its ancestor. With Extra left empty it differs from a TKindItem by class
// alone; with Extra set it shows what a copy between ancestor and descendant leaves untouched.
class TKindItemDerived : public TKindItem {
  RTL_DESCRIBED_CLASS(TKindItemDerived)
public:
  std::string Extra;
};
const rtl::ClassInfo& TKindItemDerived::StaticClass() {
  static const rtl::ClassInfo info =
      rtl::ClassBuilder<TKindItemDerived, TKindItem>("TKindItemDerived")
          .Property("Extra", &TKindItemDerived::Extra, &TKindItemDerived::Extra)
          .Build();
  return info;
}

using Item = rtl::Owned<TKindItem>;
// Items get identity 1 unless told otherwise, so two of them made by default agree in identity as
// well as in their properties.
Item NewItem(int32_t id = 1) {
  Item i = rtl::MakeOwned<TKindItem>();
  i->CreateWithID(id);
  return i;
}

// Only its address matters: it stands in as the code half of the OnChange method value, and
// nothing reads or calls it.
const char kTag = 0;

// Copied and Compared are independent expectations: Price is copied but not compared, Fixed
// compared but not copied. Change must move the field off its initial value, and Same reads the
// fields directly, so the outcome of a copy is judged without the comparison code under test.
struct KindRow {
  const char* Name;
  rtl::TTypeKind Kind;
  bool Copied;
  bool Compared;
  std::function<void(TKindItem&)> Change;
  std::function<bool(const TKindItem&, const TKindItem&)> Same;
};

TEST(CopyAndCompare, EveryKindIsCopiedAndComparedAsItsKindSays) {
  // Static storage lets the capture-free lambda of the Intf row take its address.
  static TAnswer answer(42);
  const KindRow rows[] = {
      {"Count", rtl::tkInteger, true, true, [](TKindItem& i) { i.Count = -5; },
       [](const TKindItem& a, const TKindItem& b) { return a.Count == b.Count; }},
      {"Letter", rtl::tkChar, true, true, [](TKindItem& i) { i.Letter = 'z'; },
       [](const TKindItem& a, const TKindItem& b) { return a.Letter == b.Letter; }},
      {"Shade", rtl::tkEnumeration, true, true, [](TKindItem& i) { i.Shade = TShade::shBlue; },
       [](const TKindItem& a, const TKindItem& b) { return a.Shade == b.Shade; }},
      {"Price", rtl::tkFloat, true, false, [](TKindItem& i) { i.Price = 9.75; },
       [](const TKindItem& a, const TKindItem& b) { return a.Price == b.Price; }},
      {"Code", rtl::tkString, true, true, [](TKindItem& i) { i.Code = "AB"; },
       [](const TKindItem& a, const TKindItem& b) { return a.Code == b.Code; }},
      {"Shades", rtl::tkSet, true, true, [](TKindItem& i) { i.Shades = 0b110; },
       [](const TKindItem& a, const TKindItem& b) { return a.Shades == b.Shades; }},
      {"Part", rtl::tkClass, true, true, [](TKindItem& i) { i.Part->Value = 77; },
       [](const TKindItem& a, const TKindItem& b) { return a.Part->Value == b.Part->Value; }},
      {"OnChange", rtl::tkMethod, true, false, [](TKindItem& i) { i.OnChange = {&kTag, &i}; },
       [](const TKindItem& a, const TKindItem& b) { return a.OnChange == b.OnChange; }},
      {"WideLetter", rtl::tkWChar, true, true, [](TKindItem& i) { i.WideLetter = u'\u0416'; },
       [](const TKindItem& a, const TKindItem& b) { return a.WideLetter == b.WideLetter; }},
      {"Title", rtl::tkLString, true, true, [](TKindItem& i) { i.Title = std::string("a\0b", 3); },
       [](const TKindItem& a, const TKindItem& b) { return a.Title == b.Title; }},
      {"Caption", rtl::tkWString, true, true, [](TKindItem& i) { i.Caption = u"\u0416\u4E2D"; },
       [](const TKindItem& a, const TKindItem& b) { return a.Caption == b.Caption; }},
      {"Value", rtl::tkVariant, true, false, [](TKindItem& i) { i.Value = rtl::Variant(u"v"); },
       [](const TKindItem& a, const TKindItem& b) { return a.Value == b.Value; }},
      {"Triple", rtl::tkArray, false, false, [](TKindItem& i) { i.Triple = {1, 2, 3}; },
       [](const TKindItem& a, const TKindItem& b) { return a.Triple == b.Triple; }},
      {"Span", rtl::tkRecord, false, false, [](TKindItem& i) { i.Span = {4, 8}; },
       [](const TKindItem& a, const TKindItem& b) { return a.Span == b.Span; }},
      {"Intf", rtl::tkInterface, false, false, [](TKindItem& i) { i.Intf = &answer; },
       [](const TKindItem& a, const TKindItem& b) { return a.Intf == b.Intf; }},
      {"Big", rtl::tkInt64, true, true, [](TKindItem& i) { i.Big = INT64_MIN; },
       [](const TKindItem& a, const TKindItem& b) { return a.Big == b.Big; }},
      // A read-only property of a simple kind is compared, not copied.
      {"Fixed", rtl::tkInteger, false, true, [](TKindItem& i) { i.Fixed = 3; },
       [](const TKindItem& a, const TKindItem& b) { return a.Fixed == b.Fixed; }},
      // Not stored: compared, not copied.
      {"Hidden", rtl::tkInteger, false, true, [](TKindItem& i) { i.Hidden = 3; },
       [](const TKindItem& a, const TKindItem& b) { return a.Hidden == b.Hidden; }},
  };
  for (const KindRow& row : rows) {
    SCOPED_TRACE(row.Name);
    Item a = NewItem();
    Item b = NewItem();
    const rtl::PropInfo* prop = a->ClassType().FindProp(row.Name);
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->Kind(), row.Kind);
    // Two fresh items must be equal first; otherwise a difference found after Change could not be
    // put down to this row's property.
    EXPECT_FALSE(IsDiffProps(a.get(), b.get()));
    row.Change(*b);
    // Guards the row itself. If Change had no effect, the copy check below would pass for a kind
    // that is not copied at all.
    ASSERT_FALSE(row.Same(*a, *b));
    EXPECT_EQ(IsDiffProps(a.get(), b.get()), row.Compared);
    EXPECT_EQ(a->isDifferent(b.get()), row.Compared);

    TKindPart* const ownPart = a->Part;
    rtl::TStringList names;
    names.Add(row.Name);
    // The one-name list restricts the copy to this row's property. For Part, b's 77 has to arrive
    // inside a's own sub-object, which is why the pointer was saved beforehand.
    a->AssignWithList(b.get(), &names);
    EXPECT_EQ(row.Same(*a, *b), row.Copied);
    EXPECT_EQ(a->Part, ownPart);  // an object is assigned, never its reference
    // Copying everything gives the same answer for this property.
    Item c = NewItem();
    // Repeats the copy without a name list into a fresh item. In the Hidden row b holds 3 and c
    // stays at 0, so Same is false, matching Copied.
    c->Assign(b.get());
    EXPECT_EQ(row.Same(*c, *b), row.Copied);
  }
}

TEST(CopyAndCompare, ClassesNilsAndCaseDecideDifferences) {
  Item a = NewItem();
  Item b = NewItem();
  rtl::Owned<TKindItemDerived> d = rtl::MakeOwned<TKindItemDerived>();
  EXPECT_TRUE(IsDiffProps(a.get(), d.get()));  // equal properties, other class
  EXPECT_FALSE(IsDiffProps(nullptr, nullptr));
  EXPECT_TRUE(IsDiffProps(a.get(), nullptr));
  EXPECT_TRUE(IsDiffProps(nullptr, b.get()));

  a->Title = "Soup";
  b->Title = "SOUP";
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  // Restores the equal title, so that the link checks below depend on Link alone.
  b->Title = "Soup";
  // Nil on both sides is equal; on one side only it differs; two objects of
  // one class compare by contents.
  Item la = NewItem(7);
  Item lb = NewItem(8);  // the identity is no published property
  a->Link = la.get();
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  b->Link = lb.get();
  EXPECT_FALSE(IsDiffProps(a.get(), b.get()));
  // The difference sits one level down: a and b themselves still agree, and only the contents of
  // la and lb differ.
  lb->Count = 1;
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  rtl::Owned<TKindItemDerived> ld = rtl::MakeOwned<TKindItemDerived>();
  // The derived object still has its initial values, as la does, so the class is the only thing
  // left to tell them apart. Pointing at lb would prove nothing here, because its Count is already
  // 1.
  b->Link = ld.get();
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  // Both links are cleared so that the captions are the only remaining difference.
  a->Link = b->Link = nullptr;

  // Wide texts are compared as themselves, not through the 8-bit code page.
  a->Caption = u"\u4E2D";
  // A code page lacking both characters would typically turn each into the same substitute and
  // make these two texts look equal.
  b->Caption = u"\u6587";
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
}

TEST(CopyAndCompare, WhatAssignCopiesBetweenClasses) {
  // Only the named property.
  Item a = NewItem();
  Item b = NewItem();
  b->Count = 4;
  b->Title = "t";
  rtl::TStringList names;
  names.Add("COUNT");  // the list's own IndexOf: case-insensitive
  a->AssignWithList(b.get(), &names);
  EXPECT_EQ(a->Count, 4);
  // Title also differs in the source, so its staying empty shows that the name list was applied.
  EXPECT_EQ(a->Title, "");

  // Descendant into ancestor: the ancestor's properties; and back.
  rtl::Owned<TKindItemDerived> d = rtl::MakeOwned<TKindItemDerived>();
  d->Count = 9;
  d->Extra = "x";
  a->Assign(d.get());
  EXPECT_EQ(a->Count, 9);
  a->Count = 11;
  d->Assign(a.get());
  EXPECT_EQ(d->Count, 11);
  // The ancestor publishes no Extra, so copying from it has nothing to write there and the
  // descendant keeps its own text.
  EXPECT_EQ(d->Extra, "x");
  EXPECT_EQ(a->GetIdent(), 1);  // the identity is not copied

  // Each source goes through both Assign and AssignWithList, which must refuse it with the same
  // message. A null source is reported under the word "nil".
  struct Refused {
    rtl::TPersistent* Source;
    const char* Message;
  };
  // TKindPart and TKindItem share the ancestor TIntegerID. That is not enough for a copy, since
  // neither class descends from the other.
  rtl::Owned<TKindPart> unrelated = rtl::MakeOwned<TKindPart>();
  rtl::Owned<rtl::testing::TSamplePart> foreign = rtl::MakeOwned<rtl::testing::TSamplePart>();
  const Refused refused[] = {
      {unrelated.get(), "Cannot assign a TKindPart to a TKindItem"},
      {foreign.get(), "Cannot assign a TSamplePart to a TKindItem"},
      {nullptr, "Cannot assign a nil to a TKindItem"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.Message);
    try {
      a->Assign(r.Source);
      ADD_FAILURE() << "no exception";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), r.Message);
    }
    try {
      a->AssignWithList(r.Source, nullptr);
      ADD_FAILURE() << "no exception";
    } catch (const rtl::EConvertError& e) {
      EXPECT_EQ(e.Message(), r.Message);
    }
  }
  // None of the refused calls may have written anything before raising, so the 11 set earlier is
  // still there.
  EXPECT_EQ(a->Count, 11);
}

// Object properties whose Assign refuses, or fails otherwise.
class TPicky : public rtl::TPersistent {
  RTL_DESCRIBED_CLASS(TPicky)
public:
  // EListError is chosen because it is not the conversion error that a property copy swallows; the
  // test needs one that gets through.
  void Assign(rtl::TPersistent*) override { throw rtl::EListError("picky"); }
};
const rtl::ClassInfo& TPicky::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TPicky, rtl::TPersistent>("TPicky").Build();
  return info;
}

class TLabelItem : public rtl::TCollectionItem {
  RTL_DESCRIBED_CLASS(TLabelItem)
public:
  std::string Label;
  void Assign(rtl::TPersistent* source) override {
    // The cast yields null for a null source as well as for another class, so both cases go on to
    // the inherited Assign instead of being ignored silently.
    if (auto* other = dynamic_cast<TLabelItem*>(source)) {
      Label = other->Label;
      return;
    }
    rtl::TCollectionItem::Assign(source);
  }
};
const rtl::ClassInfo& TLabelItem::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TLabelItem, rtl::TCollectionItem>("TLabelItem")
                                         .Property("Label", &TLabelItem::Label, &TLabelItem::Label)
                                         .Build();
  return info;
}

// Holds objects of each class the comparison tells apart, and a link for graphs.
class THolder : public TIntegerID {
  RTL_DESCRIBED_CLASS(THolder)
public:
  THolder()
      : Items(new rtl::TCollection(TLabelItem::StaticClass())),
        Keyed(new TSortCollection),
        Plain(new rtl::testing::TSamplePart),
        Picky(new TPicky) {
    // Makes AddNewItem create TKindPart items, which the tests' casts of Keyed's items rely on.
    Keyed->SetItemClass(&TKindPart::StaticClass());
  }
  // Frees the four objects made in the constructor but not Next. In a ring each holder has its own
  // Owned variable, and following the links here would free holders twice.
  void BeforeDestruction() override {
    rtl::Free(Items);
    rtl::Free(Keyed);
    rtl::Free(Plain);
    rtl::Free(Picky);
    TIntegerID::BeforeDestruction();
  }
  int32_t Count = 0;
  rtl::TCollection* Items;
  TSortCollection* Keyed;
  rtl::testing::TSamplePart* Plain;
  TPicky* Picky;
  THolder* Next = nullptr;
};
const rtl::ClassInfo& THolder::StaticClass() {
  using T = THolder;
  // Picky is held but not published, so copying a THolder by its properties does not run into the
  // Assign that throws. TPickyHolder publishes it for that purpose.
  static const rtl::ClassInfo info = rtl::ClassBuilder<T, TIntegerID>("THolder")
                                         .Property("Count", &T::Count, &T::Count)
                                         .Property("Items", &T::Items)
                                         .Property("Keyed", &T::Keyed)
                                         .Property("Plain", &T::Plain)
                                         .Property("Next", &T::Next, &T::Next)
                                         .Build();
  return info;
}

class TPickyHolder : public TIntegerID {
  RTL_DESCRIBED_CLASS(TPickyHolder)
public:
  TPickyHolder() : Picky(new TPicky) {}
  void BeforeDestruction() override {
    rtl::Free(Picky);
    TIntegerID::BeforeDestruction();
  }
  TPicky* Picky;
};
const rtl::ClassInfo& TPickyHolder::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TPickyHolder, TIntegerID>("TPickyHolder")
                                         .Property("Picky", &TPickyHolder::Picky)
                                         .Build();
  return info;
}

using Holder = rtl::Owned<THolder>;

// The cast is unchecked, so the collection must have been created with TLabelItem as its item
// class.
void AddLabel(rtl::TCollection& c, const char* label) { static_cast<TLabelItem*>(c.Add())->Label = label; }

TEST(CopyAndCompare, ObjectPropertiesCompareByTheirOwnKind) {
  Holder a = rtl::MakeOwned<THolder>();
  Holder b = rtl::MakeOwned<THolder>();
  EXPECT_FALSE(IsDiffProps(a.get(), b.get()));
  // A collection: by its items.
  AddLabel(*a->Items, "x");
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  AddLabel(*b->Items, "y");
  // Both collections now hold one item, so the counts agree and only the labels "x" and "y" can
  // make the difference.
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  static_cast<TLabelItem*>(b->Items->Items(0))->Label = "x";
  EXPECT_FALSE(IsDiffProps(a.get(), b.get()));
  // A keyed collection: by IsDifferent.
  a->Keyed->AddNewItem(3);
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  b->Keyed->AddNewItem(3);
  EXPECT_FALSE(IsDiffProps(a.get(), b.get()));
  // The two items share identity 3 and the counts match, so this difference can be found only by
  // comparing the items' own properties. It is undone afterwards to leave Plain as the sole
  // difference.
  static_cast<TKindPart*>(b->Keyed->At(0))->Value = 1;
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
  static_cast<TKindPart*>(b->Keyed->At(0))->Value = 0;
  // A plain persistent object: by its properties.
  b->Plain->Value = 1;
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));
}

TEST(CopyAndCompare, ObjectPropertiesAreAssignedAndConversionErrorsSwallowed) {
  Holder a = rtl::MakeOwned<THolder>();
  Holder b = rtl::MakeOwned<THolder>();
  b->Count = 2;
  AddLabel(*b->Items, "p");
  AddLabel(*b->Items, "q");
  b->Keyed->AddNewItem(5);
  b->Plain->Value = 6;  // its class cannot copy itself: a conversion error
  // Remembered to show that the copy fills the existing collection and does not replace it.
  rtl::TCollection* const items = a->Items;
  a->Assign(b.get());
  EXPECT_EQ(a->Count, 2);
  EXPECT_EQ(a->Items, items);
  ASSERT_EQ(a->Items->Count(), 2);
  EXPECT_EQ(static_cast<TLabelItem*>(a->Items->Items(1))->Label, "q");
  ASSERT_EQ(a->Keyed->Count(), 1);
  // Here the identity does travel: a keyed collection makes its copies under the source items'
  // identities, while copying one item's properties leaves its identity alone.
  EXPECT_EQ(a->Keyed->At(0)->GetIdent(), 5);
  EXPECT_EQ(a->Plain->Value, 0);
  EXPECT_TRUE(IsDiffProps(a.get(), b.get()));  // only through Plain
  a->Plain->Value = 6;
  // Once Plain is matched by hand the holders are equal, which shows that the swallowed conversion
  // error did not keep the other properties from being copied.
  EXPECT_FALSE(IsDiffProps(a.get(), b.get()));

  // Any other failure of an object's Assign passes.
  rtl::Owned<TPickyHolder> pa = rtl::MakeOwned<TPickyHolder>();
  rtl::Owned<TPickyHolder> pb = rtl::MakeOwned<TPickyHolder>();
  EXPECT_THROW(pa->Assign(pb.get()), rtl::EListError);
}

// Keyed items that count how many live, to see the replaced ones freed.
int gLiveParts = 0;
// Publishes nothing beyond the inherited Value. The counter follows construction and destruction,
// so a test that starts it at zero can read off how many parts are alive.
class TLivePart : public TKindPart {
  RTL_DESCRIBED_CLASS(TLivePart)
public:
  TLivePart() { ++gLiveParts; }
  ~TLivePart() override { --gLiveParts; }
};
const rtl::ClassInfo& TLivePart::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TLivePart, TKindPart>("TLivePart").Build();
  return info;
}

using Coll = rtl::Owned<TSortCollection>;

Coll MakeParts(std::initializer_list<std::pair<int32_t, int32_t>> idValues, rtl::TDuplicates dup) {
  Coll c = rtl::MakeOwned<TSortCollection>();
  c->SetItemClass(&TLivePart::StaticClass());
  for (auto [id, value] : idValues) static_cast<TKindPart*>(c->AddNewItem(id))->Value = value;
  // The mode is set after the items are in, so it does not govern the adding. Repeated identities
  // passed to this helper go in under the mode a new collection starts with.
  c->SetDuplicates(dup);
  return c;
}

// Lists identity and value in collection order. The cast requires items that descend from
// TKindPart.
std::vector<std::pair<int32_t, int32_t>> Contents(const TSortCollection& c) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < c.Count(); ++i) out.emplace_back(c.At(i)->GetIdent(), static_cast<TKindPart*>(c.At(i))->Value);
  return out;
}

TEST(KeyedCopy, AssignReplacesTheItemsByCopiesOfTheSources) {
  gLiveParts = 0;
  {
    Coll src = MakeParts({{1, 10}, {2, 20}, {3, 30}}, rtl::dupError);
    Coll dst = MakeParts({{7, 70}, {8, 80}}, rtl::dupAccept);
    // Gives the target a wrong item class on purpose: the copy has to take the class over from the
    // source.
    dst->SetItemClass(&TKindItem::StaticClass());
    EXPECT_EQ(gLiveParts, 5);
    EXPECT_TRUE(dst->IsDifferent(src.get()));
    dst->Assign(src.get());
    // The count goes from 5, less the 2 old items, plus 3 copies, to 6. A leak of the old items
    // would leave 8.
    EXPECT_EQ(gLiveParts, 6);  // the two held before are freed
    EXPECT_EQ(dst->ItemClass(), &TLivePart::StaticClass());
    EXPECT_EQ(dst->Duplicates(), rtl::dupError);
    EXPECT_EQ(Contents(*dst), (std::vector<std::pair<int32_t, int32_t>>{{1, 10}, {2, 20}, {3, 30}}));
    for (int32_t i = 0; i < dst->Count(); ++i) {
      EXPECT_EQ(&dst->At(i)->ClassType(), &TLivePart::StaticClass());
      // The copies must be separate objects; sharing items would have both collections free the
      // same ones.
      EXPECT_NE(dst->At(i), src->At(i));
    }
    EXPECT_FALSE(dst->IsDifferent(src.get()));
    EXPECT_FALSE(IsDiffProps(dst.get(), src.get()));  // the collections publish nothing

    static_cast<TKindPart*>(dst->At(2))->Value = 31;
    EXPECT_TRUE(dst->IsDifferent(src.get()));
    // Put back to 30, so that the fourth item added to the source next is the only difference.
    static_cast<TKindPart*>(dst->At(2))->Value = 30;
    src->AddNewItem(4);
    EXPECT_TRUE(dst->IsDifferent(src.get()));
    EXPECT_TRUE(dst->IsDifferent(nullptr));

    // From itself nothing changes.
    TIdentItem* const first = dst->At(0);
    dst->Assign(dst.get());
    EXPECT_EQ(dst->Count(), 3);
    // Assigning from itself must not clear the collection first, which would destroy the items
    // about to be copied. The same item pointer shows that nothing was rebuilt.
    EXPECT_EQ(dst->At(0), first);

    // From another kind of object: the conversion error, nothing changed.
    rtl::Owned<TKindPart> part = rtl::MakeOwned<TKindPart>();
    EXPECT_THROW(dst->Assign(part.get()), rtl::EConvertError);
    EXPECT_EQ(dst->Count(), 3);

    // From nil: emptied, without an item class.
    dst->Assign(nullptr);
    EXPECT_EQ(dst->Count(), 0);
    EXPECT_EQ(dst->ItemClass(), nullptr);

    // A source without an item class gives nothing to make: an empty copy.
    src->SetItemClass(nullptr);
    dst->Assign(src.get());
    EXPECT_EQ(dst->Count(), 0);
    EXPECT_TRUE(dst->IsDifferent(src.get()));
  }
  // Both collections ended with the block above. Zero means that each part created along the way,
  // including those replaced or emptied out, was destroyed exactly once.
  EXPECT_EQ(gLiveParts, 0);
}

TEST(KeyedCopy, ItemsOfEqualIdentityKeepTheirOrder) {
  // A new item goes in ahead of those with an equal identity. The three 4s arrive with values 1,
  // 2, 3: first 1, then 2 1, then 3 2 1, as the next check expects. Copying by plain adding in
  // order would reverse them again to 1 2 3, so Assign has to take care to keep the source's
  // order.
  Coll src = MakeParts({{2, 0}, {4, 1}, {4, 2}, {4, 3}, {5, 0}}, rtl::dupAccept);
  ASSERT_EQ(Contents(*src), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {4, 3}, {4, 2}, {4, 1}, {5, 0}}));
  Coll dst = rtl::MakeOwned<TSortCollection>();
  dst->Assign(src.get());
  EXPECT_EQ(Contents(*dst), Contents(*src));
  EXPECT_FALSE(dst->IsDifferent(src.get()));
}

TEST(CollectionCompare, CollectionsDifferByItemClassCountAndItems) {
  auto make = [](std::initializer_list<const char*> labels) {
    rtl::Owned<rtl::TCollection> c = rtl::MakeOwned<rtl::TCollection>(TLabelItem::StaticClass());
    for (const char* l : labels) AddLabel(*c, l);
    return c;
  };
  rtl::Owned<rtl::TCollection> base = make({"a", "b"});
  // Holds two items, as base does, so the count cannot be what makes this case differ.
  rtl::Owned<rtl::TCollection> plain = rtl::MakeOwned<rtl::TCollection>();
  plain->Add();
  plain->Add();
  struct Case {
    const char* What;
    rtl::Owned<rtl::TCollection> Other;
    bool Different;
  };
  Case cases[] = {
      {"equal", make({"a", "b"}), false},
      {"an item differs", make({"a", "B"}), true},
      {"fewer items", make({"a"}), true},
      {"another item class", std::move(plain), true},
      {"none", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(IsDiffCol(base.get(), c.Other.get()), c.Different);
  }
  EXPECT_FALSE(IsDiffCol(base.get(), base.get()));
}

// A keyed item that publishes a reference back to its collection.
class TBackRefItem : public TIntegerID {
  RTL_DESCRIBED_CLASS(TBackRefItem)
public:
  // Not owned, and set by MakeBackRefs after the item is made. An item created elsewhere keeps it
  // null.
  TSortCollection* Parent = nullptr;
  int32_t Value = 0;
  TSortCollection* GetParent() const override { return Parent; }
  TSortCollection* GetOwnerCollection() const { return Parent; }
};
const rtl::ClassInfo& TBackRefItem::StaticClass() {
  // Owner is published read-only and of a class kind, which closes the cycle: the item leads to
  // its collection, and the collection to its items.
  static const rtl::ClassInfo info = rtl::ClassBuilder<TBackRefItem, TIntegerID>("TBackRefItem")
                                         .Property("Owner", &TBackRefItem::GetOwnerCollection)
                                         .Property("Value", &TBackRefItem::Value, &TBackRefItem::Value)
                                         .Build();
  return info;
}

Coll MakeBackRefs(std::initializer_list<int32_t> ids) {
  Coll c = rtl::MakeOwned<TSortCollection>();
  c->SetItemClass(&TBackRefItem::StaticClass());
  // The raw pointer stays valid after the return, because moving the Owned hands over the pointer
  // and does not move the collection.
  for (int32_t id : ids) static_cast<TBackRefItem*>(c->AddNewItem(id))->Parent = c.get();
  return c;
}

TEST(CyclicGraphs, ComparisonsEndAndStillFindDifferences) {
  // Two rings of two.
  Holder a1 = rtl::MakeOwned<THolder>(), a2 = rtl::MakeOwned<THolder>();
  Holder b1 = rtl::MakeOwned<THolder>(), b2 = rtl::MakeOwned<THolder>();
  a1->Next = a2.get();
  a2->Next = a1.get();
  b1->Next = b2.get();
  b2->Next = b1.get();
  // Comparing a1 with b1 leads to a2 with b2 and from there back to a1 with b1. The comparison
  // ends only if a pair already under way is not entered again.
  EXPECT_FALSE(IsDiffProps(a1.get(), b1.get()));
  b2->Count = 1;
  EXPECT_TRUE(IsDiffProps(a1.get(), b1.get()));
  // Rings of one, and two objects that point at each other.
  Holder c = rtl::MakeOwned<THolder>(), d = rtl::MakeOwned<THolder>();
  c->Next = c.get();
  d->Next = d.get();
  EXPECT_FALSE(IsDiffProps(c.get(), d.get()));
  c->Next = d.get();
  d->Next = c.get();
  // The pair comes back with its sides swapped: c with d leads to d with c, and then to c with d
  // again.
  EXPECT_FALSE(IsDiffProps(c.get(), d.get()));
  d->Count = 2;
  EXPECT_TRUE(IsDiffProps(c.get(), d.get()));

  // Items that publish their own collection.
  Coll k1 = MakeBackRefs({1, 2});
  Coll k2 = MakeBackRefs({1, 2});
  EXPECT_FALSE(k1->IsDifferent(k2.get()));
  static_cast<TBackRefItem*>(k2->At(1))->Value = 5;
  EXPECT_TRUE(k1->IsDifferent(k2.get()));
  // Starting from an item and not the collection enters the same cycle at another point, and the
  // differing Value must still be found.
  EXPECT_TRUE(IsDiffProps(k1->At(1), k2->At(1)));
}

TEST(CyclicGraphs, AGraphTooDeepToCompareIsRefused) {
  // The vectors own the holders and Next only links them, so destroying a chain does not recurse
  // through its 300 levels.
  std::vector<Holder> chainA, chainB;
  for (int i = 0; i < 300; ++i) {
    chainA.push_back(rtl::MakeOwned<THolder>());
    chainB.push_back(rtl::MakeOwned<THolder>());
    if (i > 0) {
      chainA[i - 1]->Next = chainA[i].get();
      chainB[i - 1]->Next = chainB[i].get();
    }
  }
  try {
    IsDiffProps(chainA[0].get(), chainB[0].get());
    FAIL() << "no exception";
  } catch (const rtl::EListError& e) {
    // Following 300 links must end in this exception and not exhaust the stack.
    EXPECT_EQ(e.Message(), "Objects are nested too deeply to compare");
  }
  // Nothing of the refused comparison stays behind on the thread.
  EXPECT_FALSE(IsDiffProps(chainA[250].get(), chainB[250].get()));
  // From index 250 only 50 holders remain, which is shallow enough to compare. The change is in
  // the last one, so the comparison has to reach the very end of the chain to see it.
  chainB[299]->Count = 1;
  EXPECT_TRUE(IsDiffProps(chainA[250].get(), chainB[250].get()));
}

TEST(CyclicGraphs, CopiesEndAndNeverFreeTheItemUnderWay) {
  Holder a1 = rtl::MakeOwned<THolder>(), a2 = rtl::MakeOwned<THolder>();
  Holder b1 = rtl::MakeOwned<THolder>(), b2 = rtl::MakeOwned<THolder>();
  a1->Next = a2.get();
  a2->Next = a1.get();
  b1->Next = b2.get();
  b2->Next = b1.get();
  b1->Count = 1;
  b2->Count = 2;
  // Copying b1 into a1 leads through Next to copying b2 into a2, and from there back to a1, where
  // it has to stop. The links stay as they were because the objects behind them are assigned, not
  // the references.
  a1->Assign(b1.get());
  EXPECT_EQ(a1->Count, 1);
  EXPECT_EQ(a2->Count, 2);  // through the ring, once
  EXPECT_EQ(a1->Next, a2.get());
  EXPECT_FALSE(IsDiffProps(a1.get(), b1.get()));

  // The item's own collection is not assigned from the source's: that would
  // free the item while it copies.
  Coll k1 = MakeBackRefs({1, 2});
  Coll k2 = MakeBackRefs({1, 2, 3});
  static_cast<TBackRefItem*>(k2->At(0))->Value = 9;
  TIdentItem* const kept = k1->At(0);
  k1->At(0)->Assign(k2->At(0));
  // Two items, not the three of k2, show that Owner was left out of the copy, while Value, an
  // ordinary property of the same item, still came across.
  ASSERT_EQ(k1->Count(), 2);
  EXPECT_EQ(k1->At(0), kept);
  EXPECT_EQ(static_cast<TBackRefItem*>(kept)->Value, 9);
  // A whole collection copied from one whose items point back at it.
  Coll k3 = rtl::MakeOwned<TSortCollection>();
  // The source's items point back at k2 while it is being copied. The copy must still end, and
  // with all three items.
  k3->Assign(k2.get());
  EXPECT_EQ(k3->Count(), 3);
  EXPECT_EQ(static_cast<TBackRefItem*>(k3->At(0))->Value, 9);
}

}  // namespace
}  // namespace base
