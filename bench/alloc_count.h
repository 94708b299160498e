// Counts what the heap hands out while a measurement runs: the number of
// allocations and the peak of the bytes held above the level at the start.
// The bench program replaces the C allocator's entry points (and mmap and
// munmap, through which memory can be taken past the allocator) with counting
// ones over glibc's own, so every library in the process is seen alike.
#pragma once

#include <cstddef>

namespace alloccount {

struct Totals {
  size_t allocations = 0;
  size_t peakBytes = 0;
};

void Start();
Totals Stop();

}  // namespace alloccount
