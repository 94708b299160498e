// TBCollection: a growable array of untyped pointers with overridable ordering
// (Compare) and freeing (FreeItem).
//
// Positional access, insertion and deletion ignore bad indexes (reading gives
// nil); FreeAll frees every item through FreeItem from the last to the first;
// Sort is a quicksort by Compare; FindKey is a binary search for the first item
// equal to a key, or the place where the key would go. Small collections grow
// by Delta slots, larger ones by a fifth. Not locked: one thread at a time.
// End a collection with rtl::Free so that the descendant's FreeAll runs.
#pragma once

#include <cstdint>
#include <vector>

#include "rtl/rtti/Persistent.h"

namespace base {

class TBCollection : public rtl::TPersistent {
  RTL_DESCRIBED_CLASS(TBCollection)
public:
  // The most slots a collection can have.
  static constexpr int32_t MaxCollectionSize = 0x1FFFFFFC;

  // Sets the delta first, then the limit; starts empty.
  TBCollection(int32_t aLimit, int32_t aDelta);

  // Frees the items (FreeAll, the virtual one) and releases the slots.
  void BeforeDestruction() override;

  virtual void FreeItem(void* item);
  // Negative when the first sorts before the second. By default the pointers'
  // order (a three-way compare, so it never wraps).
  virtual int32_t Compare(void* key1, void* key2);
  virtual void AtDelete(int32_t index);
  virtual void AtInsert(int32_t index, void* item);
  virtual void FreeAll();
  virtual void Insert(void* item);
  virtual bool LocateKey(void* key, int32_t& index);
  virtual bool LocateItem(void* key, void*& item);
  virtual void Sort();
  virtual bool FindKey(void* key, int32_t& index);
  virtual bool FindItem(void* key, void*& item);
  // The index where the item went; -1 when it could not be inserted (a
  // collection at its maximum size).
  virtual int32_t InsertSort(void* item);

  void* At(int32_t index) const noexcept;
  void DeleteAll() { SetCount(0); }
  void SetLimit(int32_t aLimit);
  void SetDelta(int32_t aDelta) noexcept { FDelta = aDelta > 0 ? aDelta : 1; }
  void SetCount(int32_t aCount);
  void Exchange(int32_t i, int32_t j) noexcept;
  void QuickSort(int32_t l, int32_t r);

  int32_t Count() const noexcept { return FCount; }
  int32_t Limit() const noexcept { return FLimit; }
  int32_t Delta() const noexcept { return FDelta; }
  void* const* PItems() const noexcept { return FItems.empty() ? nullptr : FItems.data(); }

  // Free for descendants; the collection itself does not use it.
  int32_t SortIndex = 0;

private:
  std::vector<void*> FItems;  // exactly FLimit slots
  int32_t FLimit = 0;
  int32_t FDelta = 1;
  int32_t FCount = 0;
};

}  // namespace base
