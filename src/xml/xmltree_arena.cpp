#include "xml/xmltree_arena.h"

#include <new>

namespace xml {

namespace {
constexpr size_t kMaxBlock = 1024 * 1024;
constexpr size_t kLink = 8;  // the block's first word links to the previous block
}  // namespace

TXmlArena::~TXmlArena() {
  while (FBlocks) {
    void* prev = *static_cast<void**>(FBlocks);
    ::operator delete(FBlocks);
    FBlocks = prev;
  }
}

void* TXmlArena::AllocateSlow(size_t n) {
  // Blocks grow to 1 MiB; a request larger than a quarter block gets one of
  // its own, so the current block's rest is not lost to it.
  if (n > FNextBlock / 4) {
    char* block = static_cast<char*>(::operator new(kLink + n));
    if (FBlocks) {
      // Behind the current block, which stays the one to allocate from.
      *reinterpret_cast<void**>(block) = *static_cast<void**>(FBlocks);
      *static_cast<void**>(FBlocks) = block;
    } else {
      *reinterpret_cast<void**>(block) = nullptr;
      FBlocks = block;
    }
    return block + kLink;
  }
  char* block = static_cast<char*>(::operator new(FNextBlock));
  *reinterpret_cast<void**>(block) = FBlocks;
  FBlocks = block;
  FCur = block + kLink;
  FEnd = block + FNextBlock;
  if (FNextBlock < kMaxBlock) FNextBlock *= 2;
  void* p = FCur;
  FCur += n;
  return p;
}

void* TXmlAllocation::New(size_t n) {
  auto* p = static_cast<TXmlArena**>(::operator new(n + sizeof(TXmlArena*)));
  *p = nullptr;
  return p + 1;
}

void* TXmlAllocation::New(size_t n, TXmlArena& anArena) {
  auto* p = static_cast<TXmlArena**>(anArena.Allocate(n + sizeof(TXmlArena*)));
  *p = &anArena;
  ++anArena.FMade;
  return p + 1;
}

void TXmlAllocation::Delete(void* p) noexcept {
  if (!p) return;
  TXmlArena** head = static_cast<TXmlArena**>(p) - 1;
  if (TXmlArena* arena = *head) arena->Release();
  else ::operator delete(head);
}

}  // namespace xml
