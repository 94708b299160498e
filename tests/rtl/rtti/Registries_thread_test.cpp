// The class registry and the integer-identifier registry are read from any
// thread while a module registers and unregisters its own entries.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "SampleClasses.h"
#include "SampleKinds.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/IdentToInt.h"

namespace rtl {
namespace {

TEST(RegistriesThreads, LookupsSeeStableEntriesWhileOthersComeAndGo) {
  RegisterClass(testing::TSample::StaticClass());
  testing::RegisterSampleColourIdents();
  std::atomic<int> misses{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&misses] {
      for (int i = 0; i < 2000; ++i) {
        if (GetClass("TSample") != &testing::TSample::StaticClass()) ++misses;
        int32_t v = 0;
        const TIdentToInt toInt = FindIdentToInt(testing::SampleColourType());
        if (!toInt || !toInt("clRed", v) || v != 255) ++misses;
        (void)GetClass("TSampleKinds");  // may or may not be there
      }
    });
  }
  for (int i = 0; i < 500; ++i) {
    RegisterClass(testing::TSampleKinds::StaticClass());
    RegisterIntegerConsts(TypeInfo_Cardinal(), [](std::string_view, int32_t&) { return false; }, {});
    UnRegisterClass(testing::TSampleKinds::StaticClass());
    UnRegisterIntegerConsts(TypeInfo_Cardinal());
  }
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(misses.load(), 0);
  testing::UnRegisterSampleColourIdents();
  UnRegisterClass(testing::TSample::StaticClass());
  EXPECT_EQ(GetClass("TSample"), nullptr);
}

}  // namespace
}  // namespace rtl
