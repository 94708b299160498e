/*
 * Streams an object into two parts: a structure stream of property names and a data stream of
 * values in the same order. The structure holds length-prefixed names, and each name list ends
 * with a zero byte and the nesting level. The first item of a collection records its names; later
 * items run over the same bytes and only check them, so names are stored once. One-stream mode
 * writes structure straight to the target and keeps data in memory until Destroy appends it. A
 * write goes from WritePersistent through property selection by class and mask to WriteProperty,
 * which recurses into objects, collections and components.
 */
#include "base/comprw_writer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/comprw.h"
#include "base/errors.h"
#include "base/exttypes.h"
#include "base/sortcoll.h"
#include "base/streamut.h"
#include "rtl/CodePages.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/Component.h"
#include "rtl/Variant.h"

// Several conditions passed here do work, such as ReadStructureByte() moving the stream, so the
// argument must be evaluated exactly once in every build.
#define STRUCTURE_CHECK(cond) RTL_ASSERT(cond, "Assertion failure")

namespace base {

namespace {

// Masks are asked with upper-case names. Only ASCII letters change, so the result does not depend
// on the locale.
std::string UpperName(const std::string& s) {
  std::string r = s;
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

// Gives a variable its saved value back when the scope ends, also on failure.
template <class T>
class Saved {
public:
  explicit Saved(T& ref) : FRef(ref), FValue(ref) {}
  ~Saved() { FRef = std::move(FValue); }
  Saved(const Saved&) = delete;
  Saved& operator=(const Saved&) = delete;

private:
  T& FRef;
  T FValue;
};

// Puts a derived mask in force for a scope; the derived mask is freed and the
// previous one restored when the scope ends.
class MaskInForce {
public:
  // The caller derives the new mask before this constructor runs, so the slot still holds the mask
  // it is derived from. A null derived mask lifts the restriction for the scope, since PropInMask
  // admits every name when there is no mask.
  MaskInForce(std::unique_ptr<TMask>& slot, std::unique_ptr<TMask> derived) : FSlot(slot), FPrevious(std::move(slot)) {
    FSlot = std::move(derived);
  }
  ~MaskInForce() { FSlot = std::move(FPrevious); }
  MaskInForce(const MaskInForce&) = delete;
  MaskInForce& operator=(const MaskInForce&) = delete;

private:
  std::unique_ptr<TMask>& FSlot;
  std::unique_ptr<TMask> FPrevious;
};

// A property's value in its kind's representation. The writer asks only for
// properties of the instance's own selected list, which all have getters, so
// the accessors' checks of kind and class are not repeated per value.
template <class V>
V Fetch(const rtl::TObject& instance, const rtl::PropInfo& prop) {
  V value{};
  prop.Get(instance, &value);
  return value;
}

// Null stands for no restriction. An empty text is different: it gives a mask object without
// entries, and ParseMask is not called for it.
std::unique_ptr<TMask> MaskForText(const std::string& mask) {
  if (mask == "*") return nullptr;
  auto m = std::make_unique<TMask>();
  if (!mask.empty()) m->ParseMask(mask);
  return m;
}

}  // namespace

// ---- Filter and cache ------------------------------------------------------------

void TTransferNetWriterFilterClass::OnNeedWriteSortColItem(TNetWriter& Writer, TSortCollection* Col,
                                                           TIdentItem* Item, bool& ToWrite) {
  // A filter refines the answer it is handed: an item already refused stays refused and is not
  // asked.
  ToWrite = ToWrite && Item->CanBeTransfered(Col, &Writer);
}

// Classes are matched by the address of their ClassInfo. When the class is not found, PropList is
// left untouched.
bool TMultiClassPropListStorage::GetPropListFor(const rtl::ClassInfo* InstanceClass,
                                                const std::vector<const rtl::PropInfo*>*& PropList) {
  for (const auto& r : FRecords) {
    if (r->ClassType == InstanceClass) {
      PropList = &r->PropList;
      return true;
    }
  }
  return false;
}

// Each record has its own heap block, so the returned reference stays valid while FRecords grows.
// IntWriteProperties depends on this: it walks one list while nested objects of other classes add
// theirs.
const std::vector<const rtl::PropInfo*>& TMultiClassPropListStorage::AddPropList(
    const rtl::ClassInfo* InstanceClass, std::vector<const rtl::PropInfo*> PropList) {
  auto r = std::make_unique<TPropListInfo>();
  r->ClassType = InstanceClass;
  r->PropList = std::move(PropList);
  FRecords.push_back(std::move(r));
  return FRecords.back()->PropList;
}

// ---- Construction and framing -------------------------------------------------

TNetWriter::TNetWriter(rtl::TStream* AStructureStream, rtl::TStream& s, const std::string& Mask)
    : TValueWriter(s, rtl::FilerBufferSize) {
  FNetWriterFilter = std::make_shared<TTransferNetWriterFilterClass>();
  StructureStream = AStructureStream;
  // Null for a stream that is not held in memory; WriteStructureName then checks names by reading
  // them instead of comparing in place.
  FStructureMemory = dynamic_cast<rtl::TCustomMemoryStream*>(AStructureStream);
  WriteAllProperties = DefWriteAllProperties;
  ToWriteStructure = true;
  CurrentMask = MaskForText(Mask);
}

std::unique_ptr<TNetWriter> TNetWriter::CreateForTwoStreams(rtl::TStream* AStructureStream, rtl::TStream& s,
                                                            const std::string& Mask) {
  return std::unique_ptr<TNetWriter>(new TNetWriter(AStructureStream, s, Mask));
}

// The target stream itself serves as the structure stream, while values collect in a heap stream.
// They cannot share the target during the write, because structure names may still be inserted
// after values have been produced.
std::unique_ptr<TNetWriter> TNetWriter::CreateForOneStream(rtl::TStream& s, const std::string& Mask) {
  auto data = std::make_unique<tHeapMemStream>();
  std::unique_ptr<TNetWriter> w(new TNetWriter(&s, *data, Mask));
  w->OwnInternalStream = std::move(data);
  w->OneStream = &s;
  w->OneStreamStartPosition = BeginOneStreamFrame(s);
  TraceClassIO("Struc stream created. Start writing, position=%d", {s.Position()});
  return w;
}

TNetWriter::~TNetWriter() {
  try {
    Destroy();
  } catch (...) {
    // A destructor must not throw; WritePersistent calls Destroy itself.
  }
}

// Safe to call repeatedly, because the flag is set before any work. The buffer must be flushed
// before the frame is finished, or the last values would be absent from the internal stream when
// it is appended. A failed flush does not stop the frame from being completed; the first failure
// is rethrown at the end.
void TNetWriter::Destroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  std::exception_ptr failure;
  try {
    FlushBuffer();
  } catch (...) {
    failure = std::current_exception();
  }
  CurrentMask.reset();
  if (OwnInternalStream) {
    try {
      FinalizeOneStream();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    OwnInternalStream.reset();
  }
  if (failure) std::rethrow_exception(failure);
}

rtl::TStream* TNetWriter::FinalizeOneStream() {
  // The size field always carries the real structure length, also for an
  // object that wrote no data byte, so the bytes behind the frame stay readable.
  FinishOneStreamFrame(*OneStream, OneStreamStartPosition, *OwnInternalStream);
  return StructureStream;
}

// References and method names are resolved against FLookupRoot, so it has to follow every change
// of root.
void TNetWriter::SetRoot(rtl::TComponent* Value) {
  TValueWriter::SetRoot(Value);
  FLookupRoot = Value;
}

// Filters form a chain: the new one is handed the one it replaces. Null is ignored and leaves the
// present filter in place.
void TNetWriter::SetNetWriterFilter(std::shared_ptr<INetWriterFilter> ANetWriterFilter) {
  if (!ANetWriterFilter) return;
  if (FNetWriterFilter) ANetWriterFilter->SavePrevFilter(FNetWriterFilter);
  FNetWriterFilter = std::move(ANetWriterFilter);
}

bool TNetWriter::NeedWriteSortColItem(TSortCollection* Col, TIdentItem* Item) {
  bool toWrite = true;
  if (FNetWriterFilter) FNetWriterFilter->OnNeedWriteSortColItem(*this, Col, Item, toWrite);
  return toWrite;
}

// A null object writes nothing, not even a class name. Otherwise the class name comes first in the
// structure, and level starts at 1, so the outermost name list ends with the bytes 0 1.
void TNetWriter::WritePersistent(rtl::TPersistent* c) {
  STRUCTURE_CHECK(StructureStream != nullptr);
  if (!c) return;
  FTracing = NeedProcessForCode(TestClassIO);
  EnterProtocolStack();
  struct Finally {
    TNetWriter* w;
    ~Finally() {
      try {
        if (w->Tracing()) {
          TraceClassIO("Writing finished, StrucSize=%d, Data position=%d",
                       {w->StructureStream->Size(), w->GetPosition()});
        }
      } catch (...) {
      }
      LeaveProtocolStack();
    }
  } finally{this};
  // An object of a subclass that did not describe itself would stream its
  // parent's name, and a reader would make the parent.
  rtl::CheckDescribed(*c);
  WriteStructureStr(c->ClassType().Name);
  level = 1;
  WritePersistentToInternalStream(c);
  FlushBuffer();
}

void TNetWriter::WritePersistentToInternalStream(rtl::TPersistent* c) {
  // The selections are cached for this write alone and dropped on exit, also on failure, so a
  // later write under another mask builds its own.
  PropListStorage = CreateSortCollPropListStorage();
  struct Finally {
    TNetWriter* w;
    ~Finally() {
      w->PropListStorage.reset();
      try {
        if (w->Tracing()) TraceClassIO("Writing finished", {});
      } catch (...) {
      }
    }
  } finally{this};
  // Only a component gets a signature and a root. With the other three kinds Root stays as it was,
  // which decides in WriteObjectProperty whether component properties become references or are
  // embedded.
  if (auto* component = dynamic_cast<rtl::TComponent*>(c)) {
    WriteDescendent(component);
  } else if (auto* sorted = dynamic_cast<TSortCollection*>(c)) {
    WriteSortCollection(sorted);
  } else if (auto* item = dynamic_cast<TIdentItem*>(c)) {
    WritePseudoCollection(item);
  } else {
    if (Tracing()) TraceClassIO("Write object of class %s position=%d", {c->ClassType().Name, GetPosition()});
    WriteProperties(*c);
    WritePropListEnd();
  }
}

// ---- Structure primitives -----------------------------------------------------

uint8_t TNetWriter::ReadStructureByte() {
  uint8_t b = 0;
  STRUCTURE_CHECK(StructureStream->Read(&b, 1) == 1);
  return b;
}

void TNetWriter::WriteStructureStr(const std::string& Value) { WriteStructureName(Value.data(), Value.size()); }

// A name is one length byte and its characters, so "Left" is stored as 4, L, e, f, t, and 255
// characters is the limit, including any dotted path. Length 0 would read as the first half of an
// end marker. When recording in front of existing bytes, room is made first so that nothing is
// overwritten.
void TNetWriter::WriteStructureName(const char* Value, size_t Size) {
  STRUCTURE_CHECK(Size <= 255);
  const auto length = static_cast<uint8_t>(Size);
  if (ToWriteStructure) {
    if (StructureStream->Position() < StructureStream->Size()) InsertStructureBytes(length + 1);
    uint8_t entry[256];
    entry[0] = length;
    std::memcpy(entry + 1, Value, length);
    StructureStream->WriteBuffer(entry, length + 1);
    return;
  }
  // Checking: the recorded name must be this one, byte for byte. A recorded
  // name of another length fails the check whatever was read with it.
  if (FStructureMemory) {
    // Every later item of a collection checks its names here: compare them in
    // place rather than copying them out of the stream.
    const int64_t pos = FStructureMemory->Seek(0, rtl::soFromCurrent);
    // The bounds are checked before the first byte is looked at, since the comparison reads the
    // stream's memory directly.
    STRUCTURE_CHECK(pos + 1 + length <= FStructureMemory->GetSize());
    const auto* at = static_cast<const uint8_t*>(FStructureMemory->Memory()) + pos;
    bool same = at[0] == length;
    for (size_t i = 0; same && i < length; ++i) same = at[i + 1] == static_cast<uint8_t>(Value[i]);
    STRUCTURE_CHECK(same);
    FStructureMemory->Seek(pos + 1 + length, rtl::soFromBeginning);
    return;
  }
  uint8_t recorded[256];
  const int32_t got = StructureStream->Read(recorded, length + 1);
  STRUCTURE_CHECK(got >= 1 && recorded[0] == length);
  STRUCTURE_CHECK(got == length + 1);
  // Names are short: a plain loop beats a library call here.
  bool same = true;
  for (size_t i = 0; i < length; ++i) same &= recorded[i + 1] == static_cast<uint8_t>(Value[i]);
  STRUCTURE_CHECK(same);
}

void TNetWriter::WritePropName(const std::string& PropName) {
  if (FPropPath.empty()) {
    WriteStructureName(PropName.data(), PropName.size());
    return;
  }
  // Properties of a nested plain object carry the path to it, for example "Font." and "Size"
  // giving "Font.Size".
  const std::string name = FPropPath + PropName;
  WriteStructureName(name.data(), name.size());
}

// Ends a name list with 0 and the level. At the end of a recording it is appended. Elsewhere a
// zero must already stand here: with the same level the existing marker is reused; with another
// level it belongs to an enclosing list, so this marker is inserted before it. That last case is
// allowed only while recording, because a checked item may not change the structure.
void TNetWriter::WritePropListEnd() {
  const uint8_t marker[2] = {0, level};
  if (ToWriteStructure && StructureStream->Position() >= StructureStream->Size()) {
    StructureStream->WriteBuffer(marker, 2);
    return;
  }
  STRUCTURE_CHECK(ReadStructureByte() == 0);
  if (ReadStructureByte() == level) return;
  STRUCTURE_CHECK(ToWriteStructure);
  StructureStream->Seek(-2, rtl::soFromCurrent);
  InsertStructureBytes(2);
  StructureStream->WriteBuffer(marker, 2);
}

// Opens a gap at the current position and returns there; the caller must fill exactly that many
// bytes, as the gap still holds old content. The tail is read out first because source and target
// can overlap.
void TNetWriter::InsertStructureBytes(int32_t Bytes) {
  const int64_t p = StructureStream->Position();
  const int64_t size = StructureStream->Size();
  std::string rest(static_cast<size_t>(size - p), '\0');
  if (!rest.empty()) StructureStream->ReadBuffer(rest.data(), static_cast<int32_t>(rest.size()));
  // Growing first keeps the next seek inside the stream. With size 10, position 6 and 5 bytes to
  // insert, the tail goes to 11, past the old end, so the size becomes 15. With 3 bytes it goes to
  // 9 and the write itself extends the stream to 13.
  if (p + Bytes > size) StructureStream->SetSize(size + Bytes);
  StructureStream->SetPosition(p + Bytes);
  if (!rest.empty()) StructureStream->WriteBuffer(rest.data(), static_cast<int32_t>(rest.size()));
  StructureStream->SetPosition(p);
}

// The level is stored in one byte of each end marker, so wrapping past 255 would make a deep
// marker look like that of an outer list.
void TNetWriter::IncLevel() {
  if (level == 255) throw rtl::EIntOverflow("Integer overflow");
  ++level;
}

void TNetWriter::DecLevel() {
  if (level == 0) throw rtl::EIntOverflow("Integer overflow");
  --level;
}

// ---- Property selection -------------------------------------------------------

bool TNetWriter::PropInMask(const std::string& PropName, const std::string& InstanceClassName) const {
  return !CurrentMask || CurrentMask->PropInMask(PropName, InstanceClassName);
}

bool TNetWriter::NeedWriteReadOnlyProperty(const rtl::ClassInfo&, const rtl::PropInfo&) { return false; }

// A value must be readable through a getter. It also needs a setter, unless it is an object, whose
// own properties are written instead, or NeedWriteReadOnlyProperty admits it.
bool TNetWriter::NeedWriteProperty(const rtl::ClassInfo& InstanceClass, const std::string& InstanceClassName,
                                   const rtl::PropInfo& PropInfo) {
  return PropInMask(UpperName(PropInfo.Name), InstanceClassName) &&
         (PropInfo.Kind() == rtl::tkClass || PropInfo.HasSetter() ||
          NeedWriteReadOnlyProperty(InstanceClass, PropInfo)) &&
         PropInfo.HasGetter();
}

bool TNetWriter::NeedWriteInstanceProperty(const rtl::TObject&, const rtl::PropInfo& PropInfo) {
  // A stored method or field is not asked: such a property is always written.
  if (PropInfo.StoredKind != rtl::TStoredKind::Constant) return true;
  return PropInfo.StoredConstant;
}

std::vector<const rtl::PropInfo*> TNetWriter::DefaultGetPropList(const rtl::ClassInfo& InstanceClass) {
  return InstanceClass.Props;
}

// Filters the list in place. kept never runs ahead of the entry being read, so no entry is
// overwritten before it has been tested, and the resize also drops whatever follows a null entry.
void TNetWriter::DoGetPropList(const rtl::ClassInfo& InstanceClass, std::vector<const rtl::PropInfo*>& PropList) {
  size_t kept = 0;
  for (const rtl::PropInfo* p : PropList) {
    if (!p) break;  // a nil entry ends the list
    if (NeedWriteProperty(InstanceClass, InstanceClass.Name, *p)) PropList[kept++] = p;
  }
  PropList.resize(kept);
}

std::unique_ptr<IPropListStorage> TNetWriter::CreateSortCollPropListStorage() {
  return std::make_unique<TMultiClassPropListStorage>();
}

const std::vector<const rtl::PropInfo*>& TNetWriter::FillPropList(const rtl::ClassInfo& InstanceClass) {
  // Built once per class and write: later objects of the class use this
  // selection, also where another mask is in force.
  const std::vector<const rtl::PropInfo*>* cached = nullptr;
  if (PropListStorage->GetPropListFor(&InstanceClass, cached)) return *cached;
  std::vector<const rtl::PropInfo*> list = DefaultGetPropList(InstanceClass);
  DoGetPropList(InstanceClass, list);
  return PropListStorage->AddPropList(&InstanceClass, std::move(list));
}

// ---- Writing properties -------------------------------------------------------

void TNetWriter::WriteProperties(rtl::TPersistent& Instance) { IntWriteProperties(Instance, *PropListStorage); }

void TNetWriter::IntWriteProperties(rtl::TPersistent& Instance, IPropListStorage& Storage) {
  rtl::CheckDescribed(Instance);
  IPropListStorage* const previous = PropListStorage.get();
  // The list comes from the storage given (the writer's own in this system).
  const std::vector<const rtl::PropInfo*>* list = nullptr;
  // With a foreign storage, a class it does not know falls back to the writer's own selection; the
  // foreign storage is not added to.
  if (&Storage == previous) {
    list = &FillPropList(GetInstanceClass(Instance));
  } else if (!Storage.GetPropListFor(&GetInstanceClass(Instance), list)) {
    list = &FillPropList(GetInstanceClass(Instance));
  }
  for (const rtl::PropInfo* p : *list) WriteProperty(Instance, *p);
  // Defined properties follow the listed ones, so their names and values come last in both
  // streams.
  Instance.DefineProperties(*this);
}

int32_t TNetWriter::getOrdPropValue(const rtl::TObject& AInstance, const rtl::PropInfo& APropInfo) {
  return Fetch<int32_t>(AInstance, APropInfo);
}

std::string TNetWriter::getStrPropValue(const rtl::TObject& AInstance, const rtl::PropInfo& APropInfo) {
  // The getter must be read in the type of its kind, so a wide string is fetched as UTF-16 and
  // then converted to the system's ANSI code page. Characters outside that code page do not
  // survive the conversion.
  if (APropInfo.Kind() == rtl::tkWString) {
    return rtl::WideToCodePage(Fetch<std::u16string>(AInstance, APropInfo), rtl::CP_ACP);
  }
  return Fetch<std::string>(AInstance, APropInfo);
}

void TNetWriter::WriteStringValue(const rtl::TObject&, const rtl::PropInfo&, const std::string& Value) {
  WriteString(Value);
}

void TNetWriter::WriteProperty(rtl::TPersistent& Instance, const rtl::PropInfo& PropInfo) {
  if (!NeedWriteInstanceProperty(Instance, PropInfo)) return;
  EnterProtocolStack();
  try {
    switch (PropInfo.Kind()) {
      case rtl::tkInteger:
      case rtl::tkChar:
      case rtl::tkEnumeration:
      case rtl::tkSet:
        WriteOrdinalProperty(Instance, PropInfo);
        break;
      case rtl::tkFloat: {
        // The value is fetched before the name is written, here and in the cases below, so a
        // getter that throws leaves no name behind without a value.
        const double value = Fetch<double>(Instance, PropInfo);
        // The type is compared by address, so only properties declared as TDateTime itself become
        // milliseconds; other floating-point types stay floats.
        if (WriteForIntDate && &PropInfo.PropType() == &rtl::TypeInfo_TDateTime()) {
          const int64_t ms = DateTimeToMilliseconds(value);
          WritePropName(PropInfo.Name);
          WriteInteger(ms);
        } else {
          WritePropName(PropInfo.Name);
          WriteFloat(value);
        }
        break;
      }
      case rtl::tkInt64: {
        const int64_t value = Fetch<int64_t>(Instance, PropInfo);
        WritePropName(PropInfo.Name);
        WriteInteger(value);
        break;
      }
      case rtl::tkString:
      case rtl::tkLString:
      case rtl::tkWString: {
        const std::string value = getStrPropValue(Instance, PropInfo);
        WritePropName(PropInfo.Name);
        WriteStringValue(Instance, PropInfo, value);
        break;
      }
      case rtl::tkClass:
        WriteObjectProperty(Instance, PropInfo);
        break;
      case rtl::tkMethod: {
        const rtl::TMethod method = Fetch<rtl::TMethod>(Instance, PropInfo);
        WritePropName(PropInfo.Name);
        if (!method.Assigned()) {
          WriteValue(rtl::vaNil);
        } else {
          // A method is named by the class of the component tree's root;
          // without a component being written there is none to name it.
          if (!FLookupRoot) throw rtl::EWriteError(rtl::SWriteError);
          WriteIdent(FLookupRoot->ClassType().MethodName(method.Code));
        }
        break;
      }
      case rtl::tkVariant: {
        const rtl::Variant value = Fetch<rtl::Variant>(Instance, PropInfo);
        // Array variants are refused before the name goes out, which keeps names and values in
        // step.
        if (value.VType() & rtl::varArray) throw rtl::EWriteError(rtl::SWriteError);
        WritePropName(PropInfo.Name);
        WriteVariantValue(*this, value);
        break;
      }
      default:
        // Wide char, array, record, interface, dynamic array (IsOpaqueKind):
        // not written, not even named.
        break;
    }
  } catch (...) {
    // The success path leaves the stack outside the try block, so each entry is left exactly once.
    // With nested objects the error passes through here once per enclosing property, each time
    // reporting the outer class and property.
    LeaveProtocolStack();
    const std::string className = Instance.ClassType().Name;
    ProcessError(err323, {className, PropInfo.Name});
    throw;  // the descriptor raises; should the error library not, the failure stands
  }
  LeaveProtocolStack();
  if (Tracing()) TraceClassIO("Writed property %s position=%d", {PropInfo.Name, GetPosition()});
}

void TNetWriter::WriteOrdinalProperty(rtl::TPersistent& Instance, const rtl::PropInfo& PropInfo) {
  const int32_t value = getOrdPropValue(Instance, PropInfo);
  WritePropName(PropInfo.Name);
  switch (PropInfo.Kind()) {
    case rtl::tkChar:
      WriteChar(static_cast<char>(value));
      return;
    case rtl::tkEnumeration: {
      const rtl::TypeInfo& type = PropInfo.PropType();
      const std::string name = ManagedGetEnumName(&type, value, false);
      // Booleans are recognised by the names of their values, not by type, and take a single tag
      // instead of a number. Any other enumeration value is written as its ordinal.
      if (name == "True") {
        WriteValue(rtl::vaTrue);
      } else if (name == "False") {
        WriteValue(rtl::vaFalse);
      } else {
        // The name lookup answers an ordinal outside the type with a text such as "* Bad value 7
        // *". That is reported with type, class and property; if the report returns, the number is
        // still written.
        if (name == rtl::Format("* Bad value %d *", {value})) {
          const std::string className = Instance.ClassType().Name;
          ProcessError(err322, {type.Name, value, className, PropInfo.Name});
        }
        WriteInteger(value);
      }
      return;
    }
    default:
      WriteInteger(value);
      return;
  }
}

void TNetWriter::WriteObjectProperty(rtl::TPersistent& Instance, const rtl::PropInfo& PropInfo) {
  rtl::TObject* object = Fetch<rtl::TObject*>(Instance, PropInfo);
  if (!object) {
    WritePropName(PropInfo.Name);
    WriteValue(rtl::vaNil);
    return;
  }
  auto* value = dynamic_cast<rtl::TPersistent*>(object);
  // An object that is not persistent is left out entirely, without a name, so no value is expected
  // for it.
  if (!value) return;
  MaskInForce mask(CurrentMask, CurrentMask ? CurrentMask->GetSubMask(UpperName(PropInfo.Name)) : nullptr);
  if (auto* component = dynamic_cast<rtl::TComponent*>(value)) {
    // Inside a component tree a component is written as a reference. Owned by the root it is
    // "Edit1"; the root itself is "Owner"; one in another named owner is "Form2.Edit1"; a named
    // one without a named owner is "Form2.Owner". If no name can be formed, the property is
    // omitted.
    if (Root()) {
      std::string reference;
      if (component->Owner() == FLookupRoot) {
        reference = component->Name();
      } else if (component == FLookupRoot) {
        reference = "Owner";
      } else if (component->Owner() && !component->Owner()->Name().empty() && !component->Name().empty()) {
        reference = component->Owner()->Name() + "." + component->Name();
      } else if (!component->Name().empty()) {
        reference = component->Name() + ".Owner";
      }
      if (reference.empty()) return;
      WritePropName(PropInfo.Name);
      WriteIdent(reference);
      return;
    }
    WritePropName(PropInfo.Name);
    component->SetState(rtl::csInline, true);
    WriteDescendent(component);
    // WriteDescendent made the embedded component the root. Clearing it means later component
    // properties of this object are embedded too, not written as references into a finished tree.
    SetRoot(nullptr);
    return;
  }
  if (auto* collection = dynamic_cast<rtl::TCollection*>(value)) {
    WriteCollectionProperty(PropInfo.Name, collection);
    return;
  }
  if (auto* sorted = dynamic_cast<TSortCollection*>(value)) {
    WriteSortCollectionProperty(PropInfo.Name, sorted);
    return;
  }
  // A plain object has no name entry or end marker of its own: its properties join the current
  // list under dotted names. The path is restored afterwards, also on failure.
  Saved<std::string> path(FPropPath);
  FPropPath += PropInfo.Name + ".";
  WriteProperties(*value);
}

// ---- Defined properties -------------------------------------------------------

void TNetWriter::DefineProperty(const std::string& Name, const rtl::TReaderProc&, const rtl::TWriterProc& WriteData,
                                bool HasData) {
  // WriteAllProperties overrides HasData. Items of a collection share one list of names, while
  // HasData may differ from item to item, so with several items the property must be written for
  // each.
  if (!PropInMask(UpperName(Name), "") || !WriteData || !(WriteAllProperties || HasData)) return;
  WritePropName(Name);
  MaskInForce mask(CurrentMask, CurrentMask ? CurrentMask->GetSubMask(UpperName(Name)) : nullptr);
  IncLevel();
  struct Dec {
    TNetWriter* w;
    // Lowered directly, because DecLevel can throw and a destructor must not. IncLevel has
    // succeeded by then, so level is at least 1.
    ~Dec() { --w->level; }
  } dec{this};
  WriteData(*this);
}

void TNetWriter::DefineBinaryProperty(const std::string& Name, const rtl::TStreamProc&,
                                      const rtl::TStreamProc& WriteData, bool HasData) {
  if (!PropInMask(UpperName(Name), "") || !WriteData || !(WriteAllProperties || HasData)) return;
  WritePropName(Name);
  // The content is collected in memory first, since WriteBinary needs its length along with the
  // bytes. That length is a signed 32-bit number, hence the limit of 2147483647 bytes.
  tHeapMemStream bytes;
  WriteData(bytes);
  const int64_t size = bytes.Size();
  if (size > INT32_MAX) throw rtl::EWriteError(rtl::SWriteError);
  WriteBinary(bytes.Memory(), static_cast<int32_t>(size));
}

// ---- Component trees ----------------------------------------------------------

void TNetWriter::WriteDescendent(rtl::TComponent* Root) {
  SetRoot(Root);
  WriteSignature();
  WriteComponent(Root);
}

void TNetWriter::WriteComponent(rtl::TComponent* Component) {
  Component->SetState(rtl::csWriting, true);
  struct Clear {
    rtl::TComponent* c;
    ~Clear() { c->SetState(rtl::csWriting, false); }
  } clear{Component};
  WriteComponentData(Component);
}

// Class and component name go to the data stream, property names to the structure. The list end
// after the children is written even when IgnoreChildren skips them.
void TNetWriter::WriteComponentData(rtl::TComponent* Component) {
  const bool isInline = Component->HasState(rtl::csInline);
  if (isInline) WritePrefix(rtl::ffInline, 0);
  if (Tracing()) {
    TraceClassIO("Write component %s of class %s position=%d",
                 {Component->Name(), Component->ClassType().Name, GetPosition()});
  }
  WriteStr(Component->ClassType().Name);
  WriteStr(Component->Name());
  WriteProperties(*Component);
  WritePropListEnd();
  if (!IgnoreChildren) {
    rtl::TComponent* const previousRoot = Root();
    // An inline component is the root for its own children, so references among them are relative
    // to it. The earlier root returns when the scope ends, also on failure.
    if (isInline) SetRoot(Component);
    struct Back {
      TNetWriter* w;
      rtl::TComponent* root;
      ~Back() { w->SetRoot(root); }
    } back{this, previousRoot};
    Component->GetChildren([this](rtl::TComponent* child) { WriteComponent(child); }, Root());
  }
  WriteListEnd();
}

// ---- Collections --------------------------------------------------------------

std::unique_ptr<TMask> TNetWriter::CollectionSubmask() const {
  return CurrentMask ? CurrentMask->CollectionSubmask() : nullptr;
}

int32_t TNetWriter::SortColCount(TSortCollection* Col) const { return Col->Count(); }

TIdentItem* TNetWriter::SortColItemByIndex(TSortCollection* Col, int32_t ItemIndex) { return Col->At(ItemIndex); }

bool TNetWriter::ItemMaskAdmitsNothing(const TMask* ItemMask) const {
  // A mask without entries admits nothing, unless it is an exclusion list or
  // admits every name.
  return ItemMask && ItemMask->Count() == 0 && !ItemMask->NotMask && !ItemMask->AnyMask;
}

// The stream must stand at StruPos. When an earlier item had this collection empty, only its
// marker is recorded, for example 0 2 at level 2. A later item with content then has no names to
// check against, so recording is switched on and its names are inserted before that marker.
// Otherwise checking continues.
void TNetWriter::SwitchToRecordingIfEmpty(int64_t StruPos) {
  if (ToWriteStructure) return;
  STRUCTURE_CHECK(StructureStream->Size() > StruPos + 1);
  uint8_t marker[2];
  StructureStream->ReadBuffer(marker, 2);
  StructureStream->SetPosition(StruPos);
  if (marker[0] == 0 && marker[1] == level) ToWriteStructure = true;
}

void TNetWriter::WriteCollectionProperty(const std::string& Name, rtl::TCollection* Value) {
  Saved<bool> all(WriteAllProperties);
  // The mode changes while items are written, and a nested collection may even switch recording on
  // inside an item being checked. The enclosing item needs its own mode back afterwards.
  Saved<bool> recording(ToWriteStructure);
  WritePropName(Name);
  Saved<std::string> path(FPropPath);
  IncLevel();
  struct Dec {
    TNetWriter* w;
    ~Dec() { --w->level; }
  } dec{this};
  WriteAllProperties = WriteAllProperties || (Value && Value->Count() > 1);
  // The collection's name above still needed the path; item names start afresh without it.
  FPropPath.clear();
  WriteCollection(Value);
}

// Three items with X and Y at level 2 leave the structure 0 2, 1 X, 1 Y, 0 2: first the
// collection's own empty list, then one list for all items. The data holds the collection tag,
// then a list begin and two values per item, and a single list end. A null collection is written
// like an empty one.
void TNetWriter::WriteCollection(rtl::TCollection* Value) {
  MaskInForce mask(CurrentMask, CollectionSubmask());
  WriteValue(rtl::vaCollection);
  WritePropListEnd();
  const int64_t struPos = StructureStream->Position();
  if (!Value || Value->Count() == 0 || ItemMaskAdmitsNothing(CurrentMask.get())) {
    WriteEmptyCollection();
  } else {
    SwitchToRecordingIfEmpty(struPos);
    for (int32_t i = 0; i < Value->Count(); ++i) {
      // Every item returns to the same names; the first one may record them, the rest must match.
      StructureStream->SetPosition(struPos);
      WriteListBegin();
      IntWriteProperties(*Value->Items(i), *PropListStorage);
      WritePropListEnd();
      ToWriteStructure = false;
    }
  }
  WriteListEnd();
}

void TNetWriter::WriteSortCollectionProperty(const std::string& Name, TSortCollection* Value) {
  WritePropName(Name);
  IncLevel();
  struct Dec {
    TNetWriter* w;
    ~Dec() { --w->level; }
  } dec{this};
  WriteSortCollection(Value);
}

// Unlike a plain collection, this one writes its own properties ahead of the items, under the mask
// in force on entry; only the items use the collection submask. Each item's identifier goes before
// its list begin.
void TNetWriter::WriteSortCollection(TSortCollection* Value) {
  Saved<bool> all(WriteAllProperties);
  Saved<bool> recording(ToWriteStructure);
  Saved<std::string> path(FPropPath);
  FPropPath.clear();
  const uint8_t startLevel = level;
  const int32_t count = SortColCount(Value);
  if (Tracing()) {
    TraceClassIO("Write tSortCollection %s size=%d position=%d", {Value->GetUserName(), count, GetPosition()});
  }
  WriteValue(rtl::vaCollection);
  WriteProperties(*Value);
  WritePropListEnd();
  {
    MaskInForce mask(CurrentMask, CollectionSubmask());
    const int64_t struPos = StructureStream->Position();
    bool written = false;
    if (count > 0 && !ItemMaskAdmitsNothing(CurrentMask.get())) {
      WriteAllProperties = WriteAllProperties || count > 1;
      SwitchToRecordingIfEmpty(struPos);
      // A counter rather than a flag, so nested writes of the same collection do not end each
      // other's state. It is lowered also on failure.
      ++Value->InWritingCount;
      struct Lower {
        TSortCollection* c;
        ~Lower() { --c->InWritingCount; }
      } lower{Value};
      const rtl::ClassInfo* itemClass = nullptr;
      for (int32_t i = 0; i < count; ++i) {
        EnterProtocolStack();
        try {
          TIdentItem* item = SortColItemByIndex(Value, i);
          if (item && NeedWriteSortColItem(Value, item)) {
            // Items share one list of names, so all written items must be of one class. The first
            // item that passes the filter sets it; skipped items are not compared.
            if (!itemClass) {
              itemClass = &item->ClassType();
            } else if (itemClass != &item->ClassType()) {
              ProcessError(err339);
              throw rtl::EWriteError(err339.s);
            }
            written = true;
            // Done only for items that are really written, so when the filter refuses them all the
            // stream still stands at struPos for WriteEmptyCollection.
            StructureStream->SetPosition(struPos);
            WriteInteger(item->GetIdent());
            WriteListBegin();
            IntWriteProperties(*item, *PropListStorage);
            WritePropListEnd();
            ToWriteStructure = false;
          }
        } catch (...) {
          LeaveProtocolStack();
          // The message is taken before the error is reported, while the caught exception is still
          // the current one.
          const std::string message = ExceptObjectMessage();
          const std::string className = Value->ClassType().Name;
          ProcessError(err324, {className, message});
          throw;
        }
        LeaveProtocolStack();
      }
    }
    // Also reached when every item was null or refused. If recording was switched on for an
    // existing empty list, WritePropListEnd finds that marker and reuses it, so no second one
    // appears.
    if (!written) WriteEmptyCollection();
    WriteListEnd();
  }
  if (level != startLevel) throw rtl::EWriteError("Sort collection writing error. Level changed.");
}

// Writes a single item in the form of a collection with one element. The filter is called with a
// null collection here, so filters must accept that. The current mask applies to the item
// directly, without the collection submask.
void TNetWriter::WritePseudoCollection(TIdentItem* Value) {
  if (Tracing()) {
    TraceClassIO("Write PseudoCollection of class %s position=%d",
                 {Value ? Value->ClassType().Name : std::string(), GetPosition()});
  }
  WriteValue(rtl::vaCollection);
  WritePropListEnd();
  FPropPath.clear();
  if (Value && !ItemMaskAdmitsNothing(CurrentMask.get())) {
    bool toWrite = true;
    if (FNetWriterFilter) FNetWriterFilter->OnNeedWriteSortColItem(*this, nullptr, Value, toWrite);
    if (toWrite) {
      WriteInteger(Value->GetIdent());
      WriteListBegin();
      WriteProperties(*Value);
      WritePropListEnd();
    }
  }
  WriteListEnd();
}

// Leaves the structure stream just behind the item list's marker in both modes, so the enclosing
// list can go on from there.
void TNetWriter::WriteEmptyCollection() {
  if (ToWriteStructure) {
    WritePropListEnd();
    return;
  }
  // Pass over the item structure recorded by an earlier item; its names stay.
  for (;;) {
    const uint8_t b = ReadStructureByte();
    if (b != 0) {
      const int64_t to = StructureStream->Position() + b;
      STRUCTURE_CHECK(to <= StructureStream->Size());
      StructureStream->SetPosition(to);
      continue;
    }
    // A marker of another level ends a nested list and is passed over. At level 2, the bytes 1 X,
    // 0 3, 0 2 are read as a name, a nested end and then this list's end.
    if (ReadStructureByte() == level) return;
  }
}

// ---- Entry points ---------------------------------------------------------------

void WritePersistent(rtl::TPersistent* c, rtl::TStream* AStructureStream, rtl::TStream& s, const std::string& AMask) {
  std::unique_ptr<TNetWriter> writer = AStructureStream ? TNetWriter::CreateForTwoStreams(AStructureStream, s, AMask)
                                                        : TNetWriter::CreateForOneStream(s, AMask);
  try {
    writer->WritePersistent(c);
  } catch (...) {
    // The frame is completed with what was written; the first failure stands.
    try {
      writer->Destroy();
    } catch (...) {
    }
    throw;
  }
  // Called explicitly so that a failed flush or an incomplete frame reaches the caller; the
  // destructor would swallow it.
  writer->Destroy();
}

void WritePersistent(rtl::TPersistent* c, std::string& res) {
  // Cleared first and filled only after success, so a failed write leaves an empty string, not
  // partial content.
  res.clear();
  tHeapMemStream stream;
  WritePersistent(c, nullptr, stream, "*");
  if (stream.Size() > 0) res.assign(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.Size()));
}

void WritePersistent(rtl::TPersistent* c, ITransportStream* AStructureStream, ITransportStream* s, const char* Mask) {
  if (!s) throw rtl::EWriteError(rtl::SWriteError);  // the data stream is always given
  std::unique_ptr<TTransportStream> structure;
  // Without a structure stream the pointer stays null, which selects the one-stream form. A null
  // Mask becomes the empty text, not "*", so a caller that wants no restriction has to pass "*".
  if (AStructureStream) structure = std::make_unique<TTransportStream>(AStructureStream);
  TTransportStream data(s);
  WritePersistent(c, structure.get(), data, Mask ? std::string(Mask) : std::string());
}

}  // namespace base
