// The two arrays of a node: its attributes, and its children (or those of a
// list without an owner), each child held by one counted reference. The
// parser gives each array its storage from the tree's arena, as large as
// needed (a short attribute list grows where it stands while it is read);
// any later growth moves it to the heap, so editing a parsed tree never
// makes its arena grow.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "rtl/Variant.h"
#include "rtl/os/LargeBlock.h"
#include "xml/xmltree_arena.h"

namespace xml {

struct TXmlAttrData {
  int32_t NameID;
  rtl::Variant Value;
};

namespace detail {
// Capacity with a flag in its top bit: storage from an arena, not to be freed.
inline constexpr uint32_t kInArena = 0x80000000u;

// Heap storage of an array, freed with the size it was taken with: a large
// one on large pages, as filling it would otherwise fault page by page.
inline void* AllocateArray(size_t aBytes) {
  return aBytes >= rtl::os::kLargeBlockSize ? rtl::os::AllocateZeroedArea(aBytes) : ::operator new(aBytes);
}
inline void FreeArray(void* p, size_t aBytes) noexcept {
  if (aBytes >= rtl::os::kLargeBlockSize) rtl::os::FreeZeroedArea(p, aBytes);
  else ::operator delete(p);
}

// The same for a std::vector that may grow to many megabytes (the parser's
// and the teardown's lists of nodes).
template <class T>
struct TArrayAllocator {
  using value_type = T;
  TArrayAllocator() noexcept = default;
  template <class U>
  TArrayAllocator(const TArrayAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateArray(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { FreeArray(p, n * sizeof(T)); }
  friend bool operator==(const TArrayAllocator&, const TArrayAllocator&) noexcept { return true; }
};
}  // namespace detail

// The attributes: one pointer in the node, none of whose storage exists
// while there are none; the count and capacity head the storage.
class TXmlAttrArray {
public:
  static constexpr uint32_t kArenaAttrs = 64;

  TXmlAttrArray() noexcept = default;
  ~TXmlAttrArray() { Release(); }
  TXmlAttrArray(const TXmlAttrArray& o) { CopyFrom(o); }
  TXmlAttrArray& operator=(const TXmlAttrArray& o) {
    if (this != &o) {
      clear();
      CopyFrom(o);
    }
    return *this;
  }

  size_t size() const noexcept { return FHead ? FHead->Count : 0; }
  size_t capacity() const noexcept { return FHead ? FHead->Cap & ~detail::kInArena : 0; }
  bool empty() const noexcept { return size() == 0; }
  TXmlAttrData* begin() noexcept { return FHead ? Items() : nullptr; }
  TXmlAttrData* end() noexcept { return begin() + size(); }
  const TXmlAttrData* begin() const noexcept { return FHead ? Items() : nullptr; }
  const TXmlAttrData* end() const noexcept { return begin() + size(); }
  TXmlAttrData& operator[](size_t i) noexcept { return Items()[i]; }
  const TXmlAttrData& operator[](size_t i) const noexcept { return Items()[i]; }
  const TXmlAttrData& at(size_t i) const {
    if (i >= size()) throw std::out_of_range("attribute index out of range");
    return Items()[i];
  }

