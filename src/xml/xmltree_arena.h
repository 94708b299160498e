// Block allocation for the nodes of a parsed tree. The parser takes its nodes
// and their first attribute and child arrays from one arena; freeing the tree
// then costs no heap call per node. An arena counts the objects living in it
// (and its holder, the document that parses into it) and goes when the last
// of them does, so a node held beyond its document keeps its memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "rtl/Ref.h"

namespace xml {

class TXmlArena {
public:
  // A new arena, held once by the caller.
  static TXmlArena* Create() { return new TXmlArena; }
  TXmlArena(const TXmlArena&) = delete;
  TXmlArena& operator=(const TXmlArena&) = delete;

  void AddRef(int32_t n = 1) noexcept { FCount.fetch_add(n, std::memory_order_relaxed); }
  void Release() noexcept {
    if (FCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // n releases at once (a tree freeing many of its objects).
  void Release(int32_t n) noexcept {
    if (n > 0 && FCount.fetch_sub(n, std::memory_order_acq_rel) == n) delete this;
  }

  // Holds o (one counted reference) until the arena goes: the parse's name
  // table, which its nodes then use without a count of their own.
  void Keep(const rtl::TRefCounted& o) noexcept {
    if (FKept == &o) return;
    o.AddRef();
    if (FKept) FKept->Release();
    FKept = &o;
  }

  // The builder's step after making objects: they count from now on.
  void CountMade() noexcept {
    if (FMade > 0) AddRef(std::exchange(FMade, 0));
  }

  // n bytes aligned to 8, valid as long as the arena lives; never freed one
  // by one. Not thread-safe: a tree is built by one thread at a time.
  void* Allocate(size_t n) {
    n = (n + 7) & ~size_t(7);
    if (static_cast<size_t>(FEnd - FCur) < n) return AllocateSlow(n);
    void* p = FCur;
    FCur += n;
    return p;
  }

  // Grows the latest allocation, which ends at `anEnd`, by n bytes where it
  // stands when the block has room; false otherwise.
  bool Extend(const void* anEnd, size_t n) noexcept {
    n = (n + 7) & ~size_t(7);
    if (FCur != anEnd || static_cast<size_t>(FEnd - FCur) < n) return false;
    FCur += n;
    return true;
  }

private:
  TXmlArena() = default;
  ~TXmlArena();
  void* AllocateSlow(size_t n);

  friend struct TXmlAllocation;
  std::atomic<int32_t> FCount{1};
  // Objects made here whose count the builder adds in one step (CountMade).
  int32_t FMade = 0;
  char* FCur = nullptr;
  char* FEnd = nullptr;
  void* FBlocks = nullptr;  // singly linked through each block's head
  size_t FNextBlock = 16 * 1024;
  size_t FHeld = 0;  // bytes of all blocks
  const rtl::TRefCounted* FKept = nullptr;
};

// Every counted object of the library is allocated with one word in front
// that names its arena (nullptr: the heap), so that its last release gives
// the memory back to the right place.
struct TXmlAllocation {
  static void* New(size_t n);
  // In the arena, counted by the arena's next CountMade (its builder, the
  // parser, holds the arena until then).
  static void* New(size_t n, TXmlArena& anArena);
  static void Delete(void* p) noexcept;
  // An arena object whose construction failed, before CountMade.
  static void Unmake(void* p) noexcept { --ArenaOf(p)->FMade; }
  // The arena an object was allocated from, nullptr for the heap.
  static TXmlArena* ArenaOf(const void* p) noexcept {
    return *reinterpret_cast<TXmlArena* const*>(static_cast<const char*>(p) - kHeader);
  }
  // The word in front, 8 bytes on every target so the object stays aligned
  // for its 8-byte members.
  static constexpr size_t kHeader = 8;
};

}  // namespace xml
