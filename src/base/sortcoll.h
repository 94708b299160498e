// Keyed sorted collections: TSortCollection keeps TIdentItem objects in the
// order of their integer identity, under its own re-entrant lock, with a
// policy for identities it already holds and the hooks through which the
// serialiser's reader merges incoming items into an existing collection.
//
// The items of a TSortCollection are rtl::TObject pointers (held as the base
// collection's untyped slots); the collection owns them and frees them with
// rtl::Free. Every change and every binary search takes the lock; positional
// reads (At, Count) and the linear searches do not: a caller that needs a
// consistent view while other threads change the collection holds the lock
// around them (EnterChangeCS/LeaveChangeCS).
//
// Items and collections copy and compare themselves through the run-time type
// information of their published properties (sortcoll_assign.cpp), so that a
// descendant needs no copy or comparison code of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "base/BCollect.h"
#include "rtl/rtti/Object.h"
#include "rtl/rtti/Persistent.h"
#include "rtl/Sync.h"

namespace rtl {
class TCollection;
class TStrings;
}  // namespace rtl

namespace base {

class TSortCollection;

// True when the two objects differ in class or in a compared published
// property: ordinals, Int64 and strings (case-sensitive) are compared, floats,
// methods, variants, arrays, records and interfaces are not; an object
// property is compared by class and, for persistent objects, by contents
// (keyed collections by IsDifferent, collections by IsDiffCol). Nil equals
// only nil. A pair of objects met again further down the same comparison (a
// cycle in the object graph) counts as equal there, so every comparison ends;
// a graph nested deeper than the comparison allows raises EListError.
bool IsDiffProps(const rtl::TObject* obj1, const rtl::TObject* obj2);
// The same for two collections with their items: their properties, their item
// classes, their counts, then item by item.
bool IsDiffCol(const rtl::TCollection* col1, const rtl::TCollection* col2);

// An object with an integer identity.
class TIdentItem : public rtl::TPersistent {
  RTL_DESCRIBED_CLASS(TIdentItem)
public:
  virtual int32_t GetIdent() const = 0;
  // The body of the constructor with an identity; the plain item keeps no identity.
  virtual void CreateWithID(int32_t) {}
  // The collection the item belongs to; none here (descendants that link their
  // items to a collection override it).
  virtual TSortCollection* GetParent() const { return nullptr; }
  // Takes the item out of its parent without freeing it.
  virtual void DeleteFromParent();
  // "<class name> #<identity>".
  virtual std::string ToString() const;
  virtual bool CanBeTransfered(TSortCollection* owner, rtl::TWriter* writer);

  // IsDiffProps(this item, other).
  virtual bool isDifferent(const rtl::TObject* other) const;
  // Copies one published property from source: a property without a setter is
  // skipped unless it holds an object, and so is one not stored for source.
  // An object property has the item's own object assigned from source's (the
  // reference is not copied); a conversion error from that Assign is
  // swallowed. The item's own owners and objects being assigned already in
  // this copy are left alone, so that a back reference cannot free the item
  // or loop. Arrays, records and interfaces are not copied.
  virtual void AssignProperty(rtl::TPersistent* source, const rtl::PropInfo& propInfo);
  // Copies the published properties of the two objects' common class (the
  // ancestor of the two), all of them or only those that aPropNames holds.
  // Without a common class, the persistent object's Assign (a conversion error).
  virtual void AssignWithList(rtl::TPersistent* aSource, const rtl::TStrings* aPropNames);
  // From another TIdentItem: AssignWithList(source, nil); otherwise the
  // persistent object's Assign.
  void Assign(rtl::TPersistent* source) override;

  rtl::TPersistent* GetOwner() const override;
  // "<parent's name path>[<identity>]", or "<class name>(<identity>)" without a parent.
  std::string GetNamePath() const override;
  // Leaves the parent first, unless the parent is freeing all its items.
  void BeforeDestruction() override;
};

// The item that keeps its identity in a field.
class TIntegerID : public TIdentItem {
  RTL_DESCRIBED_CLASS(TIntegerID)
public:
  TIntegerID() = default;
  explicit TIntegerID(int32_t ident) : InternalIntegerIDIdentField(ident) {}

  int32_t GetIdent() const override { return InternalIntegerIDIdentField; }
  void CreateWithID(int32_t ident) override { InternalIntegerIDIdentField = ident; }
  // Stores the new identity and moves the item to its new place in the parent.
  virtual void SetIdent(int32_t newIdent);

