// The reader's structure side: the root, property lists against the
// structure stream with the per-position cache, dotted paths, one value per
// property kind, plain collections, defined properties, the inline form and
// skipping that follows the structure stream.
#include "base/comprw_reader.h"

#include <climits>
#include <memory>

#include "base/comprw_format.h"
#include "base/errors.h"
#include "base/mmstream.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/IdentToInt.h"

namespace base {

using rtl::vaNull, rtl::vaList, rtl::vaInt8, rtl::vaInt16, rtl::vaInt32, rtl::vaInt64, rtl::vaIdent,
    rtl::vaFalse, rtl::vaTrue, rtl::vaNil, rtl::vaString, rtl::vaSet, rtl::vaCollection;

namespace {

[[noreturn]] void StreamReadError() { throw rtl::EReadError(rtl::SReadError); }
[[noreturn]] void TooDeep() { throw rtl::EReadError("Values are nested too deeply"); }

bool IsIntegerTag(uint8_t tag) noexcept { return tag == vaInt8 || tag == vaInt16 || tag == vaInt32 || tag == vaInt64; }

// Restores a flag or counter on the way out, also on exception.
template <class T>
class Restore {
public:
  explicit Restore(T& ref) : FRef(ref), FOld(ref) {}
  ~Restore() { FRef = FOld; }
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

private:
  T& FRef;
  T FOld;
};

// Pairs EnterProtocolStack with LeaveProtocolStack on every way out of a scope, also when reading
// a value throws.
struct ProtocolRegion {
  ProtocolRegion() { EnterProtocolStack(); }
  ~ProtocolRegion() { LeaveProtocolStack(); }
  ProtocolRegion(const ProtocolRegion&) = delete;
  ProtocolRegion& operator=(const ProtocolRegion&) = delete;
};

}  // namespace

// ---- Data stream --------------------------------------------------------------------

TNetReader::TNetReader(rtl::TStream& data) : rtl::TValueReader(data) {}

TNetReader::~TNetReader() { Finish(); }

void TNetReader::Finish() noexcept {
  // A caller may finish early and the destructor calls this again, so the second call must do
  // nothing. The flag is set before the work, which means a failed attempt is not repeated.
  if (FFinished) return;
  FFinished = true;
  try {
    FinishReading();
    // The structure was read into memory in one go and its stream put back to where it started.
    // Here the stream is moved behind the bytes actually used: base 100 with 40 bytes consumed
    // gives 140.
    if (StructureStream) StructureStream->Seek(FStructBase + static_cast<int64_t>(FStructPos), rtl::soFromBeginning);
  } catch (...) {
    // A stream that cannot seek back keeps its position.
  }
}

void TNetReader::SetDataPosition(int64_t position) {
  // The base reader is wound up before its stream is moved. ReadProperty uses this method to
  // return to the start of a value that failed.
  FinishReading();
  Stream().Seek(position, rtl::soFromBeginning);
}

int32_t TNetReader::ReadSetBits(const rtl::TypeInfo& setType) {
  const rtl::TypeInfo* element = setType.CompType;
  uint32_t bits = 0;
  for (const std::string& name : ReadSet()) {
    const int32_t v = element ? rtl::GetEnumValue(*element, name) : -1;
    // The result is a 32-bit mask, so element numbers above 31 are refused along with unknown
    // names. Elements 0 and 3 give 9, and an empty set gives 0.
    if (v < 0 || v > 31) throw rtl::EReadError(rtl::SInvalidPropertyValue);
    bits |= 1u << v;
  }
  return static_cast<int32_t>(bits);
}

// ---- Structure stream -------------------------------------------------------------

void TNetReader::SetStructureStream(rtl::TStream* structure) {
  StructureStream = structure;
  // Kept apart from the stream pointer, because SetStructureBytes supplies a structure without any
  // stream.
  FHasStructure = structure != nullptr;
  FStruct.clear();
  FStructPos = 0;
  if (!structure) return;
  FStructBase = structure->Position();
  const int64_t size = structure->Size() - FStructBase;
  if (size <= 0) return;
  // ReadBuffer takes a 32-bit count.
  if (size > INT32_MAX) StreamReadError();
  FStruct.resize(static_cast<size_t>(size));
  structure->ReadBuffer(FStruct.data(), static_cast<int32_t>(size));
  structure->Seek(FStructBase, rtl::soFromBeginning);
}

void TNetReader::SetStructureBytes(std::string bytes) {
  // With no stream set, Finish has none to reposition.
  StructureStream = nullptr;
  FHasStructure = true;
  FStruct = std::move(bytes);
  FStructPos = 0;
}

void TNetReader::StructureEnded() { StreamReadError(); }

int64_t TNetReader::StructurePosition() {
  if (!FHasStructure) StreamReadError();
  return static_cast<int64_t>(FStructPos);
}

void TNetReader::SetStructurePosition(int64_t position) {
  // A position equal to the size is accepted: it stands for the end of the structure.
  if (position < 0 || static_cast<uint64_t>(position) > FStruct.size()) StreamReadError();
  FStructPos = static_cast<size_t>(position);
}

std::string TNetReader::ReadStructureStr() {
  // The inline form keeps its names in the data stream, so there is no structure to read from.
  if (InlineMode) return ReadStr();
  const uint8_t n = ReadStructureByte();
  // The length is compared with what remains, not added to the position, so the test cannot
  // overflow.
  if (n > FStruct.size() - FStructPos) StreamReadError();
  std::string s(FStruct, FStructPos, n);
  FStructPos += n;
  return s;
}

void TNetReader::IncLevel() {
  if (InlineMode) return;
  // The structure closes a list with a zero byte followed by the level in a single byte, so 255 is
  // the deepest level that can be matched. The inline form has no such marks, which is why it
  // leaves level alone.
  if (level == 255) TooDeep();
  ++level;
}

void TNetReader::DecLevel() {
  if (InlineMode) return;
  --level;
}

// ---- The root -----------------------------------------------------------------------

rtl::TPersistent* TNetReader::ReadRoot(rtl::TPersistent* objectToUpdate) {
  level = 1;
  // The class name stands first in the structure and must be consumed even when an object was
  // passed in; in that case it is not used.
  const std::string name = ReadStructureStr();
  rtl::TPersistent* result = objectToUpdate;
  // A root made here is freed when reading it fails.
  rtl::Owned<rtl::TPersistent> made;
  if (!objectToUpdate) {
    const rtl::ClassInfo* cls = rtl::GetClass(name);
    auto create = [&]() -> rtl::TPersistent* {
      if (!cls->Create) return nullptr;
      // The new object is owned here until it proves to be a persistent object of the wanted
      // class. Then ownership moves to made, so a failure while its contents are read still frees
      // it.
      rtl::Owned<rtl::TObject> obj(cls->Create());
      auto* p = dynamic_cast<rtl::TPersistent*>(obj.get());
      if (!p || !p->InheritsFrom(*cls)) return nullptr;
      obj.release();
      made.reset(p);
      return p;
    };
    if (!cls) {
      ProcessError(err335, {name});
    } else if (cls->InheritsFrom(rtl::TComponent::StaticClass())) {
      // Component and item roots are created by their own readers, which is why these branches
      // return at once and leave made empty.
      return ReadRootComponent(nullptr, cls);
    } else if (cls->InheritsFrom(TSortCollection::StaticClass()) ||
               cls->InheritsFrom(tAutoCreatePersistent::StaticClass())) {
      result = create();
      if (!result) ProcessError(err335, {cls->Name});
    } else if (cls->InheritsFrom(TIdentItem::StaticClass())) {
      return ReadPseudoCollection(nullptr, cls);
    } else {
      ProcessError(err335, {cls->Name});
    }
  }
  if (auto* component = dynamic_cast<rtl::TComponent*>(result)) {
    // Components the root already owns are removed first, so those read from the stream do not
    // come on top of them.
    component->DestroyComponents();
    ReadRootComponent(component);
  } else if (auto* sorted = dynamic_cast<TSortCollection*>(result)) {
    // ReadSortCollection expects the collection tag to be gone; ReadClassProp takes it off before
    // its call too.
    CheckValue(vaCollection);
    ReadSortCollection(sorted);
  } else if (auto* item = dynamic_cast<TIdentItem*>(result)) {
    ReadPseudoCollection(item, nullptr);
  } else {
    // If ProcessError returned above, result is null here and ReadProperties just skips the list.
    ReadProperties(result, nullptr);
  }
  made.release();
  return result;
}

// ---- Property lists ---------------------------------------------------------------------

void TNetReader::ReadProperties(rtl::TPersistent* instance, TPropCache* propList) {
  // The values are still in the data stream and have to be passed over even with nobody to receive
  // them.
  if (!instance) {
    SkipProperties();
    return;
  }
  if (InlineMode) {
    while (NextValue() != vaNull) {
      // A fresh null each time, because ReadProperty also writes to this argument, and the inline
      // form keeps no cache.
      const rtl::PropInfo* none = nullptr;
      ReadProperty(instance, none);
    }
    ReadValue();
    return;
  }
  // Descriptors recorded for objects of another class are checked one by one.
  bool sameClass = true;
  // The cache holds one descriptor for each position in the name list, which works because
  // ReadCollection reads the same list again for each item. The first item fills it by looking
  // names up; for later ones the third name, for instance, goes straight to Props[2]. The class of
  // the first object is remembered so that the check for each descriptor is needed only when
  // another class turns up.
  if (propList) {
    const rtl::ClassInfo* cls = &instance->ClassType();
    if (!propList->Class) propList->Class = cls;
    sameClass = propList->Class == cls;
  }
  size_t n = 0;
  for (;;) {
    const uint8_t b = ReadStructureByte();
    if (b == 0) break;
    const rtl::PropInfo* descriptor = nullptr;
    bool compare = false;
    if (propList && n < propList->Props.size()) {
      descriptor = propList->Props[n];
      if (descriptor && !sameClass && !instance->InheritsFrom(descriptor->Owner())) descriptor = nullptr;
      // A null entry marks a position without a reusable descriptor, such as a dotted path. When a
      // descriptor was dropped because it belongs to another class, the lookup may rightly find a
      // different one, so the two are not compared.
      compare = descriptor != nullptr || propList->Props[n] == nullptr;
    }
    if (descriptor) {
      // The name is passed over, not compared. (A published property takes its
      // value itself, so no defined property needs the name.)
      SkipStructureBytes(b);
    } else {
      // Steps back onto the length byte, because FindPropInfo reads the whole name itself, length
      // included.
      --FStructPos;
    }
    ReadProperty(instance, descriptor);
    if (propList) {
      // The list grows by one at a time, so a position not seen before equals its size.
      if (propList->Props.size() == n) {
        propList->Props.push_back(descriptor);
      } else if (compare) {
        RTL_ASSERT(propList->Props[n] == descriptor, "Assertion failure");
      }
    }
    ++n;
  }
  RTL_ASSERT(ReadStructureByte() == level, "Assertion failure");
}

void TNetReader::ReadProperty(rtl::TPersistent* instance, const rtl::PropInfo*& propInfo) {
  rtl::TPersistent* target = instance;
  if (!propInfo) {
    bool error = false;
    // For a dotted name this moves target to the nested object that holds the last part. On error
    // the value has already been skipped, so there is nothing left to do.
    propInfo = FindPropInfo(target, error);
    if (error) return;
  }
  // Where the value starts, so that a failure inside it leaves both streams
  // behind the whole value and the rest of the list stays readable.
  const int64_t dataStart = GetPosition();
  const size_t structStart = FStructPos;
  auto passOverValue = [&]() noexcept {
    try {
      SetDataPosition(dataStart);
      // A nested list consumes names as well as values, so both streams must go back together
      // before SkipValue walks over them. Inline values do not touch the structure.
      if (!InlineMode) FStructPos = structStart;
      SkipValue();
    } catch (...) {
      // The data are broken beyond repair; the first failure is what counts.
    }
  };
  if (!propInfo) {
    // A name that is empty behind its last point cannot match a defined property.
    if (FPropName.empty()) {
      SkipValue();
      return;
    }
    // A defined property's value fails like a published one's: the same
    // bracket, and the report names the property and its owner's class.
    const std::string name = FPropName;
    try {
      ProtocolRegion region;
      // The object calls back DefineProperty or DefineBinaryProperty for its defined properties,
      // and the one whose name matches FPropName reads the value.
      target->DefineProperties(*this);
    } catch (const rtl::Exception& e) {
      // The streams are repaired before the report, since ProcessError may raise and leave this
      // handler. If it returns, the original exception travels on.
      passOverValue();
      const std::string message = e.Message();
      ProcessError(err340, {name, std::string(target->ClassName()), message});
      throw;
    } catch (...) {
      passOverValue();
      throw;
    }
    // Whoever took the value cleared the name; a name still standing means the value is unread.
    if (!FPropName.empty()) SkipValue();
    return;
  }
  try {
    if (ReadsWithoutOtherCode(*propInfo)) {
      // Nothing can report while this value is read, and a bracket that sees
      // no report leaves the thread's error state as it was: no bracket.
      ReadPropValue(target, *propInfo);
    } else {
      ProtocolRegion region;
      ReadPropValue(target, *propInfo);
    }
  } catch (const rtl::Exception& e) {
    passOverValue();
    const std::string message = e.Message();
    ProcessError(err340, {propInfo->Name, std::string(target->ClassName()), message});
    throw;
  } catch (...) {
    passOverValue();
    throw;
  }
  // A descriptor found through a dotted path belongs to the nested object. Put into the cache, it
  // would be applied to the outer object for the next item, so the caller gets null and the path
  // is walked again.
  if (target != instance) propInfo = nullptr;
}

// Resolves a name such as Customer.Address.City: each part but the last must be a readable class
// property that holds a persistent object. A null result with error false means the last part is
// not published; its value is then still unread, and FPropName holds that part for the defined
// properties.
const rtl::PropInfo* TNetReader::FindPropInfo(rtl::TPersistent*& instance, bool& error) {
  error = false;
  const std::string name = ReadStructureStr();
  rtl::TPersistent* current = instance;
  size_t start = 0;
  for (;;) {
    const size_t dot = name.find('.', start);
    if (dot == std::string::npos) break;
    FPropName = name.substr(start, dot - start);
    const rtl::PropInfo* p = current->ClassType().FindProp(FPropName);
    rtl::TPersistent* next = nullptr;
    if (p && p->Kind() == rtl::tkClass && p->HasGetter()) {
      next = dynamic_cast<rtl::TPersistent*>(rtl::GetObjectProp(*current, *p));
    }
    if (!next) {
      error = true;
      // The value is consumed here because no object was reached that could take it.
      SkipValue();
      return nullptr;
    }
    current = next;
    start = dot + 1;
  }
  FPropName = name.substr(start);
  // The caller's object changes only once the whole path has been walked.
  instance = current;
  return current->ClassType().FindProp(FPropName);
}

// ---- One value ----------------------------------------------------------------------------

bool TNetReader::ReadsWithoutOtherCode(const rtl::PropInfo& prop) {
  // A property that goes through a setter method may run any code, including code that reports
  // errors, so only direct field writes qualify. Object, method and unknown kinds fall to false as
  // well.
  if (!prop.SetsField) return false;
  switch (prop.Kind()) {
    case rtl::tkInteger:
      // An identifier goes through the function registered for the type.
      return NextValue() != vaIdent;
    case rtl::tkChar:
    case rtl::tkEnumeration:
    case rtl::tkFloat:
    case rtl::tkString:
    case rtl::tkLString:
    case rtl::tkWString:
    case rtl::tkSet:
    case rtl::tkVariant:
    case rtl::tkInt64:
      return true;
    default:
      return false;
  }
}

// The descriptor always comes from the instance's own class (resolved there,
// or a cached one checked against it), so the setters need not check again.
void TNetReader::ReadPropValue(rtl::TPersistent* instance, const rtl::PropInfo& prop) {
  const rtl::TTypeKind kind = prop.Kind();
  // A property without a setter cannot take a value, so the value is skipped. Objects are the
  // exception: one that already exists can be filled in place.
  if (!prop.HasSetter() && kind != rtl::tkClass) {
    SkipValue();
    return;
  }
  const rtl::TypeInfo& type = prop.PropType();
  switch (kind) {
    case rtl::tkInteger:
      if (NextValue() == vaIdent) {
        const std::string ident = ReadIdent();
        int32_t value = 0;
        const rtl::TIdentToInt identToInt = rtl::FindIdentToInt(type);
        if (!identToInt || !identToInt(ident, value)) {
          throw rtl::EReadError(rtl::Format("Invalid integer ident %s", {ident}));
        }
        rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, value);
        break;
      }
      rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, ReadInteger());
      break;
    case rtl::tkChar:
      // A character may stand as a string or as its integer code, and the tag decides.
      if (NextValue() == vaString) {
        rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, static_cast<uint8_t>(ReadChar()));
      } else {
        rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, ReadInteger());
      }
      break;
    case rtl::tkEnumeration: {
      const uint8_t tag = NextValue();
      // Boolean is an enumeration too, and its values come as vaFalse or vaTrue; ReadIdent turns
      // these tags into names that GetEnumValue can look up.
      if (tag == vaIdent || tag == vaFalse || tag == vaTrue) {
        const std::string ident = ReadIdent();
        const int32_t v = rtl::GetEnumValue(type, ident);
        if (v < 0) throw rtl::EReadError(rtl::Format("Invalid enum value %s", {ident}));
        rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, v);
      } else {
        rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, ReadInteger());
      }
      break;
    }
    case rtl::tkFloat: {
      const uint8_t tag = NextValue();
      // The type is recognised by its descriptor's address. An integer is a count of milliseconds,
      // so 129600000 becomes 1.5 days, while a date stored as a floating-point value takes the
      // other branch and is read as days.
      if (&type == &rtl::TypeInfo_TDateTime() && (IsIntegerTag(tag) || tag == vaInt64)) {
        rtl::SetFloatProp(rtl::InstanceChecked, *instance, prop, static_cast<double>(ReadInt64()) / 86400000.0);
      } else {
        rtl::SetFloatProp(rtl::InstanceChecked, *instance, prop, ReadFloat());
      }
      break;
    }
    case rtl::tkString:
    case rtl::tkLString:
      rtl::SetStrProp(rtl::InstanceChecked, *instance, prop, ReadString());
      break;
    case rtl::tkWString:
      rtl::SetWideStrProp(rtl::InstanceChecked, *instance, prop, ReadWideString());
      break;
    case rtl::tkSet:
      // A set comes either as element names or as its bits in one integer.
      if (NextValue() == vaSet) {
        rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, ReadSetBits(type));
      } else {
        rtl::SetOrdProp(rtl::InstanceChecked, *instance, prop, ReadInteger());
      }
      break;
    case rtl::tkClass:
      ReadClassProp(instance, prop);
      break;
    case rtl::tkMethod:
      ReadMethodProp(instance, prop);
      break;
    case rtl::tkVariant:
      ReadVariantProp(instance, prop);
      break;
    case rtl::tkInt64:
      rtl::SetInt64Prop(rtl::InstanceChecked, *instance, prop, ReadInt64());
      break;
    default:
      // Kinds that are never written: whatever value stands here is passed
      // over, so the streams stay in step.
      SkipValue();
      break;
  }
}

