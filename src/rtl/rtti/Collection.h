// TCollection: an owned list of items of one item class, created through the
// item class's virtual constructor (so a reader can fill a collection from the
// class alone). An item belongs to at most one collection; freeing the
// collection frees its items, and freeing an item takes it out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/rtti/Persistent.h"

namespace rtl {

class TCollection;

class TCollectionItem : public TPersistent {
  RTL_DESCRIBED_CLASS(TCollectionItem)
public:
  TCollectionItem() = default;

  TCollection* Collection() const noexcept { return FCollection; }
  // Moves the item to another collection (nil: out of any), keeping it alive.
  void SetCollection(TCollection* collection);
  int32_t ID() const noexcept { return FID; }
  int32_t Index() const;
  void SetIndex(int32_t index);
  virtual std::string DisplayName() const { return ClassName(); }

  TPersistent* GetOwner() const override;
  // "<collection's name path>[<index>]" inside a collection, else the class name.
  std::string GetNamePath() const override;
  void BeforeDestruction() override;

private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int32_t FID = 0;
};

class TCollection : public TPersistent {
  RTL_DESCRIBED_CLASS(TCollection)
public:
  // `itemClass` must describe a TCollectionItem descendant with a constructor.
  explicit TCollection(const ClassInfo& itemClass = TCollectionItem::StaticClass());

  const ClassInfo& ItemClass() const noexcept { return *FItemClass; }
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Nil for a bad index.
  TCollectionItem* Items(int32_t index) const noexcept;
  TCollectionItem* Add();
  TCollectionItem* Insert(int32_t index);
  // Frees the item at a good index; a bad index is ignored.
  void Delete(int32_t index);
  void Clear();
  TCollectionItem* FindItemID(int32_t id) const noexcept;

  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate() noexcept { if (FUpdateCount > 0) --FUpdateCount; }
  int32_t UpdateCount() const noexcept { return FUpdateCount; }

  // Same item class: replaces the items by copies of the source's items.
  void Assign(TPersistent* source) override;
  void BeforeDestruction() override;

private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  const ClassInfo* FItemClass;
  std::vector<TCollectionItem*> FItems;
  int32_t FNextID = 0;
  int32_t FUpdateCount = 0;
};

}  // namespace rtl
