// The global name-space lock: one writer at a time, re-entrant for it, and
// readers only while nobody writes.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rtl/rtti/ComponentGlobals.h"

namespace rtl {
namespace {

TEST(GlobalNameSpaceThreads, WritersExcludeEachOtherAndReaders) {
  // Plain counters: the lock alone keeps them whole (ThreadSanitizer checks).
  int64_t total = 0;
  int64_t shadow = 0;
  bool torn = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        TGlobalNameSpaceWrite outer;
        {
          TGlobalNameSpaceWrite again;  // a writer may take it again
          ++total;
        }
        GlobalNameSpace().BeginRead();  // and read under it
        ++shadow;
        GlobalNameSpace().EndRead();
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        GlobalNameSpace().BeginRead();
        const bool mismatch = total != shadow;
        GlobalNameSpace().EndRead();
        if (mismatch) {
          TGlobalNameSpaceWrite w;
          torn = true;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(total, 2000);
  EXPECT_EQ(shadow, 2000);
  EXPECT_FALSE(torn);
}

}  // namespace
}  // namespace rtl
