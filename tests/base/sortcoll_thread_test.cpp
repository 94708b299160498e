// Concurrent additions and searches on one keyed collection.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/sortcoll.h"

namespace base {
namespace {

TEST(SortCollectionThreads, ConcurrentAdditionsKeepTheOrder) {
  rtl::Owned<TSortCollection> c = rtl::MakeOwned<TSortCollection>();
  c->SetItemClass(&TIntegerID::StaticClass());
  c->SetDuplicates(rtl::dupIgnore);
  constexpr int kThreads = 4;
  constexpr int32_t kIds = 400;
  std::atomic<int> added{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Every thread offers every identity, in its own order: each is kept once.
      for (int32_t i = 0; i < kIds; ++i) {
        const int32_t id = (i * 7 + t * 101) % kIds;
        if (c->AddNewItem(id)) ++added;
        c->FindIdItem((id * 3) % kIds);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(added.load(), kIds);
  ASSERT_EQ(c->Count(), kIds);
  for (int32_t i = 0; i < kIds; ++i) EXPECT_EQ(c->At(i)->GetIdent(), i);
}

}  // namespace
}  // namespace base
