/*
 * Keeps the item list and each item's back pointer in step: InsertItem and RemoveItem change both,
 * and moving, adding and freeing items go through them. An item leaves its collection in
 * BeforeDestruction, which is what lets Clear and Delete simply free it. Position and identity are
 * separate: Index is searched for in the list, while the ID is handed out on insertion.
 */
#include "rtl/rtti/Collection.h"

#include <algorithm>

#include "rtl/rtti/ClassBuilder.h"

namespace rtl {

const ClassInfo& TCollectionItem::StaticClass() {
  static const ClassInfo info = ClassBuilder<TCollectionItem, TPersistent>("TCollectionItem").Build();
  return info;
}

const ClassInfo& TCollection::StaticClass() {
  static const ClassInfo info = ClassBuilder<TCollection, TPersistent>("TCollection").Build();
  return info;
}

// ---- TCollectionItem ---------------------------------------------------------------

void TCollectionItem::SetCollection(TCollection* collection) {
  // Without this return, setting the same collection again would move the item to the end and give
  // it a new ID.
  if (collection == FCollection) return;
  if (FCollection) FCollection->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

int32_t TCollectionItem::Index() const {
  if (!FCollection) return -1;
  const auto& items = FCollection->FItems;
  const auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int32_t>(it - items.begin());
}

void TCollectionItem::SetIndex(int32_t index) {
  const int32_t current = Index();
  // An item outside a collection has index -1, so this test must come first, before FCollection is
  // used.
  if (current < 0 || index < 0 || index >= FCollection->Count() || index == current) return;
  auto& items = FCollection->FItems;
  items.erase(items.begin() + current);
  // The index is the final position, counted after the removal: moving A to 2 in A B C D leaves B
  // C D, then gives B C A D.
  items.insert(items.begin() + index, this);
}

TPersistent* TCollectionItem::GetOwner() const { return FCollection; }

std::string TCollectionItem::GetNamePath() const {
  if (FCollection) return FCollection->GetNamePath() + "[" + std::to_string(Index()) + "]";
  return ClassName();
}

void TCollectionItem::BeforeDestruction() { SetCollection(nullptr); }

// ---- TCollection -------------------------------------------------------------------

TCollection::TCollection(const ClassInfo& itemClass) : FItemClass(&itemClass) {
  if (!itemClass.InheritsFrom(TCollectionItem::StaticClass())) {
    throw EListError("Collection item class " + itemClass.Name + " is not a TCollectionItem");
  }
}

TCollectionItem* TCollection::Items(int32_t index) const noexcept {
  if (index < 0 || index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  if (!FItemClass->Create) throw EListError("Collection item class " + FItemClass->Name + " has no constructor");
  // The owner frees the object if the type check below throws.
  Owned<TObject> made(FItemClass->Create());
  auto* item = dynamic_cast<TCollectionItem*>(made.get());
  if (!item) throw EListError("Collection item class " + FItemClass->Name + " made no TCollectionItem");
  made.release();
  InsertItem(item);
  return item;
}

TCollectionItem* TCollection::Insert(int32_t index) {
  TCollectionItem* item = Add();
  // A bad index is ignored by SetIndex, which leaves the new item at the end.
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int32_t index) { Free(Items(index)); }

// The loop ends because freeing an item takes it out of FItems. Going from the back avoids
// shifting the remaining items.
void TCollection::Clear() {
  while (!FItems.empty()) Free(FItems.back());
}

TCollectionItem* TCollection::FindItemID(int32_t id) const noexcept {
  for (TCollectionItem* item : FItems) {
    if (item->FID == id) return item;
  }
  return nullptr;
}

void TCollection::Assign(TPersistent* source) {
  if (auto* other = dynamic_cast<TCollection*>(source)) {
    if (other == this) return;
    // The update ends even when an item refuses its copy.
    struct Update {
      TCollection& c;
      explicit Update(TCollection& collection) : c(collection) { c.BeginUpdate(); }
      ~Update() { c.EndUpdate(); }
    } update(*this);
    Clear();
    // Copies keep the source's order but not its IDs. Clear does not reset FNextID, so a
    // collection that had used 0 to 2 numbers its copies from 3. If an item throws, those already
    // added stay.
    for (TCollectionItem* item : other->FItems) Add()->Assign(item);
    return;
  }
  TPersistent::Assign(source);
}

void TCollection::BeforeDestruction() { Clear(); }

void TCollection::InsertItem(TCollectionItem* item) {
  FItems.push_back(item);
  item->FCollection = this;
  // An ID is not reused after a deletion, and an item moved here from another collection loses its
  // former ID.
  item->FID = FNextID++;
}

void TCollection::RemoveItem(TCollectionItem* item) {
  const auto it = std::find(FItems.begin(), FItems.end(), item);
  if (it != FItems.end()) FItems.erase(it);
  item->FCollection = nullptr;
}

}  // namespace rtl
