/*
 * Keeps a growable array of untyped pointers, with linear and binary look-up, sorted insertion and
 * an in-place sort. Slots below FCount are in use and FLimit is the size of the array, so FCount
 * must not exceed FLimit; insertion grows the array through SetLimit when the two meet. Order and
 * equality both come from Compare, and the binary search can be relied on only while the items
 * stand in that order, kept by InsertSort or made by Sort.
 */
#include "base/BCollect.h"

#include <algorithm>
#include <cstring>

#include "rtl/rtti/ClassBuilder.h"

namespace base {

const rtl::ClassInfo& TBCollection::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TBCollection, rtl::TPersistent>("TBCollection").Build();
  return info;
}

TBCollection::TBCollection(int32_t aLimit, int32_t aDelta) {
  SetDelta(aDelta);
  SetLimit(aLimit);
}

void TBCollection::BeforeDestruction() {
  // SetLimit does not go below FCount, so the items must be gone before the array can be released.
  FreeAll();
  SetLimit(0);
}

void TBCollection::FreeItem(void*) {}

int32_t TBCollection::Compare(void* key1, void* key2) {
  // Compared as integers, because < on pointers to unrelated objects has no specified result.
  const auto a = reinterpret_cast<uintptr_t>(key1);
  const auto b = reinterpret_cast<uintptr_t>(key2);
  return a < b ? -1 : (a > b ? 1 : 0);
}

void* TBCollection::At(int32_t index) const noexcept {
  if (index < 0 || index >= FCount) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

void TBCollection::SetLimit(int32_t aLimit) {
  aLimit = std::clamp(std::max(aLimit, FCount), 0, MaxCollectionSize);
  if (aLimit == FLimit) return;
  // Slots gained hold nil; 0 releases the array.
  FItems.resize(static_cast<size_t>(aLimit), nullptr);
  // Resizing to zero may keep the vector's memory; the swap hands it to a temporary that frees it.
  if (aLimit == 0) std::vector<void*>().swap(FItems);
  FLimit = aLimit;
}

void TBCollection::SetCount(int32_t aCount) {
  aCount = std::clamp(aCount, 0, MaxCollectionSize);
  if (aCount > FLimit) SetLimit(aCount);
  // Lowering the count leaves old pointers in the slots above it, so they are cleared when the
  // count rises again.
  for (int32_t i = FCount; i < aCount; ++i) FItems[static_cast<size_t>(i)] = nullptr;
  FCount = aCount;
}

void TBCollection::Exchange(int32_t i, int32_t j) noexcept {
  if (i < 0 || i >= FCount || j < 0 || j >= FCount) return;
  std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
}

void TBCollection::AtDelete(int32_t index) {
  if (index < 0 || index >= FCount) return;
  --FCount;
  std::memmove(&FItems[static_cast<size_t>(index)], &FItems[static_cast<size_t>(index) + 1],
               static_cast<size_t>(FCount - index) * sizeof(void*));
  FItems[static_cast<size_t>(FCount)] = nullptr;
}

void TBCollection::AtInsert(int32_t index, void* item) {
  if (index < 0 || index > FCount) return;
  if (FCount == FLimit) {
    // In 64 bits: a fifth more than the limit, or one delta more while the
    // collection is at most five deltas large.
    const int64_t limit = FLimit;
    // With a delta of 4, a limit of 20 grows to 24 and a limit of 30 to 36.
    const int64_t grown = int64_t{FDelta} * 5 < limit ? limit * 6 / 5 : limit + FDelta;
    SetLimit(static_cast<int32_t>(std::min<int64_t>(grown, MaxCollectionSize)));
    if (FCount == FLimit) return;  // at the maximum: not inserted
  }
  std::memmove(&FItems[static_cast<size_t>(index) + 1], &FItems[static_cast<size_t>(index)],
               static_cast<size_t>(FCount - index) * sizeof(void*));
  FItems[static_cast<size_t>(index)] = item;
  ++FCount;
}

void TBCollection::FreeAll() {
  for (int32_t i = FCount - 1; i >= 0; --i) {
    try {
      FreeItem(At(i));
    } catch (...) {
      // One item that fails to end must not keep the others alive.
    }
  }
  DeleteAll();
}

void TBCollection::Insert(void* item) { AtInsert(FCount, item); }

// Scans from the front and needs no sorting; after a miss index equals FCount.
bool TBCollection::LocateKey(void* key, int32_t& index) {
  for (index = 0; index < FCount; ++index) {
    if (Compare(At(index), key) == 0) return true;
  }
  return false;
}

bool TBCollection::LocateItem(void* key, void*& item) {
  int32_t index = 0;
  const bool found = LocateKey(key, index);
  item = found ? At(index) : nullptr;
  return found;
}

// Binary search by halving steps from slot 0. On a miss, index is where key belongs: for 10 20 30
// 40 50 and key 35 it visits slots 0, 4, 2 and 3 and ends with index 3. On a hit it walks back to
// the first of the equal items.
bool TBCollection::FindKey(void* key, int32_t& index) {
  // Step: the smallest power of two above Count div 2.
  int32_t step = 1;
  for (int32_t half = FCount / 2; half > 0; half /= 2) step *= 2;
  index = 0;
  if (FCount <= 0) return false;
  int32_t c = Compare(At(index), key);
  while (c != 0 && step > 0) {
    index = c < 0 ? index + step : index - step;
    index = std::clamp(index, 0, FCount - 1);
    step /= 2;
    c = Compare(At(index), key);
  }
  if (c < 0) ++index;
  if (c == 0) {
    while (index > 0 && Compare(At(index - 1), key) == 0) --index;
  }
  return c == 0;
}

bool TBCollection::FindItem(void* key, void*& item) {
  int32_t index = 0;
  const bool found = FindKey(key, index);
  item = found ? At(index) : nullptr;
  return found;
}

int32_t TBCollection::InsertSort(void* item) {
  int32_t index = 0;
  FindKey(item, index);
  // AtInsert returns nothing when it refuses an item, so the count tells whether it went in.
  const int32_t before = FCount;
  AtInsert(index, item);
  return FCount > before ? index : -1;
}

void TBCollection::Sort() {
  if (FCount >= 2) QuickSort(0, FCount - 1);
}

void TBCollection::QuickSort(int32_t l, int32_t r) {
  int32_t i;
  do {
    i = l;
    int32_t j = r;
    int32_t p = l + (r - l) / 2;
    do {
      while (Compare(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(p)]) < 0) ++i;
      while (Compare(FItems[static_cast<size_t>(j)], FItems[static_cast<size_t>(p)]) > 0) --j;
      if (i <= j) {
        std::swap(FItems[static_cast<size_t>(i)], FItems[static_cast<size_t>(j)]);
        // The pivot is followed by its slot through the exchange.
        if (p == i) {
          p = j;
        } else if (p == j) {
          p = i;
        }
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the left part is sorted by recursion; the outer loop goes on with the right part from a
    // new l.
    if (l < j) QuickSort(l, j);
    l = i;
  } while (i < r);
}

}  // namespace base
