// Movable global memory: blocks named by a 32-bit handle that can pass to
// another module, locked to get their address, and the memory figures that
// out-of-memory messages report.
//
// On Windows these are the system's calls. Elsewhere a process-wide handle
// table stands in: a handle stays the same across reallocation, a block is
// moved only while it is unlocked, and a failed allocation sets the last OS
// error to 8 (kErrorNotEnoughMemory), as Windows does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rtl/os/Os.h"  // kErrorNotEnoughMemory

namespace rtl::os {

using HGLOBAL = uint32_t;

inline constexpr uint32_t kGmemFixed = 0x0000;
inline constexpr uint32_t kGmemMoveable = 0x0002;
inline constexpr uint32_t kGmemZeroInit = 0x0040;
// The system's names too, where <windows.h> has not made them macros.
#ifndef GMEM_FIXED
inline constexpr uint32_t GMEM_FIXED = kGmemFixed;
#endif
#ifndef GMEM_MOVEABLE
inline constexpr uint32_t GMEM_MOVEABLE = kGmemMoveable;
#endif
#ifndef GMEM_ZEROINIT
inline constexpr uint32_t GMEM_ZEROINIT = kGmemZeroInit;
#endif
inline constexpr uint32_t kErrorInvalidHandle = 6;

// 0 on failure (LastOsError tells why).
HGLOBAL GlobalAlloc(uint32_t flags, size_t bytes);
// The same handle for a movable block (the address may change); 0 on failure,
// leaving the old block as it was.
HGLOBAL GlobalReAlloc(HGLOBAL handle, size_t bytes, uint32_t flags);
// The block's address, counting one lock more; nullptr for a bad handle.
void* GlobalLock(HGLOBAL handle);
// One lock less; false once no lock remains (or for a bad handle).
bool GlobalUnlock(HGLOBAL handle);
// 0 on success, the handle itself on failure.
HGLOBAL GlobalFree(HGLOBAL handle);
// The block's size in bytes (at least what was asked), 0 for a bad handle.
size_t GlobalSize(HGLOBAL handle);
// The handle of a locked block's address, 0 when none.
HGLOBAL GlobalHandle(const void* address);

struct MemoryStatus {
  uint64_t TotalPhys = 0;
  uint64_t AvailPhys = 0;
  uint64_t TotalVirtual = 0;  // the process's address space
  uint64_t AvailVirtual = 0;
};
MemoryStatus GlobalMemoryStatus();

struct HeapStatus {
  uint64_t TotalAllocated = 0;  // bytes handed out by the heap
  uint64_t TotalAddrSpace = 0;  // address space the heap holds
};
HeapStatus GetHeapStatus();

}  // namespace rtl::os
