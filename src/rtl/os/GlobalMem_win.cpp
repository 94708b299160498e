// Movable global memory on Windows: the system's own calls.
#include <windows.h>

#include <malloc.h>

#include "rtl/os/GlobalMem.h"

namespace rtl::os {

namespace {
// Null becomes 0 and 0 becomes null again, so the system's failure results keep their meaning.
HGLOBAL ToHandle(::HGLOBAL h) { return static_cast<HGLOBAL>(reinterpret_cast<uintptr_t>(h)); }
::HGLOBAL FromHandle(HGLOBAL h) { return reinterpret_cast<::HGLOBAL>(static_cast<uintptr_t>(h)); }
}  // namespace

// The kGmem flags have the system's own values, so they pass untranslated.
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes) { return ToHandle(::GlobalAlloc(flags, bytes)); }

HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, uint32_t flags) {
  return ToHandle(::GlobalReAlloc(FromHandle(handle), bytes, flags));
}

void* GlobalLock(HGLOBAL handle) { return ::GlobalLock(FromHandle(handle)); }

bool GlobalUnlock(HGLOBAL handle) { return ::GlobalUnlock(FromHandle(handle)) != FALSE; }

HGLOBAL GlobalFree(HGLOBAL handle) { return ToHandle(::GlobalFree(FromHandle(handle))); }

size_t GlobalSize(HGLOBAL handle) { return ::GlobalSize(FromHandle(handle)); }

HGLOBAL GlobalHandle(const void* address) { return ToHandle(::GlobalHandle(address)); }

MemoryStatus GlobalMemoryStatus() {
  MEMORYSTATUSEX ms{};
  // The system call fails unless the structure's size is set first.
  ms.dwLength = sizeof(ms);
  MemoryStatus s;
  // On failure all four figures stay 0.
  if (::GlobalMemoryStatusEx(&ms)) {
    s.TotalPhys = ms.ullTotalPhys;
    s.AvailPhys = ms.ullAvailPhys;
    s.TotalVirtual = ms.ullTotalVirtual;
    s.AvailVirtual = ms.ullAvailVirtual;
  }
  return s;
}

HeapStatus GetHeapStatus() {
  // Walks the C run-time heap: slow, but asked only when an allocation failed.
  HeapStatus h;
  // A zeroed entry makes the walk start at the heap's first block; each call then advances it.
  _HEAPINFO info{};
  int status;
  // Any status but _HEAPOK ends the walk, so a damaged heap yields partial totals.
  while ((status = _heapwalk(&info)) == _HEAPOK) {
    h.TotalAddrSpace += info._size;
    // Free blocks count as address space only: 100 bytes used and 50 free give 100 and 150.
    if (info._useflag == _USEDENTRY) h.TotalAllocated += info._size;
  }
  return h;
}

}  // namespace rtl::os
