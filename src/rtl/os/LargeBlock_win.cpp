#include "rtl/os/LargeBlock.h"

#include <cstdlib>
#include <new>

namespace rtl::os {

// Large pages need a privilege the host seldom has: plain heap blocks.
void* AllocateLargeBlock() { return ::operator new(kLargeBlockSize); }

void FreeLargeBlock(void* aBlock) noexcept { ::operator delete(aBlock); }

void* AllocateZeroedArea(size_t aSize) {
  void* p = std::calloc(1, aSize ? aSize : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void FreeZeroedArea(void* anArea, size_t) noexcept { std::free(anArea); }

}  // namespace rtl::os