// Chooses by the first byte of the value: an inline object, nil, a collection, or else a
// component. Inline objects and collections are read into the object the property already holds
// and are not replaced.
void TNetReader::ReadClassProp(rtl::TPersistent* instance, const rtl::PropInfo& prop) {
  // A component form begins with its signature, which is no tag.
  switch (PeekByte()) {
    case vaList: {
      // Without a getter or a persistent object current is null, and the inline list is read
      // through without effect.
      auto* current = prop.HasGetter() ? dynamic_cast<rtl::TPersistent*>(rtl::GetObjectProp(*instance, prop)) : nullptr;
      ReadInlineObject(current);
      return;
    }
    case vaNil:
      ReadValue();
      // Without a setter the tag is consumed and the property keeps its object.
      if (prop.HasSetter()) rtl::SetObjectProp(*instance, prop, nullptr);
      return;
    case vaCollection: {
      rtl::TObject* current = prop.HasGetter() ? rtl::GetObjectProp(*instance, prop) : nullptr;
      if (auto* plain = dynamic_cast<rtl::TCollection*>(current)) {
        LevelUp up(*this);
        // ReadCollection checks the collection tag itself, so unlike in the sorted branch below it
        // is not read here.
        ReadCollection(plain);
      } else if (auto* sorted = dynamic_cast<TSortCollection*>(current)) {
        ReadValue();
        LevelUp up(*this);
        ReadSortCollection(sorted);
      } else {
        // The property holds no collection of a known kind, so the whole value is passed over to
        // keep the streams in step.
        SkipValue();
      }
      return;
    }
    default:
      ReadComponentProp(instance, prop);
  }
}