  void reserve(size_t n) {
    if (n > capacity()) MoveTo(n);
  }
  void push_back(TXmlAttrData&& a) {
    const size_t n = size();
    if (n == capacity()) MoveTo(n ? n * 2 : 4);
    new (Items() + n) TXmlAttrData(std::move(a));
    ++FHead->Count;
  }
  void erase(TXmlAttrData* it) {
    for (TXmlAttrData* p = it; p + 1 < end(); ++p) *p = std::move(p[1]);
    Items()[--FHead->Count].~TXmlAttrData();
  }
  void clear() noexcept {
    if (!FHead) return;
    for (uint32_t i = 0; i < FHead->Count; ++i) Items()[i].~TXmlAttrData();
    FHead->Count = 0;
  }
  // The parser's filling: room for one more attribute in arena storage, which
  // grows where it stands while nothing else was taken from the arena since.
  // The caller constructs the attribute there, then calls CommitOne.
  void* RoomInArena(TXmlArena& anArena) {
    const size_t n = size();
    if (n < capacity()) return Items() + n;
    if (FHead && (FHead->Cap & detail::kInArena) && anArena.Extend(Items() + n, sizeof(TXmlAttrData))) {
      ++FHead->Cap;
      return Items() + n;
    }
    // A long list goes to the heap, where the old storage is given back as
    // it grows (fourfold, as every attribute moves each time); the arena
    // keeps short ones.
    if (n >= kArenaAttrs) {
      MoveTo(n * 4);
      return Items() + n;
    }
    const size_t m = n ? n * 2 : 1;
    auto* head = static_cast<THead*>(anArena.Allocate(Bytes(m)));
    MoveItems(head, m | detail::kInArena);
    return Items() + n;
  }
  void CommitOne() noexcept { ++FHead->Count; }
  // Whether the storage is the heap's (to be freed), not an arena's.
  bool OnHeap() const noexcept { return FHead && !(FHead->Cap & detail::kInArena); }

private:
  struct THead {
    uint32_t Count;
    uint32_t Cap;  // with kInArena
  };
  static_assert(sizeof(THead) % alignof(TXmlAttrData) == 0, "the attributes follow the head aligned");
  static size_t Bytes(size_t aCap) noexcept { return sizeof(THead) + aCap * sizeof(TXmlAttrData); }
  TXmlAttrData* Items() const noexcept { return reinterpret_cast<TXmlAttrData*>(FHead + 1); }

  void FreeStorage() noexcept {
    if (OnHeap()) detail::FreeArray(FHead, Bytes(capacity()));
  }
  void Release() noexcept {
    clear();
    FreeStorage();
    FHead = nullptr;
  }
  // Moves the attributes into new storage at aHead of capacity aCap (with
  // its flag), giving back the old.
  void MoveItems(THead* aHead, uint32_t aCap) noexcept {
    auto* to = reinterpret_cast<TXmlAttrData*>(aHead + 1);
    const uint32_t n = static_cast<uint32_t>(size());
    for (uint32_t i = 0; i < n; ++i) {
      new (to + i) TXmlAttrData(std::move(Items()[i]));
      Items()[i].~TXmlAttrData();
    }
    FreeStorage();
    aHead->Count = n;
    aHead->Cap = aCap;
    FHead = aHead;
  }
  void MoveTo(size_t n) { MoveItems(static_cast<THead*>(detail::AllocateArray(Bytes(n))), static_cast<uint32_t>(n)); }
  void CopyFrom(const TXmlAttrArray& o) {
    const size_t n = o.size();
    if (n > capacity()) MoveTo(n);
    for (size_t i = 0; i < n; ++i) {
      new (Items() + i) TXmlAttrData(o.Items()[i]);
      ++FHead->Count;  // counted one by one: a copy that throws leaves no stray attribute
    }
  }

  THead* FHead = nullptr;
};

// Node pointers, each holding one counted reference on its node (T has
// AddRef and Release). A single node is held in the array itself, so the
// commonest list, an element's one text, costs no storage of its own.
template <class T>
class TXmlRefArray {
public:
  TXmlRefArray() noexcept = default;
  ~TXmlRefArray() { Release(); }
  TXmlRefArray(const TXmlRefArray&) = delete;
  TXmlRefArray& operator=(const TXmlRefArray&) = delete;

  size_t size() const noexcept { return FCount; }
  bool empty() const noexcept { return FCount == 0; }
  T* const* begin() const noexcept { return capacity() ? FData : &FOne; }
  T* const* end() const noexcept { return begin() + FCount; }
  T* operator[](size_t i) const noexcept { return begin()[i]; }
  // A mark the owner may set and read; the array keeps it through growth.
  void Mark() noexcept { FCap |= kMarked; }
  bool Marked() const noexcept { return (FCap & kMarked) != 0; }

