/*
 * Tests TBCollection through a descendant whose items are small integers cast to pointers, so
 * contents can be compared as plain number lists. Searching and sorting are checked against the
 * standard library on random lists of many sizes, while index limits, growth and freeing use short
 * lists worked by hand. The descendant also records compares and frees, which lets the tests see
 * order and cost as well as results.
 */
#include "base/BCollect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace base {
namespace {

// Items are small integers disguised as pointers; Compare orders them by
// value and counts its calls; FreeItem records the order and can fail.
class TIntCollection : public TBCollection {
public:
  using TBCollection::TBCollection;
  int Compares = 0;
  std::vector<intptr_t> Freed;
  // No test inserts -1, so by default no free fails.
  intptr_t FailOn = -1;

  static void* P(intptr_t v) { return reinterpret_cast<void*>(v); }
  static intptr_t V(void* p) { return reinterpret_cast<intptr_t>(p); }

  int32_t Compare(void* a, void* b) override {
    ++Compares;
    return V(a) < V(b) ? -1 : (V(a) > V(b) ? 1 : 0);
  }
  void FreeItem(void* item) override {
    // Recorded before the throw, so an item that fails to free still appears in the list.
    Freed.push_back(V(item));
    if (V(item) == FailOn) throw rtl::Exception("cannot free");
  }
  std::vector<intptr_t> Values() const {
    std::vector<intptr_t> out;
    for (int32_t i = 0; i < Count(); ++i) out.push_back(V(At(i)));
    return out;
  }
};

using Coll = rtl::Owned<TIntCollection>;
// Items go in through Insert in the order given. Tests that search by key must therefore pass an
// ascending list.
Coll Make(std::initializer_list<intptr_t> values, int32_t limit = 0, int32_t delta = 1) {
  Coll c(new TIntCollection(limit, delta));
  for (intptr_t v : values) c->Insert(TIntCollection::P(v));
  return c;
}

TEST(BCollection, BadIndexesAreIgnored) {
  struct Case {
    const char* What;
    void (*Op)(TIntCollection&);
  } cases[] = {
      {"AtDelete(Count)", [](TIntCollection& c) { c.AtDelete(c.Count()); }},
      {"AtDelete(-1)", [](TIntCollection& c) { c.AtDelete(-1); }},
      {"AtInsert(Count + 1)", [](TIntCollection& c) { c.AtInsert(c.Count() + 1, TIntCollection::P(9)); }},
      {"AtInsert(-1)", [](TIntCollection& c) { c.AtInsert(-1, TIntCollection::P(9)); }},
      {"Exchange(0, Count)", [](TIntCollection& c) { c.Exchange(0, c.Count()); }},
  };
  // Each case gets a fresh collection, so damage done by one operation cannot show up under
  // another's name.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    Coll c = Make({1, 2, 3});
    k.Op(*c);
    EXPECT_EQ(c->Values(), (std::vector<intptr_t>{1, 2, 3}));
    EXPECT_EQ(c->At(-1), nullptr);
    EXPECT_EQ(c->At(c->Count()), nullptr);
  }
}

TEST(BCollection, GrowsByDeltaThenByAFifth) {
  Coll c(new TIntCollection(0, 0));
  // A delta of 0 is raised to 1; otherwise the first insert could not make room.
  EXPECT_EQ(c->Delta(), 1);
  EXPECT_EQ(c->Limit(), 0);
  EXPECT_EQ(c->PItems(), nullptr);
  std::vector<int32_t> limits;
  for (int i = 0; i < 26; ++i) {
    c->Insert(TIntCollection::P(i));
    // Notes a limit only when it changes, which leaves the sequence of growth steps.
    if (limits.empty() || limits.back() != c->Limit()) limits.push_back(c->Limit());
  }
  // The steps match a fifth of the old limit, rounded down, but at least the delta of 1: 16 grows
  // by 3 to 19, and 22 by 4 to 26.
  EXPECT_EQ(limits, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 19, 22, 26}));

  Coll eleven = Make({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0);
  EXPECT_EQ(eleven->Limit(), 12);
}

TEST(BCollection, LimitAndCountAreClamped) {
  Coll c = Make({1, 2, 3}, 10);
  // The limit cannot drop below the three items held.
  c->SetLimit(1);
  EXPECT_EQ(c->Limit(), 3);
  c->SetCount(5);  // new slots hold nil
  EXPECT_EQ(c->Values(), (std::vector<intptr_t>{1, 2, 3, 0, 0}));
  c->SetCount(-4);
  EXPECT_EQ(c->Count(), 0);
  // Comes after the count is 0, because the limit can fall only as far as the count. At limit 0
  // the item array is gone as well.
  c->SetLimit(-5);
  EXPECT_EQ(c->Limit(), 0);
  EXPECT_EQ(c->PItems(), nullptr);
}

