/*
 * Keeps objects sorted by integer identity and searches, inserts and deletes them under one
 * re-entrant lock. Insertions find their place through FindKey and Compare and then go through
 * AtInsert, while single removals end in AtDelete. An item with a parent takes itself out when it
 * is destroyed or given a new identity. While FreeAll runs, a flag makes FindKey report nothing,
 * so dying items leave the slots alone. One shared key object, ForCompare, carries the number in
 * binary searches by identity.
 */
#include "base/sortcoll.h"

#include "rtl/rtti/ClassBuilder.h"
#include "rtl/Exceptions.h"

namespace base {

using Lock = std::lock_guard<rtl::TCriticalSection>;

// ---- TIdentItem --------------------------------------------------------------------

const rtl::ClassInfo& TIdentItem::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TIdentItem, rtl::TPersistent>("TIdentItem").Build();
  return info;
}

void TIdentItem::DeleteFromParent() {
  TSortCollection* p = GetParent();
  if (!p) return;
  Lock guard(p->CS);
  int32_t index = 0;
  // The search goes by identity, so the item must still have the one it was sorted under.
  if (!p->FindKey(static_cast<rtl::TObject*>(this), index)) return;
  // Without dupAccept an identity stands once, so the match must be this item. With it the walk
  // goes forward: in 5, 7, 7, 9 a match at 1 leads to the second 7 at 2. It counts on the match
  // being the first of its equals.
  if (p->FDuplicates != rtl::dupAccept) {
    RTL_ASSERT(p->TBCollection::At(index) == static_cast<rtl::TObject*>(this), "Assertion failure");
  } else {
    // Items of one identity stand together: walk them to this one.
    while (p->TBCollection::At(index) != static_cast<rtl::TObject*>(this)) {
      ++index;
      TIdentItem* next = p->At(index);
      if (!next || next->GetIdent() != GetIdent()) return;
    }
  }
  p->DeleteMarked(index);
}

std::string TIdentItem::ToString() const { return std::string(ClassName()) + " #" + std::to_string(GetIdent()); }

bool TIdentItem::CanBeTransfered(TSortCollection*, rtl::TWriter*) { return true; }

rtl::TPersistent* TIdentItem::GetOwner() const { return GetParent(); }

std::string TIdentItem::GetNamePath() const {
  if (const TSortCollection* p = GetParent()) {
    return p->GetNamePath() + "[" + std::to_string(GetIdent()) + "]";
  }
  return std::string(ClassName()) + "(" + std::to_string(GetIdent()) + ")";
}

// Done here and not in a destructor, because GetParent and GetIdent are virtual and the
// descendants' parts that answer them are gone by then.
void TIdentItem::BeforeDestruction() {
  TSortCollection* p = GetParent();
  if (p && !p->IsInFreeAll()) DeleteFromParent();
  TPersistent::BeforeDestruction();
}

// ---- TIntegerID --------------------------------------------------------------------

const rtl::ClassInfo& TIntegerID::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TIntegerID, TIdentItem>("TIntegerID").Build();
  return info;
}

void TIntegerID::SetIdent(int32_t newIdent) {
  TSortCollection* p = GetParent();
  // Removal comes first, as it searches by the old identity. The two steps lock separately; a
  // caller that needs them as one holds EnterChangeCS around the call.
  DeleteFromParent();
  InternalIntegerIDIdentField = newIdent;
  if (p) p->InsertSort(static_cast<rtl::TObject*>(this));
}

// ---- TSortCollection ---------------------------------------------------------------

const rtl::ClassInfo& TSortCollection::StaticClass() {
  static const rtl::ClassInfo info =
      rtl::ClassBuilder<TSortCollection, TBCollection>("TSortCollection").Build();
  return info;
}

TSortCollection::TSortCollection() : TSortCollection(128, 384) {}

TSortCollection::TSortCollection(int32_t aLimit, int32_t aDelta)
    : TBCollection(aLimit, aDelta), ForCompare(new TIntegerID(0)) {}

void TSortCollection::BeforeDestruction() { TBCollection::BeforeDestruction(); }

// Slots hold the address of the rtl::TObject part, so an item must be cast to rtl::TObject* before
// it is passed as void*. An object of another class gives nullptr.
TIdentItem* TSortCollection::AsIdentItem(void* p) noexcept {
  return p ? dynamic_cast<TIdentItem*>(static_cast<rtl::TObject*>(p)) : nullptr;
}

TIdentItem* TSortCollection::At(int32_t index) const noexcept { return AsIdentItem(TBCollection::At(index)); }

void TSortCollection::FreeItem(void* item) { rtl::Free(static_cast<rtl::TObject*>(item)); }

int32_t TSortCollection::Compare(void* key1, void* key2) {
  const TIdentItem* a = AsIdentItem(key1);
  const TIdentItem* b = AsIdentItem(key2);
  if (!a || !b) return TBCollection::Compare(key1, key2);
  // Compared, not subtracted: the difference of -2147483648 and 1 does not fit in 32 bits.
  const int32_t x = a->GetIdent();
  const int32_t y = b->GetIdent();
  return x > y ? 1 : (x < y ? -1 : 0);
}

void TSortCollection::AtDelete(int32_t index) {
  Lock guard(CS);
  TBCollection::AtDelete(index);
}

void TSortCollection::AtInsert(int32_t index, void* item) {
  Lock guard(CS);
  TBCollection::AtInsert(index, item);
}

