#include "xml/xmltree_arena.h"

#include <new>

#include "rtl/os/LargeBlock.h"

namespace xml {

namespace {
// Blocks double from 16 KiB to 64 KiB, which the C heap serves from memory
// it keeps; once an arena holds 256 KiB it goes on in large blocks, which
// are kept for reuse as well (rtl/os/LargeBlock.h), so a small document
// costs little and a big one few faults.
constexpr size_t kMaxHeapBlock = 64 * 1024;
constexpr size_t kLargeFrom = 256 * 1024;
// Each block begins with the link to the previous one and its kind.
struct BlockHead {
  void* prev;
  size_t large;  // 1: from AllocateLargeBlock; above 1: an area of that size
};
constexpr size_t kHead = sizeof(BlockHead);
}  // namespace

TXmlArena::~TXmlArena() {
  if (FKept) FKept->Release();
  while (FBlocks) {
    auto* head = static_cast<BlockHead*>(FBlocks);
    void* prev = head->prev;
    if (head->large == 1) rtl::os::FreeLargeBlock(head);
    else if (head->large > 1) rtl::os::FreeZeroedArea(head, head->large);
    else ::operator delete(head);
    FBlocks = prev;
  }
}

void* TXmlArena::AllocateSlow(size_t n) {
  // A request larger than a quarter block gets a block of its own, behind
  // the current one, so the current block's rest is not lost to it.
  const size_t next = FHeld >= kLargeFrom ? rtl::os::kLargeBlockSize : FNextBlock;
  if (n > next / 4) {
    // Large pages for a block of many pages (a long child list), as for the
    // large blocks; it keeps its size to be given back with it.
    const bool many = kHead + n >= rtl::os::kLargeBlockSize;
    auto* head = static_cast<BlockHead*>(many ? rtl::os::AllocateZeroedArea(kHead + n) : ::operator new(kHead + n));
    head->large = many ? kHead + n : 0;
    if (FBlocks) {
      head->prev = static_cast<BlockHead*>(FBlocks)->prev;
      static_cast<BlockHead*>(FBlocks)->prev = head;
    } else {
      head->prev = nullptr;
      FBlocks = head;
    }
    FHeld += n;
    return reinterpret_cast<char*>(head) + kHead;
  }
  BlockHead* head;
  if (next == rtl::os::kLargeBlockSize && FHeld >= kLargeFrom) {
    head = static_cast<BlockHead*>(rtl::os::AllocateLargeBlock());
    head->large = 1;
  } else {
    head = static_cast<BlockHead*>(::operator new(next));
    head->large = 0;
    if (FNextBlock < kMaxHeapBlock) FNextBlock *= 2;
  }
  head->prev = FBlocks;
  FBlocks = head;
  FHeld += next;
  FCur = reinterpret_cast<char*>(head) + kHead;
  FEnd = reinterpret_cast<char*>(head) + next;
  void* p = FCur;
  FCur += n;
  return p;
}

void* TXmlAllocation::New(size_t n) {
  char* p = static_cast<char*>(::operator new(n + kHeader));
  *reinterpret_cast<TXmlArena**>(p) = nullptr;
  return p + kHeader;
}

void* TXmlAllocation::New(size_t n, TXmlArena& anArena) {
  char* p = static_cast<char*>(anArena.Allocate(n + kHeader));
  *reinterpret_cast<TXmlArena**>(p) = &anArena;
  ++anArena.FMade;
  return p + kHeader;
}

void TXmlAllocation::Delete(void* p) noexcept {
  if (!p) return;
  char* head = static_cast<char*>(p) - kHeader;
  if (TXmlArena* arena = *reinterpret_cast<TXmlArena**>(head)) arena->Release();
  else ::operator delete(head);
}

}  // namespace xml
