#include "rtl/os/LargeBlock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace rtl::os {

void* AllocateLargeBlock() {
  void* block = nullptr;
  if (posix_memalign(&block, kLargeBlockSize, kLargeBlockSize) != 0) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  // Only advice: where large pages are off, the block works as it is.
  madvise(block, kLargeBlockSize, MADV_HUGEPAGE);
#endif
  return block;
}

void FreeLargeBlock(void* aBlock) noexcept { std::free(aBlock); }

}  // namespace rtl::os
