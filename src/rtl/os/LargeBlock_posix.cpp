#include "rtl/os/LargeBlock.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace rtl::os {

namespace {
// Freed blocks kept for the next ones, so that a document parsed after
// another reuses pages already there instead of having fresh ones cleared.
// Few: a tree of hundreds of megabytes gives the rest back.
constexpr size_t kKeptBlocks = 4;
std::mutex gKeptLock;
void* gKept[kKeptBlocks];
size_t gKeptCount = 0;
}  // namespace

// Mapped on their own, not from the C heap: there a block may be carved from
// memory the heap used before in small pages (how often depends on what the
// process freed earlier), while a mapping of its own always gets large pages.
void* AllocateLargeBlock() {
  {
    std::lock_guard lock(gKeptLock);
    if (gKeptCount > 0) return gKept[--gKeptCount];
  }
  return AllocateZeroedArea(kLargeBlockSize);
}

void FreeLargeBlock(void* aBlock) noexcept {
  if (!aBlock) return;
  {
    std::lock_guard lock(gKeptLock);
    if (gKeptCount < kKeptBlocks) {
      gKept[gKeptCount++] = aBlock;
      return;
    }
  }
  FreeZeroedArea(aBlock, kLargeBlockSize);
}

void* AllocateZeroedArea(size_t aSize) {
  if (aSize < kLargeBlockSize) {
    void* p = std::calloc(1, aSize ? aSize : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  // Fresh pages from the system are zero already. The mapping must be
  // aligned to a large page: the system often places one so (next to the
  // last), else one more is mapped and the ends are given back.
  const size_t size = (aSize + kLargeBlockSize - 1) & ~(kLargeBlockSize - 1);
  void* raw = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  if ((reinterpret_cast<uintptr_t>(raw) & (kLargeBlockSize - 1)) == 0) {
#ifdef MADV_HUGEPAGE
    madvise(raw, size, MADV_HUGEPAGE);
#endif
    return raw;
  }
  munmap(raw, size);
  raw = mmap(nullptr, size + kLargeBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kLargeBlockSize - 1) & ~uintptr_t(kLargeBlockSize - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t tail = aligned + size, end = start + size + kLargeBlockSize;
  if (end > tail) munmap(reinterpret_cast<void*>(tail), end - tail);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void FreeZeroedArea(void* anArea, size_t aSize) noexcept {
  if (!anArea) return;
  if (aSize < kLargeBlockSize) {
    std::free(anArea);
    return;
  }
  munmap(anArea, (aSize + kLargeBlockSize - 1) & ~(kLargeBlockSize - 1));
}

}  // namespace rtl::os
