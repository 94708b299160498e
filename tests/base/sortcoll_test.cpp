#include "base/sortcoll.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtl/rtti/ClassBuilder.h"

namespace base {
namespace {

// Counts the items that end, so that every refused item is seen freed.
int gLive = 0;

class TCountedID : public TIntegerID {
  RTL_DESCRIBED_CLASS(TCountedID)
public:
  TCountedID() { ++gLive; }
  ~TCountedID() override { --gLive; }
};

const rtl::ClassInfo& TCountedID::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TCountedID, TIntegerID>("TCountedID").Build();
  return info;
}

// An item that knows its collection, so that it leaves it when freed and
// moves when its identity changes.
class TLinkedID : public TCountedID {
  RTL_DESCRIBED_CLASS(TLinkedID)
public:
  TSortCollection* Parent = nullptr;
  TSortCollection* GetParent() const override { return Parent; }
};

const rtl::ClassInfo& TLinkedID::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TLinkedID, TCountedID>("TLinkedID").Build();
  return info;
}

using Coll = rtl::Owned<TSortCollection>;

Coll Make(std::initializer_list<int32_t> ids, rtl::TDuplicates dup = rtl::dupAccept) {
  Coll c = rtl::MakeOwned<TSortCollection>();
  c->SetItemClass(&TCountedID::StaticClass());
  for (int32_t id : ids) c->AddNewItem(id);
  c->SetDuplicates(dup);
  return c;
}

std::vector<int32_t> Ids(const TSortCollection& c) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < c.Count(); ++i) out.push_back(c.At(i)->GetIdent());
  return out;
}

TEST(SortCollection, AutoCreateDefaults) {
  const rtl::ClassInfo& cls = TSortCollection::StaticClass();
  rtl::Owned<rtl::TObject> made(cls.Create());
  auto* c = dynamic_cast<TSortCollection*>(made.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Count(), 0);
  EXPECT_EQ(c->Limit(), 128);
  EXPECT_EQ(c->Delta(), 384);
  EXPECT_EQ(c->Duplicates(), rtl::dupAccept);
  EXPECT_EQ(c->AddNewItem(5), nullptr);  // no item class: nothing made
  EXPECT_EQ(c->Count(), 0);
  c->SetItemClass(&TCountedID::StaticClass());
  for (int32_t id = 1; id <= 129; ++id) c->AddNewItem(id);
  EXPECT_EQ(c->Limit(), 512);
}

// AddNewItem on {1, 3, 7} under each duplicates policy.
TEST(SortCollection, DuplicatesPolicyTable) {
  struct Case {
    rtl::TDuplicates Dup;
    int32_t NewID;
    std::vector<int32_t> Expected;
    int32_t NewIndex;  // -1: refused
    bool Throws;
  } cases[] = {
      {rtl::dupAccept, 5, {1, 3, 5, 7}, 2, false}, {rtl::dupAccept, 9, {1, 3, 7, 9}, 3, false},
      {rtl::dupAccept, 0, {0, 1, 3, 7}, 0, false}, {rtl::dupAccept, 3, {1, 3, 3, 7}, 1, false},
      {rtl::dupIgnore, 3, {1, 3, 7}, -1, false},   {rtl::dupIgnore, 5, {1, 3, 5, 7}, 2, false},
      {rtl::dupError, 3, {1, 3, 7}, -1, true},     {rtl::dupError, 9, {1, 3, 7, 9}, 3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "dup " << int(k.Dup) << " id " << k.NewID);
    Coll c = Make({1, 3, 7}, k.Dup);
    TIdentItem* old3 = c->FindIdItem(3);
    const int live = gLive;
    TIdentItem* added = nullptr;
    if (k.Throws) {
      try {
        c->AddNewItem(k.NewID);
        ADD_FAILURE() << "no exception";
      } catch (const rtl::EListError& e) {
        EXPECT_EQ(e.Message(), "Item with key 3 already exists in collection TSortCollection");
      }
    } else {
      added = c->AddNewItem(k.NewID);
    }
    EXPECT_EQ(Ids(*c), k.Expected);
    if (k.NewIndex < 0) {
      EXPECT_EQ(added, nullptr);
      EXPECT_EQ(gLive, live);  // the refused item was freed
    } else {
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(c->At(k.NewIndex), added);
      EXPECT_EQ(gLive, live + 1);
    }
    // A later one of an identity goes in front of the earlier ones.
    if (k.Dup == rtl::dupAccept && k.NewID == 3) {
      EXPECT_EQ(c->FindIdItem(3), added);
      EXPECT_EQ(c->At(2), old3);
    }
  }
}

TEST(SortCollection, InsertSortRefusesWithoutFreeing) {
  Coll c = Make({1, 3, 7}, rtl::dupIgnore);
  rtl::Owned<TIntegerID> three(new TIntegerID(3));
  EXPECT_EQ(c->InsertSort(static_cast<rtl::TObject*>(three.get())), -1);
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 3, 7}));
  // Something that is no keyed item is never searched; it goes in at 0.
  rtl::Owned<rtl::TObject> stranger(new rtl::TObject);
  int32_t index = -1;
  EXPECT_FALSE(c->FindKey(stranger.get(), index));
  EXPECT_EQ(index, 0);
}

