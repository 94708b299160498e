// Large blocks for arenas that fill many megabytes: aligned to, and as big
// as, kLargeBlockSize, and where the system offers it backed by large pages,
// so that filling one costs one page fault instead of hundreds.
#pragma once

#include <cstddef>

namespace rtl::os {

inline constexpr size_t kLargeBlockSize = size_t(2) << 20;

// kLargeBlockSize bytes; std::bad_alloc when there is no memory.
void* AllocateLargeBlock();
void FreeLargeBlock(void* aBlock) noexcept;

// aSize zeroed bytes for a table that is filled in no particular order, on
// large pages where the system offers them (for areas of kLargeBlockSize and
// more), so that random access does not miss the address cache at every
// step; std::bad_alloc when there is no memory. Freed with its size.
void* AllocateZeroedArea(size_t aSize);
void FreeZeroedArea(void* anArea, size_t aSize) noexcept;

}  // namespace rtl::os