  int32_t InternalIntegerIDIdentField = 0;
};

class TSortCollection : public TBCollection {
  RTL_DESCRIBED_CLASS(TSortCollection)
public:
  // The virtual constructor: limit 128, delta 384, dupAccept, no item class.
  TSortCollection();
  TSortCollection(int32_t aLimit, int32_t aDelta);
  void BeforeDestruction() override;

  // Frees the item object.
  void FreeItem(void* item) override;
  // Ascending identity: 1, -1 or 0.
  int32_t Compare(void* key1, void* key2) override;
  void AtDelete(int32_t index) override;
  void AtInsert(int32_t index, void* item) override;
  void FreeAll() override;
  // InsertSort, result dropped: a refused item stays the caller's.
  void Insert(void* item) override;
  // Under the lock. False with index 0 for a key that is not a TIdentItem and
  // while FreeAll runs.
  bool FindKey(void* key, int32_t& index) override;
  // Under the lock, by the duplicates policy: the index, or -1 when refused
  // (dupIgnore); dupError raises through DuplicateError. A refused item is not freed.
  int32_t InsertSort(void* item) override;

  virtual void SetItemClass(const rtl::ClassInfo* itemClass);
  // Makes an item of the item class with that identity and inserts it; nil
  // without an item class or when dupIgnore refuses it (the item is freed;
  // under dupError it is freed and the error passes on).
  virtual TIdentItem* AddNewItem(int32_t newID);
  // Raises EListError "Item with key <id> already exists in collection <user name>".
  virtual void DuplicateError(int32_t key);

  // Hooks of the serialiser's reader when it merges into this collection.
  virtual void ItemLoaded(TIdentItem* item, bool aNew, bool somethingChanged);
  virtual bool NeedCompareReadedItems(rtl::TReader* reader);
  virtual bool IgnoreAdditionError();
  virtual void LoadingException(TIdentItem* item, bool aNew, bool& reRaise);
  virtual bool LoadingCanModify(TIdentItem*& item, bool wantDelete);
  virtual void Loaded(rtl::TReader* reader, int32_t itemsDeleted);
  // Deletes and frees every item of that identity that LoadingCanModify lets go.
  virtual void DeleteNotLoadedItem(int32_t ident);

  // True when IsDiffProps(this, other), when the counts differ, or at the
  // first position whose two items differ (isDifferent).
  virtual bool IsDifferent(const rtl::TObject* other) const;
  // The item class and the duplicates policy become source's.
  virtual void AssignProperties(TSortCollection* source);
  // From another TSortCollection: its item class and policy, then, under this
  // collection's lock, every item freed and a new item of each of source's
  // identities (in source's order) assigned from source's item; an identity
  // AddNewItem refuses is skipped. From itself nothing happens; from nil the
  // collection is emptied and loses its item class; from another object, the
  // persistent object's Assign.
  void Assign(rtl::TPersistent* source) override;

  virtual std::string GetUserName() const;
  // "<user name>(<count> items)".
  virtual std::string ToString() const;
  // Index of the last item with that identity, -1 when none. No lock.
  virtual int32_t IdentIndex(int32_t aIdent) const;

  TIdentItem* At(int32_t index) const noexcept;
  // Under the lock: binary search by identity.
  bool FindIDItemPos(int32_t key, int32_t& position);
  TIdentItem* FindIdItem(int32_t key);
  void EnterChangeCS() { CS.lock(); }
  void LeaveChangeCS() { CS.unlock(); }

  rtl::TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(rtl::TDuplicates value) noexcept { FDuplicates = value; }
  const rtl::ClassInfo* ItemClass() const noexcept { return FItemClass; }
  bool IsInFreeAll() const noexcept { return InFreeAll; }

  bool InLoading = false;
  int32_t InWritingCount = 0;
  bool InDeleteFromParent = false;

private:
  static TIdentItem* AsIdentItem(void* p) noexcept;
  // AtDelete with InDeleteFromParent set around it.
  void DeleteMarked(int32_t index);
  friend class TIdentItem;

  rtl::TDuplicates FDuplicates = rtl::dupAccept;
  const rtl::ClassInfo* FItemClass = nullptr;
  rtl::TCriticalSection CS;
  rtl::Owned<TIntegerID> ForCompare;
  bool InFreeAll = false;
};

}  // namespace base
