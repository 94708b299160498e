// Merging keyed collections on read: matching by identity, new items made by
// the collection, deletion of what the stream no longer holds, the hooks'
// answers (refusal, comparison, failures swallowed or passed on), and a lone
// keyed item read on its own.
#include <gtest/gtest.h>

#include "base/comprw.h"
#include "comprw_reader_fixture.h"

namespace reader_test {
namespace {

using Log = std::vector<std::string>;

// The frame of a TRKeyed root whose items carry Val; `items` is the data of
// the items (identity, list tag, value).
std::string KeyedFrame(const std::string& items) {
  return Frame(Name("TRKeyed") + End(1) + Name("Val") + End(1), Bytes("0E") + items + Bytes("00"));
}
std::string Item(int ident, int val) {
  return Written([&](rtl::TValueWriter& w) {
    w.WriteInteger(ident);
    w.WriteListBegin();
    w.WriteInteger(val);
  });
}

class MergeTest : public ReaderTest {
protected:
  void Hold(std::initializer_list<std::pair<int, int>> items) {
    for (auto [ident, val] : items) K.Add(ident, val);
  }
  std::vector<std::pair<int, int>> Held() const {
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < K.Count(); ++i) out.emplace_back(K.Key(i)->GetIdent(), K.Key(i)->Val);
    return out;
  }
  TRKeyed K;
};

TEST_F(MergeTest, MatchesUpdatesAddsAndDeletesByIdentity) {
  struct Case {
    const char* what;
    rtl::TDuplicates duplicates;
    std::string items;
    std::vector<std::pair<int, int>> held;
    Log log;
  } cases[] = {
      {"dupAccept replaces everything", rtl::dupAccept, Item(2, 20) + Item(5, 50),
       {{2, 20}, {5, 50}},
       {"add 2", "loaded 2 new changed", "add 5", "loaded 5 new changed", "end 0"}},
      {"no items: all deleted, highest first", rtl::dupIgnore, "",
       {},
       {"delete 3", "delete 2", "delete 1", "end 3"}},
      {"updated in place, one new, one gone", rtl::dupIgnore, Item(1, 11) + Item(4, 40) + Item(3, 33),
       {{1, 11}, {3, 33}, {4, 40}},
       {"loaded 1 old changed", "add 4", "loaded 4 new changed", "loaded 3 old changed", "delete 2", "end 1"}},
  };
  for (const Case& c : cases) {
    K.FreeAll();
    K.Log.clear();
    K.SetDuplicates(c.duplicates);
    Hold({{1, 10}, {2, 20}, {3, 30}});
    K.Log.clear();
    const TRKey* first = K.Key(0);
    EXPECT_EQ(base::ReadPersistent(&K, KeyedFrame(c.items)), &K) << c.what;
    EXPECT_EQ(Held(), c.held) << c.what;
    EXPECT_EQ(K.Log, c.log) << c.what;
    EXPECT_FALSE(K.InLoading);
    if (c.duplicates != rtl::dupAccept && !c.held.empty()) {
      EXPECT_EQ(K.Key(0), first) << "same object updated";
    }
  }
}

TEST_F(MergeTest, ChangeCheckComparesTheItemBeforeAndAfter) {
  K.Compare = true;
  Hold({{1, 10}, {2, 20}});
  K.Log.clear();
  base::ReadPersistent(&K, KeyedFrame(Item(1, 10) + Item(2, 21) + Item(3, 30)));
  EXPECT_EQ(K.Log, (Log{"loaded 1 old same", "loaded 2 old changed", "add 3", "loaded 3 new changed", "end 0"}));
  EXPECT_EQ(Held(), (std::vector<std::pair<int, int>>{{1, 10}, {2, 21}, {3, 30}}));
}

TEST_F(MergeTest, RefusedModificationKeepsTheItemAndItsValues) {
  K.RefuseIdent = 2;
  Hold({{1, 10}, {2, 20}});
  K.Log.clear();
  base::ReadPersistent(&K, KeyedFrame(Item(2, 99) + Item(1, 11)));
  EXPECT_EQ(K.Log, (Log{"refuse 2", "loaded 1 old changed", "end 0"}));
  EXPECT_EQ(Held(), (std::vector<std::pair<int, int>>{{1, 11}, {2, 20}}));
}

TEST_F(MergeTest, FailureToMakeAnItemReports337AndLeaves) {
  K.FailAddIdent = 7;
  Hold({{1, 10}});
  K.Log.clear();
  EXPECT_THROW(base::ReadPersistent(&K, KeyedFrame(Item(1, 11) + Item(7, 70) + Item(8, 80))), rtl::EListError);
  EXPECT_TRUE(Fake.Has(337, "Can not create item with id 7 for collection TRKeyed, error:no room for 7"));
  EXPECT_EQ(K.Log, (Log{"loaded 1 old changed", "end 0"}));
  EXPECT_FALSE(K.InLoading);
  EXPECT_EQ(Held(), (std::vector<std::pair<int, int>>{{1, 11}}));
}

TEST_F(MergeTest, SwallowedFailureInOneItemLeavesTheNextIntact) {
  // Item 1 fails in its value (a string for an integer), then in the hook
  // after its whole list was read; either way item 2 and the property after
  // the collection read correctly.
  struct Case {
    const char* what;
    std::string first;
    int32_t failLoaded;
    Log log;
  } cases[] = {
      {"bad value", Bytes("02 01 01 06 01 61"), INT32_MIN, {"add 1", "exception 1", "add 2", "loaded 2 new changed", "end 0"}},
      {"hook fails", Item(1, 10), 1,
       {"add 1", "loaded 1 new changed", "exception 1", "add 2", "loaded 2 new changed", "end 0"}},
  };
  for (const Case& c : cases) {
    TRHolder h;
    h.K->Swallow = true;
    h.K->FailLoadedIdent = c.failLoaded;
    const std::string structure = Name("TRHolder") + Name("K") + End(2) + Name("Val") + Name("Name") + End(2) +
                                  Name("Tail") + End(1);
    const std::string data = Bytes("0E") + c.first + Bytes("06 01 78") + Item(2, 20) + Bytes("06 01 79 00 02 2A");
    base::ReadPersistent(&h, Frame(structure, data));
    EXPECT_EQ(h.K->Log, c.log) << c.what;
    ASSERT_EQ(h.K->Count(), 2) << c.what;
    EXPECT_EQ(h.K->Key(1)->Val, 20) << c.what;
    EXPECT_EQ(h.K->Key(1)->Name, "y") << c.what;
    EXPECT_EQ(h.Tail, 42) << c.what;
  }
}

TEST_F(MergeTest, FailureNotSwallowedLeavesTheMergeWithoutDeleting) {
  Hold({{1, 10}, {2, 20}});
  K.Log.clear();
  EXPECT_THROW(base::ReadPersistent(&K, KeyedFrame(Bytes("02 01 01 06 01 61"))), base::ProcessErrorException);
  EXPECT_EQ(K.Log, (Log{"exception 1", "end 0"}));
  EXPECT_EQ(K.Count(), 2);
}

TEST_F(MergeTest, ItemLoadedUnderTheIdentityOfAnUnseenOneIsNotDeleted) {
  // Item 1 is read and takes identity 2 from the stream; the old item 2 was
  // not seen and goes, the item just loaded stays.
  Hold({{1, 10}, {2, 20}});
  K.Log.clear();
  const std::string structure = Name("TRKeyed") + End(1) + Name("Val") + Name("Ident") + End(1);
  base::ReadPersistent(&K, Frame(structure, Bytes("0E 02 01 01 02 0B 02 02 00")));
  EXPECT_EQ(Held(), (std::vector<std::pair<int, int>>{{2, 11}}));
  EXPECT_EQ(K.Log, (Log{"loaded 2 old changed", "end 1"}));
}

TEST_F(MergeTest, NestedCollectionsEmptyThenFilledAndTheReverse) {
  // Item structure: Val, Sub with its item names P. Item 1 has Sub empty,
  // item 2 two sub-items; then the reverse order.
  const std::string structure = Name("TRKeyed") + End(1) + Name("Val") + Name("Sub") + End(2) + Name("P") + End(2) + End(1);
  const std::string empty = Bytes("0E 00");
  const std::string filled = Bytes("0E 01 02 05 01 02 06 00");
  const std::string orders[][2] = {{empty, filled}, {filled, empty}};
  for (const auto& order : orders) {
    K.FreeAll();
    const std::string data = Bytes("0E 02 01 01 02 0A") + order[0] + Bytes("02 02 01 02 14") + order[1] + Bytes("00");
    base::ReadPersistent(&K, Frame(structure, data));
    ASSERT_EQ(K.Count(), 2);
    const int firstCount = order[0] == empty ? 0 : 2;
    EXPECT_EQ(K.Key(0)->Sub->Count(), firstCount);
    EXPECT_EQ(K.Key(1)->Sub->Count(), 2 - firstCount);
    EXPECT_EQ(K.Key(1)->Val, 20);
    const TRKey* withItems = firstCount ? K.Key(0) : K.Key(1);
    EXPECT_EQ(static_cast<TRItem*>(withItems->Sub->Items(1))->P, 6);
  }
}

TEST_F(MergeTest, LoneItemIsReadIntoAGivenOrANewItem) {
  const std::string frame = Frame(Name("TRKey") + End(1) + Name("Val") + End(1), Bytes("0E") + Item(7, 70) + Bytes("00"));
  rtl::Owned<rtl::TPersistent> made(base::ReadPersistent(nullptr, frame));
  auto* key = dynamic_cast<TRKey*>(made.get());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetIdent(), 7);
  EXPECT_EQ(key->Val, 70);
  // Into an existing item: it keeps its own identity.
  TRKey mine;
  mine.CreateWithID(3);
  EXPECT_EQ(base::ReadPersistent(&mine, frame), &mine);
  EXPECT_EQ(mine.GetIdent(), 3);
  EXPECT_EQ(mine.Val, 70);
  // A lone item that was not written reads as nothing.
  EXPECT_EQ(base::ReadPersistent(nullptr, Frame(Name("TRKey") + End(1), Bytes("0E 00"))), nullptr);
}

}  // namespace
}  // namespace reader_test
