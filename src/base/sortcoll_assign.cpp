// Copying and comparing keyed items and collections by their published
// properties.
#include <cstddef>
#include <mutex>
#include <typeinfo>

#include "base/sortcoll.h"
#include "rtl/Exceptions.h"
#include "rtl/Variant.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/StringList.h"

namespace base {

namespace {

using Lock = std::lock_guard<rtl::TCriticalSection>;
using rtl::PropInfo;
using rtl::TObject;
using rtl::TPersistent;

// How deep one comparison or one copy may go through object properties. A
// graph deeper than this is refused rather than risk the stack of a thread.
constexpr size_t kMaxNesting = 200;

// What a frame of the comparison stack compares: two objects' properties, or
// two collections' items.
enum class Compared : uint8_t { Properties, Items };

struct CompareFrame {
  const TObject* A;
  const TObject* B;
  Compared What;
};

// The pairs under comparison on this thread, outermost first. Meeting a pair
// again means the graph has a cycle through it: whatever differs on the cycle
// is found by the comparison already under way, so the inner one counts equal.
thread_local constinit CompareFrame tComparing[kMaxNesting] = {};
thread_local constinit size_t tComparingDepth = 0;

// The objects being assigned on this thread.
thread_local constinit const TObject* tAssigning[kMaxNesting] = {};
thread_local constinit size_t tAssigningDepth = 0;

bool UnderComparison(const TObject* a, const TObject* b, Compared what) noexcept {
  for (size_t i = 0; i < tComparingDepth; ++i) {
    const CompareFrame& f = tComparing[i];
    if (f.A == a && f.B == b && f.What == what) return true;
  }
  return false;
}

class CompareScope {
public:
  CompareScope(const TObject* a, const TObject* b, Compared what) {
    if (tComparingDepth >= kMaxNesting) throw rtl::EListError("Objects are nested too deeply to compare");
    tComparing[tComparingDepth++] = {a, b, what};
  }
  ~CompareScope() { --tComparingDepth; }
  CompareScope(const CompareScope&) = delete;
  CompareScope& operator=(const CompareScope&) = delete;
};

bool UnderAssignment(const TObject* target) noexcept {
  for (size_t i = 0; i < tAssigningDepth; ++i) {
    if (tAssigning[i] == target) return true;
  }
  return false;
}

class AssignScope {
public:
  explicit AssignScope(const TObject* target) {
    if (tAssigningDepth >= kMaxNesting) throw rtl::EConvertError("Objects are nested too deeply to copy");
    tAssigning[tAssigningDepth++] = target;
  }
  ~AssignScope() { --tAssigningDepth; }
  AssignScope(const AssignScope&) = delete;
  AssignScope& operator=(const AssignScope&) = delete;
};

bool SameClass(const TObject& a, const TObject& b) {
  // An undescribed subclass reports its parent's descriptor: the C++ types tell it.
  return &a.ClassType() == &b.ClassType() && typeid(a) == typeid(b);
}

// Whether `object` owns `item`, directly or further up.
bool IsOwnerOf(const TPersistent* object, const TPersistent* item) {
  size_t steps = 0;
  for (const TPersistent* p = item->GetOwner(); p && steps < kMaxNesting; p = p->GetOwner(), ++steps) {
    if (p == object) return true;
  }
  return false;
}

bool DiffObjects(const TObject* o1, const TObject* o2) {
  if (o1 == o2) return false;
  if (!o1 || !o2) return true;
  if (!SameClass(*o1, *o2)) return true;
  if (const auto* s1 = dynamic_cast<const TSortCollection*>(o1)) {
    return s1->IsDifferent(o2);
  }
  if (const auto* c1 = dynamic_cast<const rtl::TCollection*>(o1)) {
    return IsDiffCol(c1, dynamic_cast<const rtl::TCollection*>(o2));
  }
  if (dynamic_cast<const TPersistent*>(o1)) return IsDiffProps(o1, o2);
  return false;
}

bool DiffProperty(const TObject& a, const TObject& b, const PropInfo& prop) {
  if (!prop.HasGetter()) return false;
  switch (static_cast<rtl::TTypeKind>(prop.Kind() & 127)) {
    case rtl::tkInteger:
    case rtl::tkChar:
    case rtl::tkEnumeration:
    case rtl::tkSet:
    case rtl::tkWChar:
      return rtl::GetOrdProp(a, prop) != rtl::GetOrdProp(b, prop);
    case rtl::tkInt64:
      return rtl::GetInt64Prop(a, prop) != rtl::GetInt64Prop(b, prop);
    case rtl::tkString:
    case rtl::tkLString:
      return rtl::GetStrProp(a, prop) != rtl::GetStrProp(b, prop);
    case rtl::tkWString:
      // Compared as the wide texts themselves: through the 8-bit code page
      // different texts could compare equal.
      return rtl::GetWideStrProp(a, prop) != rtl::GetWideStrProp(b, prop);
    case rtl::tkClass:
      return DiffObjects(rtl::GetObjectProp(a, prop), rtl::GetObjectProp(b, prop));
    default:
      // Floats, methods, variants, arrays, records, interfaces: not compared.
      return false;
  }
}

}  // namespace

bool IsDiffProps(const TObject* obj1, const TObject* obj2) {
  if (obj1 == obj2) return false;
  if (!obj1 || !obj2) return true;
  if (!SameClass(*obj1, *obj2)) return true;
  if (UnderComparison(obj1, obj2, Compared::Properties)) return false;
  CompareScope scope(obj1, obj2, Compared::Properties);
  for (const PropInfo* prop : obj1->ClassType().Props) {
    if (DiffProperty(*obj1, *obj2, *prop)) return true;
  }
  return false;
}

bool IsDiffCol(const rtl::TCollection* col1, const rtl::TCollection* col2) {
  if (col1 == col2) return false;
  if (!col1 || !col2) return true;
  if (UnderComparison(col1, col2, Compared::Items)) return false;
  CompareScope scope(col1, col2, Compared::Items);
  if (IsDiffProps(col1, col2)) return true;
  if (&col1->ItemClass() != &col2->ItemClass()) return true;
  if (col1->Count() != col2->Count()) return true;
  for (int32_t i = 0; i < col1->Count(); ++i) {
    if (IsDiffProps(col1->Items(i), col2->Items(i))) return true;
  }
  return false;
}

// ---- TIdentItem --------------------------------------------------------------------

bool TIdentItem::isDifferent(const TObject* other) const { return IsDiffProps(this, other); }

void TIdentItem::AssignProperty(TPersistent* source, const PropInfo& propInfo) {
  if (!source) return;
  const auto kind = static_cast<rtl::TTypeKind>(propInfo.Kind() & 127);
  if (!propInfo.HasSetter() && kind != rtl::tkClass) return;
  if (!rtl::IsStoredProp(*source, propInfo)) return;
  switch (kind) {
    case rtl::tkInteger:
    case rtl::tkChar:
    case rtl::tkEnumeration:
    case rtl::tkSet:
    case rtl::tkWChar:
      rtl::SetOrdProp(*this, propInfo, rtl::GetOrdProp(*source, propInfo));
      break;
    case rtl::tkInt64:
      rtl::SetInt64Prop(*this, propInfo, rtl::GetInt64Prop(*source, propInfo));
      break;
    case rtl::tkFloat:
      rtl::SetFloatProp(*this, propInfo, rtl::GetFloatProp(*source, propInfo));
      break;
    case rtl::tkString:
    case rtl::tkLString:
      rtl::SetStrProp(*this, propInfo, rtl::GetStrProp(*source, propInfo));
      break;
    case rtl::tkWString:
      // Copied as the wide text itself: through the 8-bit code page every
      // character outside it would be lost.
      rtl::SetWideStrProp(*this, propInfo, rtl::GetWideStrProp(*source, propInfo));
      break;
    case rtl::tkMethod:
      rtl::SetMethodProp(*this, propInfo, rtl::GetMethodProp(*source, propInfo));
      break;
    case rtl::tkVariant: {
      rtl::Variant value;
      rtl::GetVariantProp(*source, propInfo, value);
      rtl::SetVariantProp(*this, propInfo, value);
      break;
    }
    case rtl::tkClass: {
      auto* mine = dynamic_cast<TPersistent*>(rtl::GetObjectProp(*this, propInfo));
      auto* theirs = dynamic_cast<TPersistent*>(rtl::GetObjectProp(*source, propInfo));
      if (!mine || !theirs || mine == theirs) return;
      // Assigning an object that is being assigned already would loop, and
      // assigning the item's own collection would free the item under way.
      if (UnderAssignment(mine) || IsOwnerOf(mine, this)) return;
      try {
        mine->Assign(theirs);
      } catch (const rtl::EConvertError&) {
        // The object cannot take source's: it keeps its value.
      }
      break;
    }
    default:
      break;  // arrays, records, interfaces, dynamic arrays: not copied
  }
}

void TIdentItem::AssignWithList(TPersistent* aSource, const rtl::TStrings* aPropNames) {
  const rtl::ClassInfo* common = nullptr;
  if (aSource) {
    const rtl::ClassInfo& mine = ClassType();
    const rtl::ClassInfo& theirs = aSource->ClassType();
    if (mine.InheritsFrom(theirs)) {
      common = &theirs;
    } else if (theirs.InheritsFrom(mine)) {
      common = &mine;
    }
  }
  if (!common) {
    TPersistent::Assign(aSource);
    return;
  }
  AssignScope scope(this);
  for (const PropInfo* prop : common->Props) {
    if (aPropNames && aPropNames->IndexOf(prop->Name) < 0) continue;
    AssignProperty(aSource, *prop);
  }
}

void TIdentItem::Assign(TPersistent* source) {
  if (dynamic_cast<TIdentItem*>(source)) {
    AssignWithList(source, nullptr);
    return;
  }
  TPersistent::Assign(source);
}

// ---- TSortCollection ---------------------------------------------------------------

bool TSortCollection::IsDifferent(const TObject* other) const {
  if (other == this) return false;
  if (UnderComparison(this, other, Compared::Items)) return false;
  CompareScope scope(this, other, Compared::Items);
  if (IsDiffProps(this, other)) return true;
  const auto* theirs = dynamic_cast<const TSortCollection*>(other);
  if (!theirs || Count() != theirs->Count()) return true;
  for (int32_t i = 0; i < Count(); ++i) {
    const TIdentItem* a = At(i);
    const TIdentItem* b = theirs->At(i);
    if (!a || !b) {
      if (a != b) return true;
      continue;
    }
    if (a->isDifferent(b)) return true;
  }
  return false;
}

void TSortCollection::AssignProperties(TSortCollection* source) {
  if (!source) return;
  SetItemClass(source->ItemClass());
  SetDuplicates(source->Duplicates());
}

void TSortCollection::Assign(TPersistent* source) {
  if (!source) {
    SetItemClass(nullptr);
    FreeAll();
    return;
  }
  auto* theirs = dynamic_cast<TSortCollection*>(source);
  if (!theirs) {
    TPersistent::Assign(source);
    return;
  }
  if (theirs == this) return;
  AssignScope scope(this);
  AssignProperties(theirs);
  FreeAll();
  Lock guard(CS);
  auto copyItem = [&](int32_t index) {
    TIdentItem* from = theirs->At(index);
    if (!from) return;
    if (TIdentItem* made = AddNewItem(from->GetIdent())) made->Assign(from);
  };
  const int32_t count = theirs->Count();
  if (Duplicates() != rtl::dupAccept) {
    for (int32_t i = 0; i < count; ++i) copyItem(i);
    return;
  }
  // AddNewItem puts an item before the items of equal identity it finds, so
  // each run of equal identities is copied from its last item: the copy keeps
  // source's order and compares equal to it.
  for (int32_t first = 0; first < count;) {
    int32_t end = first + 1;
    const TIdentItem* head = theirs->At(first);
    while (head && end < count && theirs->At(end) && theirs->At(end)->GetIdent() == head->GetIdent()) ++end;
    for (int32_t i = end - 1; i >= first; --i) copyItem(i);
    first = end;
  }
}

}  // namespace base