void TNetReader::ReadMethodProp(rtl::TPersistent* instance, const rtl::PropInfo& prop) {
  if (NextValue() == vaNil) {
    ReadValue();
    // Nil clears the handler.
    rtl::SetMethodProp(*instance, prop, rtl::TMethod{});
    return;
  }
  // Methods are looked up on a root component; without one the name is
  // consumed and the property keeps its value.
  const std::string name = ReadIdent();
  if (!Root()) return;
  const void* code = Root()->ClassType().MethodAddress(name);
  if (!code) throw rtl::EReadError(rtl::SInvalidPropertyValue);
  // The method is bound to the root, because the name was looked up in the root's class; a name
  // missing there has already raised an error.
  rtl::SetMethodProp(*instance, prop, rtl::TMethod{code, Root()});
}

void TNetReader::ReadVariantProp(rtl::TPersistent* instance, const rtl::PropInfo& prop) {
  rtl::SetVariantProp(rtl::InstanceChecked, *instance, prop, ReadVariantValue(*this));
}

void TNetReader::ReadInlineObject(rtl::TPersistent* instance) {
  // Objects may hold objects, so the guard counts the nesting of this recursion.
  DepthGuard depth(*this);
  // The mode must also come back after an exception: the enclosing ReadProperty tests InlineMode
  // when it rewinds and skips the failed value.
  Restore<bool> keepMode(InlineMode);
  InlineMode = true;
  ReadListBegin();
  ReadProperties(instance, nullptr);
}