void TSortCollection::FreeAll() {
  Lock guard(CS);
  // The scope object clears the flag also after an exception; left set, it would make FindKey find
  // nothing from then on.
  struct Flag {
    bool& f;
    explicit Flag(bool& flag) : f(flag) { f = true; }
    ~Flag() { f = false; }
  } inFreeAll(InFreeAll);
  TBCollection::FreeAll();
}

void TSortCollection::Insert(void* item) { InsertSort(item); }

bool TSortCollection::FindKey(void* key, int32_t& index) {
  Lock guard(CS);
  if (AsIdentItem(key) && !InFreeAll) return TBCollection::FindKey(key, index);
  index = 0;
  return false;
}

int32_t TSortCollection::InsertSort(void* item) {
  // Held from the search to the insertion, since another thread's change between them would make
  // index stale.
  Lock guard(CS);
  int32_t index = 0;
  if (FindKey(item, index)) {
    switch (FDuplicates) {
      case rtl::dupIgnore:
        return -1;
      case rtl::dupError:
        DuplicateError(AsIdentItem(item)->GetIdent());
        return -1;
      case rtl::dupAccept:
        break;
    }
  }
  // AtInsert returns nothing, so the count tells whether the item went in.
  const int32_t before = Count();
  AtInsert(index, item);
  return Count() > before ? index : -1;
}

void TSortCollection::SetItemClass(const rtl::ClassInfo* itemClass) { FItemClass = itemClass; }

TIdentItem* TSortCollection::AddNewItem(int32_t newID) {
  if (!FItemClass || !FItemClass->CreateWithID) return nullptr;
  // Made outside the lock.
  rtl::Owned<rtl::TObject> made(FItemClass->CreateWithID(newID));
  TIdentItem* item = dynamic_cast<TIdentItem*>(made.get());
  if (!item) return nullptr;  // an item class that is no TIdentItem makes nothing to keep
  // Declared after `made`, so the lock is released before a refused item is freed.
  Lock guard(CS);
  const TIdentItem* last = At(Count() - 1);
  // An identity above the last one is appended without a search. With a last item of 7, 9 is
  // appended, while 7 and 3 go through InsertSort and the duplicates policy.
  if (Count() == 0 || (last && last->GetIdent() < newID)) {
    const int32_t before = Count();
    AtInsert(Count(), static_cast<rtl::TObject*>(item));
    if (Count() == before) return nullptr;  // full: `made` frees it
  } else if (InsertSort(static_cast<rtl::TObject*>(item)) < 0) {
    return nullptr;
  }
  // Ownership passes only now, so an exception from InsertSort still frees the item.
  made.release();
  return item;
}

void TSortCollection::DuplicateError(int32_t key) {
  throw rtl::EListError("Item with key " + std::to_string(key) + " already exists in collection " +
                        GetUserName());
}

void TSortCollection::ItemLoaded(TIdentItem*, bool, bool) {}
bool TSortCollection::NeedCompareReadedItems(rtl::TReader*) { return false; }
bool TSortCollection::IgnoreAdditionError() { return false; }
void TSortCollection::LoadingException(TIdentItem*, bool, bool&) {}
bool TSortCollection::LoadingCanModify(TIdentItem*&, bool) { return true; }
void TSortCollection::Loaded(rtl::TReader*, int32_t) { InLoading = false; }

void TSortCollection::DeleteMarked(int32_t index) {
  struct Flag {
    bool& f;
    explicit Flag(bool& flag) : f(flag) { f = true; }
    ~Flag() { f = false; }
  } mark(InDeleteFromParent);
  AtDelete(index);
}

void TSortCollection::DeleteNotLoadedItem(int32_t ident) {
  int32_t ind = 0;
  while (FindIDItemPos(ident, ind)) {
    TIdentItem* const it = At(ind);
    // The hook may hand back another item; the one removed and freed is
    // always the one found, so no other item is ever deleted in its place.
    TIdentItem* asked = it;
    // A refusal ends the whole loop, as the next search could find the same item again.
    if (!LoadingCanModify(asked, true)) return;
    Lock guard(CS);
    // The hook ran outside this function's lock, so the position may have shifted; the item is
    // looked up afresh.
    if (!FindKey(static_cast<rtl::TObject*>(it), ind)) return;
    while (TBCollection::At(ind) != static_cast<rtl::TObject*>(it)) {
      const TIdentItem* next = At(++ind);
      if (!next || next->GetIdent() != ident) return;  // the item is gone already
    }
    DeleteMarked(ind);
    FreeItem(static_cast<rtl::TObject*>(it));
  }
}

std::string TSortCollection::GetUserName() const { return ClassName(); }

std::string TSortCollection::ToString() const {
  return GetUserName() + "(" + std::to_string(Count()) + " items)";
}

int32_t TSortCollection::IdentIndex(int32_t aIdent) const {
  // Linear, so it needs neither the sort order nor ForCompare, which is written under the lock.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const TIdentItem* item = At(i);
    if (item && item->GetIdent() == aIdent) return i;
  }
  return -1;
}

bool TSortCollection::FindIDItemPos(int32_t key, int32_t& position) {
  Lock guard(CS);
  // ForCompare is shared by these searches, so the lock covers both filling it in and using it.
  ForCompare->InternalIntegerIDIdentField = key;
  return FindKey(static_cast<rtl::TObject*>(ForCompare.get()), position);
}

TIdentItem* TSortCollection::FindIdItem(int32_t key) {
  // Held over both steps, so that pos still fits when At reads it.
  Lock guard(CS);
  int32_t pos = 0;
  return FindIDItemPos(key, pos) ? At(pos) : nullptr;
}

}  // namespace base
