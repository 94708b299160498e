// Keyed collections are merged, never replaced: items in the stream are
// matched by identity against the items already held; those found are
// updated in place, new ones are made by the collection, and the items the
// stream no longer holds are deleted at the end, highest position first. The
// collection's hooks may refuse changes, ask for a before-and-after
// comparison, hear of every item loaded and decide about failures. A keyed
// item written on its own (a pseudo collection) goes through the same step.
#include <algorithm>
#include <cstring>

#include "base/comprw.h"
#include "base/comprw_reader.h"
#include "base/comprw_format.h"
#include "base/errors.h"
#include "base/mmstream.h"
#include "rtl/Exceptions.h"

namespace base {

using rtl::vaNull, rtl::vaList, rtl::vaCollection;


namespace {

struct ProtocolRegion {
  ProtocolRegion() { EnterProtocolStack(); }
  ~ProtocolRegion() { LeaveProtocolStack(); }
  ProtocolRegion(const ProtocolRegion&) = delete;
  ProtocolRegion& operator=(const ProtocolRegion&) = delete;
};

// One item held when the merge began.
struct OldItem {
  int32_t Ident;
  TIdentItem* Item;  // compared only, never used once the item may be gone
  int32_t Position;
  bool NotSeen;
};

bool SameBytes(rtl::TMemoryStream& a, rtl::TMemoryStream& b) {
  return a.Size() == b.Size() &&
         (a.Size() == 0 || std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())) == 0);
}

// The position of `item` among the items of identity `ident`, -1 when it is
// no longer held.
int32_t PositionOf(TSortCollection& c, int32_t ident, const TIdentItem* item) {
  int32_t pos = 0;
  if (!c.FindIDItemPos(ident, pos)) return -1;
  for (int32_t i = pos; i >= 0 && c.At(i) && c.At(i)->GetIdent() == ident; --i) {
    if (c.At(i) == item) return i;
  }
  for (int32_t i = pos + 1; i < c.Count() && c.At(i) && c.At(i)->GetIdent() == ident; ++i) {
    if (c.At(i) == item) return i;
  }
  return -1;
}

}  // namespace

void TNetReader::ReadSortCollection(TSortCollection* collection) {
  DepthGuard depth(*this);
  TPropCache cache;
  int32_t itemsDeleted = 0;
  collection->InLoading = true;
  const bool replace = collection->Duplicates() == rtl::dupAccept;
  try {
    std::vector<OldItem> old;
    // Old positions in the order of their identities (ascending, earlier
    // position first), for the binary search.
    std::vector<int32_t> byIdent;
    std::vector<const TIdentItem*> loaded;
    if (replace) {
      collection->FreeAll();
    } else {
      const int32_t count = collection->Count();
      old.reserve(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) {
        TIdentItem* it = collection->At(i);
        if (it) old.push_back({it->GetIdent(), it, i, true});
      }
      byIdent.resize(old.size());
      for (size_t i = 0; i < old.size(); ++i) byIdent[i] = static_cast<int32_t>(i);
      std::stable_sort(byIdent.begin(), byIdent.end(),
                       [&](int32_t a, int32_t b) { return old[a].Ident < old[b].Ident; });
    }
    ReadProperties(collection, nullptr);
    const int64_t itemList = InlineMode ? 0 : StructurePosition();
    bool noItem = true;
    while (NextValue() != vaNull) {
      if (!InlineMode) SetStructurePosition(itemList);
      TIdentItem* item = nullptr;
      bool wasNew = true;
      int32_t ident = 0;
      try {
        ProtocolRegion region;
        ident = ReadInteger();
        if (!replace) {
          auto first = std::lower_bound(byIdent.begin(), byIdent.end(), ident,
                                        [&](int32_t pos, int32_t key) { return old[pos].Ident < key; });
          if (first != byIdent.end() && old[*first].Ident == ident) {
            // While nothing has moved the item from its place, it is the one
            // the search by identity finds.
            const OldItem& o = old[*first];
            if (collection->TBCollection::At(o.Position) == static_cast<rtl::TObject*>(o.Item) &&
                o.Item->GetIdent() == ident &&
                (first + 1 == byIdent.end() || old[*(first + 1)].Ident != ident)) {
              item = o.Item;
            } else {
              item = collection->FindIdItem(ident);
            }
            wasNew = item == nullptr;
            // Of several items held with this identity, the one updated is
            // the one marked seen.
            auto seen = first;
            for (auto i = first; i != byIdent.end() && old[*i].Ident == ident; ++i) {
              if (old[*i].Item == item) {
                seen = i;
                break;
              }
            }
            old[*seen].NotSeen = false;
          }
        }
        if (wasNew) item = collection->AddNewItem(ident);
      } catch (const rtl::Exception& e) {
        const std::string message = e.Message();
        ProcessError(err337, {ident, collection->GetUserName(), message});
        throw;
      }
      noItem = false;
      CheckValue(vaList);
      if (item) loaded.push_back(item);
      LoadSortCollItem(collection, item, InlineMode ? nullptr : &cache, wasNew);
    }
    ReadValue();
    if (noItem && !InlineMode) SkipSubStructure();
    if (!replace && std::any_of(old.begin(), old.end(), [](const OldItem& o) { return o.NotSeen; })) {
      std::sort(loaded.begin(), loaded.end());
      auto isLoaded = [&](const TIdentItem* it) { return std::binary_search(loaded.begin(), loaded.end(), it); };
      // Deleted exactly: an item loaded in this merge is never deleted, also
      // when it carries the identity of an item that was not seen.
      for (size_t k = old.size(); k-- > 0;) {
        if (!old[k].NotSeen) continue;
        const int32_t ident = old[k].Ident;
        bool identLoaded = false;
        int32_t pos = 0;
        if (collection->FindIDItemPos(ident, pos)) {
          for (int32_t i = pos; i >= 0 && collection->At(i) && collection->At(i)->GetIdent() == ident; --i) {
            identLoaded = identLoaded || isLoaded(collection->At(i));
          }
          for (int32_t i = pos + 1;
               i < collection->Count() && collection->At(i) && collection->At(i)->GetIdent() == ident; ++i) {
            identLoaded = identLoaded || isLoaded(collection->At(i));
          }
        }
        if (!identLoaded) {
          collection->DeleteNotLoadedItem(ident);
        } else {
          const int32_t at = PositionOf(*collection, ident, old[k].Item);
          TIdentItem* asked = old[k].Item;
          if (at >= 0 && collection->LoadingCanModify(asked, true)) {
            collection->EnterChangeCS();
            const int32_t now = PositionOf(*collection, ident, old[k].Item);
            if (now >= 0) {
              collection->InDeleteFromParent = true;
              collection->AtDelete(now);
              collection->InDeleteFromParent = false;
            }
            collection->LeaveChangeCS();
            if (now >= 0) collection->FreeItem(static_cast<rtl::TObject*>(old[k].Item));
          }
        }
        ++itemsDeleted;
      }
    }
  } catch (...) {
    collection->InLoading = false;
    collection->Loaded(this, itemsDeleted);
    throw;
  }
  collection->InLoading = false;
  collection->Loaded(this, itemsDeleted);
}