// ---- Plain collections ----------------------------------------------------------------------

void TNetReader::ReadCollection(rtl::TCollection* collection) {
  DepthGuard depth(*this);
  CheckValue(vaCollection);
  int64_t itemList = 0;
  TPropCache cache;
  if (!InlineMode) {
    // The collection's own properties come first, and their names and values are passed over. What
    // follows in the structure is a single name list that serves all the items.
    SkipProperties();
    itemList = StructurePosition();
  }
  struct Update {
    rtl::TCollection* c;
    // Balances BeginUpdate also when an item fails to read, so the collection is not left in its
    // updating state.
    ~Update() { c->EndUpdate(); }
  } update{collection};
  collection->BeginUpdate();
  collection->Clear();
  bool any = false;
  while (NextValue() != vaNull) {
    // Each item starts the shared name list again. With the names Code and Name and three items,
    // the structure holds two names and the data six values.
    if (!InlineMode) SetStructurePosition(itemList);
    CheckValue(vaList);
    rtl::TCollectionItem* item = collection->Add();
    // The cache lives as long as this collection is read, so names are looked up for the first
    // item and mostly taken by position afterwards.
    ReadProperties(item, InlineMode ? nullptr : &cache);
    any = true;
  }
  ReadValue();
  // With no items nobody has read the name list, and it must still be passed over before the next
  // structure entry can be read.
  if (!any && !InlineMode) SkipSubStructure();
}

