#include "rtl/os/LargeBlock.h"

#include <new>

namespace rtl::os {

// Large pages need a privilege the host seldom has: plain heap blocks.
void* AllocateLargeBlock() { return ::operator new(kLargeBlockSize); }

void FreeLargeBlock(void* aBlock) noexcept { ::operator delete(aBlock); }

}  // namespace rtl::os