void TNetReader::LoadSortCollItem(TSortCollection* collection, TIdentItem* item, TPropCache* propList,
                                  bool wasNew) {
  bool reraise = true;
  bool changed = true;
  // Whether the item's property list has been read to its end: what is
  // skipped after a refusal or a swallowed failure is only what was not read.
  bool listRead = false;
  try {
    if (collection && (!item || !collection->LoadingCanModify(item, false))) {
      reraise = false;
    } else {
      const bool compare = !wasNew && collection && collection->NeedCompareReadedItems(this);
      rtl::Owned<tHeapMemStream> structure, before, after;
      if (compare) {
        structure.reset(new tHeapMemStream);
        before.reset(new tHeapMemStream);
        WritePersistent(item, structure.get(), *before, "*");
      }
      {
        ProtocolRegion region;
        ReadProperties(item, propList);
      }
      listRead = true;
      if (collection && item) {
        if (compare) {
          structure->SetSize(0);
          after.reset(new tHeapMemStream);
          WritePersistent(item, structure.get(), *after, "*");
          changed = !SameBytes(*before, *after);
        }
        collection->ItemLoaded(item, wasNew, changed);
      }
    }
  } catch (...) {
    if (!collection) throw;
    collection->LoadingException(item, wasNew, reraise);
    if (reraise) throw;
  }
  if (!reraise && !listRead) SkipProperties();
}

TIdentItem* TNetReader::ReadPseudoCollection(TIdentItem* item, const rtl::ClassInfo* itemClass) {
  DepthGuard depth(*this);
  CheckValue(vaCollection);
  SkipProperties();
  if (NextValue() == vaNull) {
    // A pseudo collection whose item was not written: nothing to read.
    ReadValue();
    return item;
  }
  const int32_t ident = ReadInteger();
  TSortCollection* collection = nullptr;
  rtl::Owned<TIdentItem> made;
  TIdentItem* result = item;
  if (item) {
    collection = item->GetParent();
  } else {
    if (!itemClass || !itemClass->CreateWithID) throw rtl::EReadError("Invalid property value");
    rtl::Owned<rtl::TObject> obj(itemClass->CreateWithID(ident));
    result = dynamic_cast<TIdentItem*>(obj.get());
    if (!result || !result->InheritsFrom(*itemClass)) throw rtl::EReadError("Invalid property value");
    obj.release();
    made.reset(result);
  }
  CheckValue(vaList);
  LoadSortCollItem(collection, result, nullptr, item == nullptr);
  CheckValue(vaNull);
  made.release();
  return result;
}

}  // namespace base