// ---- Defined properties -------------------------------------------------------------------------

void TNetReader::DefineProperty(const std::string& name, const rtl::TReaderProc& readData,
                                const rtl::TWriterProc&, bool) {
  LevelUp up(*this);
  // An object announces its defined properties one after another, so those with other names are
  // ignored here.
  if (readData && rtl::SameTextAscii(name, FPropName)) {
    DepthGuard depth(*this);
    readData(*this);
    // Clearing the name tells ReadProperty that the value was taken; otherwise it would skip a
    // second value and lose its place.
    FPropName.clear();
  }
}

void TNetReader::DefineBinaryProperty(const std::string& name, const rtl::TStreamProc& readData,
                                      const rtl::TStreamProc&, bool) {
  if (!readData || !rtl::SameTextAscii(name, FPropName)) return;
  const std::vector<uint8_t> data = ReadBinary();
  // The callback gets a memory stream with exactly this property's bytes, so reading too far or
  // too little does not disturb the data stream.
  rtl::Owned<tHeapMemStream> bytes(new tHeapMemStream);
  bytes->WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  // Writing left the position at the end, and the callback expects to read from the beginning.
  bytes->SetPosition(0);
  readData(*bytes);
  FPropName.clear();
}

// ---- Skipping -------------------------------------------------------------------------------------