// FindKey against std::lower_bound for every count 0..64, with runs of equal
// items, keys between, below and above them.
TEST(BCollection, FindKeyAgreesWithLowerBound) {
  // The fixed seed gives the same lists on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int32_t count = 0; count <= 64; ++count) {
    std::vector<intptr_t> values;
    intptr_t v = 10;
    for (int32_t i = 0; i < count; ++i) {
      // All values stay even, so every odd key falls into a gap or outside the list.
      v += 2 * static_cast<intptr_t>(rng() % 3);  // steps of 0, 2 or 4: runs and gaps
      values.push_back(v);
    }
    Coll c(new TIntCollection(0, 4));
    for (intptr_t x : values) c->Insert(TIntCollection::P(x));
    // Starts below the least possible value, 10, and ends past the largest. With no items v is
    // still 10, and keys 8 to 13 must all give index 0.
    for (intptr_t key = 8; key <= v + 3; ++key) {
      int32_t index = -1;
      const bool found = c->FindKey(TIntCollection::P(key), index);
      const auto lb = std::lower_bound(values.begin(), values.end(), key);
      // Index must be the first item not less than the key, whether or not the key is found.
      ASSERT_EQ(index, lb - values.begin()) << "count " << count << " key " << key;
      ASSERT_EQ(found, lb != values.end() && *lb == key) << "count " << count << " key " << key;
    }
  }
}

TEST(BCollection, FindKeyWorkedCases) {
  //               0  1  2  3  4  5  6  7  8
  Coll c = Make({1, 2, 3, 5, 5, 5, 6, 8, 9});
  int32_t index = -1;
  EXPECT_TRUE(c->FindKey(TIntCollection::P(5), index));
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(c->FindKey(TIntCollection::P(7), index));
  // 7 is missing, so the index is where it would go: after the 6 at index 6, in front of the 8.
  EXPECT_EQ(index, 7);
  EXPECT_FALSE(c->FindKey(TIntCollection::P(99), index));
  EXPECT_EQ(index, c->Count());
  Coll empty = Make({});
  EXPECT_FALSE(empty->FindKey(TIntCollection::P(1), index));
  EXPECT_EQ(index, 0);
  // An item equal to items 3 to 5 goes in front of them.
  EXPECT_EQ(c->InsertSort(TIntCollection::P(5)), 3);
  void* item = nullptr;
  EXPECT_TRUE(c->LocateItem(TIntCollection::P(8), item));
  EXPECT_EQ(TIntCollection::V(item), 8);
  // Unlike FindKey, LocateKey gives no insertion place for a missing key: the index is the count,
  // now 10, where FindKey would give 3.
  EXPECT_FALSE(c->LocateKey(TIntCollection::P(4), index));
  EXPECT_EQ(index, c->Count());
}

TEST(BCollection, SortAgreesWithStdSort) {
  std::mt19937 rng(11);
  for (int32_t count = 0; count <= 50; ++count) {
    std::vector<intptr_t> values;
    // Only 20 different values are drawn, so the longer lists are bound to hold duplicates.
    for (int32_t i = 0; i < count; ++i) values.push_back(static_cast<intptr_t>(rng() % 20));
    Coll c(new TIntCollection(0, 8));
    for (intptr_t x : values) c->Insert(TIntCollection::P(x));
    c->Sort();
    std::sort(values.begin(), values.end());
    ASSERT_EQ(c->Values(), values) << "count " << count;
  }
  Coll one = Make({4});
  one->Sort();
  // The counter has run since creation, so neither Insert nor Sort may compare a lone item.
  EXPECT_EQ(one->Compares, 0);
}

TEST(BCollection, DefaultCompareIsAThreeWayPointerOrder) {
  rtl::Owned<TBCollection> c(new TBCollection(0, 1));
  char block[3];
  // Pointers far apart must not wrap to the wrong sign.
  void* low = reinterpret_cast<void*>(uintptr_t{0x10});
  // These addresses are only compared, never read. Taking high from low would wrap round to 33, a
  // positive number, and order the two wrongly.
  void* high = reinterpret_cast<void*>(~uintptr_t{0} - 0x10);
  EXPECT_LT(c->Compare(low, high), 0);
  EXPECT_GT(c->Compare(high, low), 0);
  EXPECT_EQ(c->Compare(&block[1], &block[1]), 0);
  EXPECT_LT(c->Compare(&block[0], &block[2]), 0);
}

TEST(BCollection, FreeAllGoesFromLastToFirstAndOnAfterAThrow) {
  Coll c = Make({1, 2, 3, 4});
  c->FailOn = 3;
  c->FreeAll();
  // 3 is listed although its free failed, and 2 and 1 show that the loop went on after it.
  EXPECT_EQ(c->Freed, (std::vector<intptr_t>{4, 3, 2, 1}));
  EXPECT_EQ(c->Count(), 0);
  // Ending the collection frees what it still holds, through the descendant's FreeItem.
  std::vector<intptr_t> freed;
  {
    struct Spy : TIntCollection {
      using TIntCollection::TIntCollection;
      std::vector<intptr_t>* Out = nullptr;
      // Freed dies with the object, so it is copied out here, after the inherited call has freed
      // the items. A base destructor would be too late, as virtual calls from there no longer
      // reach the descendant's FreeItem.
      void BeforeDestruction() override {
        TIntCollection::BeforeDestruction();
        *Out = Freed;
      }
    };
    rtl::Owned<Spy> s(new Spy(0, 1));
    // Must be set before the scope ends, because BeforeDestruction writes through it.
    s->Out = &freed;
    s->Insert(TIntCollection::P(7));
    s->Insert(TIntCollection::P(8));
  }
  EXPECT_EQ(freed, (std::vector<intptr_t>{8, 7}));
}

}  // namespace
}  // namespace base
