#include "alloc_count.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace alloccount {
namespace {

std::atomic<bool> gActive{false};
std::atomic<size_t> gAllocations{0};
std::atomic<int64_t> gHeld{0};
std::atomic<int64_t> gPeak{0};

void Added(void* p) {
  if (!p || !gActive.load(std::memory_order_relaxed)) return;
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  const int64_t now = gHeld.fetch_add(int64_t(malloc_usable_size(p)), std::memory_order_relaxed) +
                      int64_t(malloc_usable_size(p));
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void Removed(void* p) {
  if (!p || !gActive.load(std::memory_order_relaxed)) return;
  gHeld.fetch_sub(int64_t(malloc_usable_size(p)), std::memory_order_relaxed);
}
// Memory mapped directly (the XML library maps its large blocks itself),
// counted as the heap is: a mapping adds, an unmapping takes away.
void Mapped(int64_t aBytes) {
  if (!gActive.load(std::memory_order_relaxed)) return;
  if (aBytes > 0) gAllocations.fetch_add(1, std::memory_order_relaxed);
  const int64_t now = gHeld.fetch_add(aBytes, std::memory_order_relaxed) + aBytes;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

void Start() {
  gAllocations = 0;
  gHeld = 0;
  gPeak = 0;
  gActive = true;
}

Totals Stop() {
  gActive = false;
  return {gAllocations.load(), size_t(gPeak.load())};
}

}  // namespace alloccount

// Blocks freed during a measurement that were made before it lower the level
// below the start; the peak is still the highest level reached above it.
extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  alloccount::Added(p);
  return p;
}
void* calloc(size_t n, size_t m) {
  void* p = __libc_calloc(n, m);
  alloccount::Added(p);
  return p;
}
void* realloc(void* old, size_t n) {
  alloccount::Removed(old);
  void* p = __libc_realloc(old, n);
  alloccount::Added(p ? p : (n ? nullptr : nullptr));
  return p;
}
void free(void* p) {
  alloccount::Removed(p);
  __libc_free(p);
}
void* memalign(size_t a, size_t n) {
  void* p = __libc_memalign(a, n);
  alloccount::Added(p);
  return p;
}
void* aligned_alloc(size_t a, size_t n) { return memalign(a, n); }
// Anonymous mappings made through the C library's entry points (its own
// allocator maps memory by a path of its own, counted above already).
void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t off) {
  auto* p = reinterpret_cast<void*>(syscall(SYS_mmap, addr, len, prot, flags, fd, off));
  if (p != MAP_FAILED && (flags & MAP_ANONYMOUS)) alloccount::Mapped(int64_t(len));
  return p;
}
int munmap(void* addr, size_t len) {
  const int rc = static_cast<int>(syscall(SYS_munmap, addr, len));
  if (rc == 0) alloccount::Mapped(-int64_t(len));
  return rc;
}
int posix_memalign(void** out, size_t a, size_t n) {
  void* p = memalign(a, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}