  // Takes a new reference on p.
  void insert(size_t at, T* p) {
    Grow(1);
    T** data = Data();
    if (at < FCount) std::memmove(data + at + 1, data + at, (FCount - at) * sizeof(T*));
    p->AddRef();
    data[at] = p;
    ++FCount;
  }
  void push_back(T* p) { insert(FCount, p); }
  // Appends n pointers, taking over a reference the caller holds on each.
  void append_adopted(T* const* p, size_t n) {
    Grow(n);
    T** data = Data();
    if (n == 1) data[FCount] = p[0];  // most lists: no library call for one
    else if (n) std::memcpy(data + FCount, p, n * sizeof(T*));
    FCount += static_cast<uint32_t>(n);
  }
  // Takes over a reference the caller holds on p.
  void push_back_adopted(T* p) { append_adopted(&p, 1); }
  // Removes the pointer at `at` and hands its reference to the caller.
  T* take(size_t at) noexcept {
    T** data = Data();
    T* p = data[at];
    std::memmove(data + at, data + at + 1, (FCount - at - 1) * sizeof(T*));
    --FCount;
    return p;
  }
  // Removes the last pointer and hands its reference to the caller.
  T* pop_back_taken() noexcept { return Data()[--FCount]; }
  // Puts p at `at` (a new reference) and hands the old one's to the caller.
  T* exchange(size_t at, T* p) noexcept {
    p->AddRef();
    return std::exchange(Data()[at], p);
  }
  // Exchanges the whole content, storage, references and mark.
  void swap(TXmlRefArray& o) noexcept {
    std::swap(FData, o.FData);
    std::swap(FCount, o.FCount);
    std::swap(FCap, o.FCap);
  }
  void clear() noexcept {
    // Released from the last, with the count already down, so a release
    // that reaches back into this array sees it consistent.
    while (FCount > 0) {
      T* p = Data()[--FCount];
      p->Release();
    }
  }
  // Whether the storage is the heap's (to be freed), not an arena's or the
  // array's own.
  bool OnHeap() const noexcept { return capacity() && !(FCap & detail::kInArena); }
  // Moves arena storage to the heap (for an array that may outlive its arena).
  void LeaveArena() {
    if (FCap & detail::kInArena) MoveTo(FCount ? FCount : 1);
  }

  // The parser's first storage: room for n, from the arena.
  void ReserveInArena(TXmlArena& anArena, size_t n) {
    if (n <= capacity()) return;
    auto* p = static_cast<T**>(anArena.Allocate(n * sizeof(T*)));
    if (FCount) std::memcpy(p, begin(), FCount * sizeof(T*));
    FreeStorage();
    FData = p;
    FCap = static_cast<uint32_t>(n) | detail::kInArena | (FCap & kMarked);
  }

private:
  static constexpr uint32_t kMarked = 0x40000000u;
  size_t capacity() const noexcept { return FCap & ~(detail::kInArena | kMarked); }
  T** Data() noexcept { return capacity() ? FData : &FOne; }
  // Room for n more: the first single node stays in the array itself.
  void Grow(size_t n) {
    const size_t room = capacity() ? capacity() : 1;
    if (FCount + n > room) MoveTo(std::max(FCount + n, std::max(size_t(FCount) * 2, size_t(4))));
  }
  void FreeStorage() noexcept {
    if (capacity() && !(FCap & detail::kInArena)) ::operator delete(FData);
  }
  void Release() noexcept {
    clear();
    FreeStorage();
    FData = nullptr;
    FCap = 0;
  }
  void MoveTo(size_t n) {
    auto* p = static_cast<T**>(::operator new(n * sizeof(T*)));
    if (FCount) std::memcpy(p, begin(), FCount * sizeof(T*));
    FreeStorage();
    FData = p;
    FCap = static_cast<uint32_t>(n) | (FCap & kMarked);
  }

  union {
    T** FData = nullptr;  // the storage, while there is any (capacity above 0)
    T* FOne;              // else the single node, if any
  };
  uint32_t FCount = 0;
  uint32_t FCap = 0;
};

}  // namespace xml
