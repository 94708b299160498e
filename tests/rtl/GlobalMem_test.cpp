#include "rtl/os/GlobalMem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "rtl/os/Os.h"

namespace rtl::os {
namespace {

TEST(GlobalMem, HandleStaysTheSameAcrossReallocationAndKeepsTheData) {
  HGLOBAL h = GlobalAlloc(kGmemMoveable | kGmemZeroInit, 16);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[15], 0);
  std::memcpy(p, "0123456789abcdef", 16);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_FALSE(GlobalUnlock(h));  // no lock left

  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, kGmemMoveable), h);
  EXPECT_EQ(GlobalSize(h), 1u << 20);
  p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
  // Locked twice, unlocked once: still locked.
  GlobalLock(h);
  EXPECT_TRUE(GlobalUnlock(h));
#ifndef _WIN32
  // The stand-in never moves a locked block. Windows may, when asked with
  // GMEM_MOVEABLE; the memory streams unlock before they reallocate, so
  // nothing relies on either.
  EXPECT_EQ(GlobalReAlloc(h, 2 << 20, kGmemMoveable), 0u);
  EXPECT_EQ(GlobalSize(h), 1u << 20);
#endif
  EXPECT_FALSE(GlobalUnlock(h));

  EXPECT_EQ(GlobalFree(h), 0u);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFree(h), h);  // freed twice: refused, nothing happens
}

TEST(GlobalMem, ExhaustionReportsNotEnoughMemory) {
  SetLastOsError(0);
  EXPECT_EQ(GlobalAlloc(kGmemMoveable, size_t{0x80000000u}), 0u);
  EXPECT_EQ(LastOsError(), kErrorNotEnoughMemory);

  HGLOBAL h = GlobalAlloc(kGmemMoveable, 100);
  SetLastOsError(0);
  EXPECT_EQ(GlobalReAlloc(h, size_t{0x80000000u}, kGmemMoveable), 0u);
  EXPECT_EQ(LastOsError(), kErrorNotEnoughMemory);
  EXPECT_EQ(GlobalSize(h), 100u);  // the old block stays as it was
  GlobalFree(h);
}

TEST(GlobalMem, MemoryFiguresAreConsistent) {
  const MemoryStatus s = GlobalMemoryStatus();
  EXPECT_GT(s.TotalVirtual, 0u);
  EXPECT_LE(s.AvailVirtual, s.TotalVirtual);
  EXPECT_LE(s.AvailPhys, s.TotalPhys);
}

// A block may still be freed while the process ends: by a module's shut-down
// code or an exception object that outlives main. The exit handler is
// registered before the first block exists, so it runs after everything that
// the first allocation set up would have been destroyed.
HGLOBAL gBlockFreedAtExit = 0;

void FreeBlockAtExit() {
  if (GlobalFree(gBlockFreedAtExit) != 0 || GlobalSize(gBlockFreedAtExit) != 0) std::_Exit(3);
}

TEST(GlobalMemDeathTest, BlocksCanBeFreedWhileTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(&FreeBlockAtExit);
        gBlockFreedAtExit = GlobalAlloc(kGmemMoveable, 64);
        if (gBlockFreedAtExit == 0) std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rtl::os