void TNetReader::SkipCollectionBody() {
  LevelUp up(*this);
  // The inline form may leave out the collection's own property list. If the next tag is already
  // an item's list or the end mark, there is nothing to skip here.
  if (!(InlineMode && (NextValue() == vaNull || NextValue() == vaList))) SkipProperties();
  const int64_t itemList = InlineMode ? 0 : StructurePosition();
  bool any = false;
  while (NextValue() != vaNull) {
    if (!InlineMode) SetStructurePosition(itemList);
    // An item may have an integer in front of its list, which is passed over on its own.
    if (IsIntegerTag(NextValue())) SkipValue();
    CheckValue(vaList);
    SkipProperties();
    any = true;
  }
  ReadValue();
  // As in ReadCollection, an empty collection leaves its item name list unread in the structure.
  if (!any && !InlineMode) SkipSubStructure();
}

// Walks names and values in parallel, one value in the data for each name, and stops behind the
// end of the list at the current level.
void TNetReader::SkipProperties() {
  DepthGuard depth(*this);
  if (InlineMode) {
    while (NextValue() != vaNull) {
      ReadStr();
      SkipValue();
    }
    ReadValue();
    return;
  }
  for (;;) {
    uint8_t b = ReadStructureByte();
    while (b == 0) {
      // At level 2 the bytes 0, 2 end the list, while 0, 3 close some other list and the loop goes
      // on with the byte behind them.
      if (ReadStructureByte() == level) return;
      // The end of a list of another level: passed over.
      b = ReadStructureByte();
    }
    SkipStructureBytes(b);
    SkipValue();
  }
}

// Passes over names alone and leaves the data stream where it is, because an empty collection has
// no values to match them. Inner lists end with other level numbers, so they do not stop the loop
// early.
void TNetReader::SkipSubStructure() {
  for (;;) {
    const uint8_t b = ReadStructureByte();
    if (b == 0) {
      if (ReadStructureByte() == level) return;
    } else {
      SkipStructureBytes(b);
    }
  }
}

}  // namespace base