TEST(SortCollection, SearchesByIdentity) {
  Coll c = Make({1, 3, 3, 7});
  EXPECT_EQ(c->IdentIndex(3), 2);
  EXPECT_EQ(c->IdentIndex(4), -1);
  EXPECT_EQ(c->FindIdItem(4), nullptr);
  int32_t pos = -1;
  EXPECT_TRUE(c->FindIDItemPos(3, pos));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(c->FindIDItemPos(5, pos));
  EXPECT_EQ(pos, 3);
}

TEST(SortCollection, DeleteNotLoadedItemRemovesAndFreesEveryItemOfTheIdentity) {
  Coll c = Make({1, 3, 3, 7});
  const int live = gLive;
  c->DeleteNotLoadedItem(3);
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 7}));
  EXPECT_EQ(gLive, live - 2);
  EXPECT_FALSE(c->InDeleteFromParent);
  c->DeleteNotLoadedItem(4);  // absent: nothing
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 7}));
}

// A hook that refuses, and one that hands back another item: the collection
// keeps what it was refused, and never deletes an item other than the one found.
class TGuardedCollection : public TSortCollection {
public:
  TIdentItem* Replacement = nullptr;
  bool Allow = true;
  bool LoadingCanModify(TIdentItem*& item, bool) override {
    if (Replacement) item = Replacement;
    return Allow;
  }
};

TEST(SortCollection, DeleteNotLoadedItemHonoursTheHook) {
  rtl::Owned<TGuardedCollection> c(new TGuardedCollection);
  c->SetItemClass(&TCountedID::StaticClass());
  for (int32_t id : {1, 3, 7}) c->AddNewItem(id);
  c->Allow = false;
  c->DeleteNotLoadedItem(3);
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 3, 7}));
  c->Allow = true;
  c->Replacement = c->At(2);  // the 7
  c->DeleteNotLoadedItem(3);
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 7}));
}

TEST(SortCollection, Texts) {
  Coll c = Make({});
  EXPECT_EQ(c->ToString(), "TSortCollection(0 items)");
  c->SetItemClass(&TCountedID::StaticClass());
  c->AddNewItem(2);
  EXPECT_EQ(c->ToString(), "TSortCollection(1 items)");
  TIntegerID five(5);
  EXPECT_EQ(five.ToString(), "TIntegerID #5");
  EXPECT_EQ(five.GetNamePath(), "TIntegerID(5)");
  EXPECT_EQ(c->GetNamePath(), "TSortCollection");
}

TEST(SortCollection, ItemsThatKnowTheirParentLeaveAndMove) {
  Coll c = Make({});
  std::vector<TLinkedID*> items;
  for (int32_t id : {1, 3, 3, 7}) {
    auto* item = new TLinkedID;
    item->CreateWithID(id);
    item->Parent = c.get();
    c->InsertSort(static_cast<rtl::TObject*>(item));
    items.push_back(item);
  }
  // In front of the earlier 3: {1, 3b, 3a, 7}.
  EXPECT_EQ(c->At(1), items[2]);
  EXPECT_EQ(items[1]->GetNamePath(), "TSortCollection[3]");

  items[1]->SetIdent(9);  // the earlier 3, from behind its twin, to the end
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 3, 7, 9}));
  EXPECT_EQ(c->At(3), items[1]);

  rtl::Free(items[2]);  // freed on its own: leaves the collection
  EXPECT_EQ(Ids(*c), (std::vector<int32_t>{1, 7, 9}));
  // Freeing all does not search the collection item by item.
  const int live = gLive;
  c->FreeAll();
  EXPECT_EQ(gLive, live - 3);
  EXPECT_EQ(c->Count(), 0);
}

// Under dupIgnore and dupError the slot of an item's identity must hold the
// item itself; an item that was refused finds its twin there instead.
TEST(SortCollection, DeleteFromParentChecksTheSlotHoldsTheItem) {
  Coll c = Make({3}, rtl::dupIgnore);
  auto* twin = new TLinkedID;
  twin->CreateWithID(3);
  twin->Parent = c.get();
  EXPECT_EQ(c->InsertSort(static_cast<rtl::TObject*>(twin)), -1);
  EXPECT_THROW(twin->DeleteFromParent(), rtl::EAssertionFailed);
  EXPECT_EQ(Ids(*c), std::vector<int32_t>{3});
  twin->Parent = nullptr;
  rtl::Free(twin);
}

// While FreeAll runs, every search fails.
class TProbingItem : public TIntegerID {
public:
  TSortCollection* Probe = nullptr;
  bool* Found = nullptr;
  int32_t* Index = nullptr;
  void BeforeDestruction() override {
    *Found = Probe->FindKey(static_cast<rtl::TObject*>(this), *Index);
    TIntegerID::BeforeDestruction();
  }
};

TEST(SortCollection, FindKeyFailsDuringFreeAll) {
  Coll c = Make({});
  bool found = true;
  int32_t index = -1;
  auto* item = new TProbingItem;
  item->CreateWithID(4);
  item->Probe = c.get();
  item->Found = &found;
  item->Index = &index;
  c->InsertSort(static_cast<rtl::TObject*>(item));
  c->FreeAll();
  EXPECT_FALSE(found);
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(c->IsInFreeAll());
}

TEST(SortCollection, LoadedClearsInLoading) {
  Coll c = Make({});
  c->InLoading = true;
  c->Loaded(nullptr, 0);
  EXPECT_FALSE(c->InLoading);
  bool reRaise = true;
  c->LoadingException(nullptr, false, reRaise);
  EXPECT_TRUE(reRaise);
}

}  // namespace
}  // namespace base
