// Movable global memory on POSIX: a handle table guarded by one lock.
#include "rtl/os/GlobalMem.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "rtl/os/Os.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace rtl::os {

namespace {

struct Block {
  void* Ptr = nullptr;
  size_t Size = 0;
  uint32_t Locks = 0;
  uint32_t Flags = 0;
  bool Used = false;
};

// Handles are (slot + 1) * 4: never 0, never looking like a small integer,
// and a freed slot is reused.
struct Table {
  std::mutex Lock;
  std::vector<Block> Blocks;
  std::vector<uint32_t> FreeSlots;
};

// Never destroyed: blocks are still freed while the process ends (by
// modules' shut-down code, which runs after static destructors at exit, or by
// exception objects that outlive main), and they must find the table whole.
// A library that is unloaded takes its pointer to the table with it, so the
// leak checker is told that the table is kept on purpose.
Table& TheTable() {
  static Table* const table = [] {
    Table* t = new Table;
#if defined(__SANITIZE_ADDRESS__)
    __lsan_ignore_object(t);
#endif
    return t;
  }();
  return *table;
}

Block* Find(Table& t, HGLOBAL handle) {
  if (handle == 0 || handle % 4 != 0) return nullptr;
  const size_t slot = handle / 4 - 1;
  if (slot >= t.Blocks.size() || !t.Blocks[slot].Used) return nullptr;
  return &t.Blocks[slot];
}

// Blocks are sized by 32-bit signed counts wherever they are used, as on the
// 32-bit target, so a larger request is refused like exhausted memory.
constexpr size_t kMaxBlock = 0x7FFFFFFF;

// malloc(0) may give nullptr; a block always has an address.
void* Allocate(size_t bytes, bool zero) {
  if (bytes > kMaxBlock) return nullptr;
  const size_t n = bytes ? bytes : 1;
  return zero ? std::calloc(n, 1) : std::malloc(n);
}

}  // namespace

HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) {
  void* p = Allocate(bytes, (flags & kGmemZeroInit) != 0);
  if (!p) {
    SetLastOsError(kErrorNotEnoughMemory);
    return 0;
  }
  Table& t = TheTable();
  std::lock_guard guard(t.Lock);
  size_t slot;
  if (!t.FreeSlots.empty()) {
    slot = t.FreeSlots.back();
    t.FreeSlots.pop_back();
  } else {
    if (t.Blocks.size() >= 0x3FFFFFFF) {
      std::free(p);
      SetLastOsError(kErrorNotEnoughMemory);
      return 0;
    }
    slot = t.Blocks.size();
    t.Blocks.emplace_back();
  }
  t.Blocks[slot] = Block{p, bytes, 0, flags, true};
  return static_cast<HGLOBAL>((slot + 1) * 4);
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, uint32_t flags) {
  Table& t = TheTable();
  std::lock_guard guard(t.Lock);
  Block* b = Find(t, handle);
  if (!b) {
    SetLastOsError(kErrorInvalidHandle);
    return 0;
  }
  // A locked block, or one not allowed to move, is only resized in place,
  // which this table cannot promise beyond its current size.
  const bool mayMove = (flags & kGmemMoveable) != 0 && b->Locks == 0;
  if (bytes > kMaxBlock || (!mayMove && bytes > b->Size)) {
    SetLastOsError(kErrorNotEnoughMemory);
    return 0;
  }
  void* p = mayMove ? std::realloc(b->Ptr, bytes ? bytes : 1) : b->Ptr;
  if (!p) {
    SetLastOsError(kErrorNotEnoughMemory);
    return 0;
  }
  if ((flags & kGmemZeroInit) && bytes > b->Size) {
    std::memset(static_cast<char*>(p) + b->Size, 0, bytes - b->Size);
  }
  b->Ptr = p;
  b->Size = bytes;
  return handle;
}

void* GlobalLock(HGLOBAL handle) {
  Table& t = TheTable();
  std::lock_guard guard(t.Lock);
  Block* b = Find(t, handle);
  if (!b) {
    SetLastOsError(kErrorInvalidHandle);
    return nullptr;
  }
  ++b->Locks;
  return b->Ptr;
}

bool GlobalUnlock(HGLOBAL handle) {
  Table& t = TheTable();
  std::lock_guard guard(t.Lock);
  Block* b = Find(t, handle);
  if (!b) {
    SetLastOsError(kErrorInvalidHandle);
    return false;
  }
  if (b->Locks > 0) --b->Locks;
  return b->Locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  Table& t = TheTable();
  std::lock_guard guard(t.Lock);
  Block* b = Find(t, handle);
  if (!b) {
    SetLastOsError(kErrorInvalidHandle);
    return handle;
  }
  std::free(b->Ptr);
  *b = Block{};
  t.FreeSlots.push_back(handle / 4 - 1);
  return 0;
}

size_t GlobalSize(HGLOBAL handle) {
  Table& t = TheTable();
  std::lock_guard guard(t.Lock);
  Block* b = Find(t, handle);
  return b ? b->Size : 0;
}

HGLOBAL GlobalHandle(const void* address) {
  if (!address) return 0;
  Table& t = TheTable();
  std::lock_guard guard(t.Lock);
  for (size_t i = 0; i < t.Blocks.size(); ++i) {
    if (t.Blocks[i].Used && t.Blocks[i].Ptr == address) return static_cast<HGLOBAL>((i + 1) * 4);
  }
  return 0;
}

MemoryStatus GlobalMemoryStatus() {
  MemoryStatus s;
  const long page = sysconf(_SC_PAGESIZE);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long avail = sysconf(_SC_AVPHYS_PAGES);
  if (page > 0 && pages > 0) s.TotalPhys = static_cast<uint64_t>(page) * static_cast<uint64_t>(pages);
  if (page > 0 && avail > 0) s.AvailPhys = static_cast<uint64_t>(page) * static_cast<uint64_t>(avail);
  // The address space: the limit when one is set, else the user half of a
  // 47-bit address space.
  s.TotalVirtual = uint64_t{1} << 47;
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    s.TotalVirtual = static_cast<uint64_t>(limit.rlim_cur);
  }
  uint64_t used = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    unsigned long long vmPages = 0;
    if (std::fscanf(f, "%llu", &vmPages) == 1 && page > 0) used = vmPages * static_cast<uint64_t>(page);
    std::fclose(f);
  }
  s.AvailVirtual = used < s.TotalVirtual ? s.TotalVirtual - used : 0;
  return s;
}

HeapStatus GetHeapStatus() {
  HeapStatus h;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  const struct mallinfo2 mi = mallinfo2();
  h.TotalAllocated = mi.uordblks + mi.hblkhd;
  h.TotalAddrSpace = mi.arena + mi.hblkhd;
#endif
  return h;
}

}  // namespace rtl::os
