// The reader's component path: a tree of components in the component form,
// each component's property names taken from the structure stream. Inside a
// tree, component-valued properties are references by name, resolved when
// the tree is complete; a component's class is checked before it is made or
// assigned, and a tree that fails leaves none of the components it made.
#include <algorithm>

#include "base/comprw_reader.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/ComponentGlobals.h"

namespace base {

using rtl::TComponent;

namespace {

// Puts a value back on the way out, also on exception.
template <class T>
class SavedValue {
public:
  // Copies the value at construction, so the guard has to be declared before the first change; the
  // guarded variable must outlive it.
  explicit SavedValue(T& ref) : FRef(ref), FOld(ref) {}
  ~SavedValue() { FRef = FOld; }
  SavedValue(const SavedValue&) = delete;
  SavedValue& operator=(const SavedValue&) = delete;

private:
  T& FRef;
  T FOld;
};

[[noreturn]] void ClassNotFound(const std::string& name) {
  throw rtl::EClassNotFound(rtl::Format("Class %s not found", {name}));
}

bool IsComponentClass(const rtl::ClassInfo& cls) { return cls.InheritsFrom(TComponent::StaticClass()); }

}  // namespace

// ---- The root --------------------------------------------------------------------

rtl::TComponent* TNetReader::ReadRootComponent(TComponent* Root, const rtl::ClassInfo* ExpectedClass) {
  DepthGuard depth(*this);
  ReadSignature();
  rtl::TGlobalNameSpaceWrite nameSpace;

  // A tree read below a property keeps the reader's state of the enclosing
  // one (there is none inside a tree: references are read there instead).
  TComponent* const savedRoot = rtl::TValueReader::Root();
  // Only the failure path puts root, owner and parent back from these copies. After a success the
  // root and owner still name the tree just read, and ReadComponentProp clears them.
  TComponent* const savedOwner = Owner();
  TComponent* const savedParent = Parent();
  SavedValue<TComponent*> keepLookupRoot(FLookupRoot);
  SavedValue<std::vector<TComponent*>*> keepLoaded(FLoaded);
  std::vector<TComponent*> outerCreated;
  std::vector<TAssignedReference> outerAssigned;
  // The tree starts with empty lists, so a failure frees and unlinks only its own components. The
  // guard below swaps the outer lists back on either way out.
  outerCreated.swap(FCreated);
  outerAssigned.swap(FAssigned);
  struct BackToOuter {
    TNetReader& r;
    std::vector<TComponent*>& created;
    std::vector<TAssignedReference>& assigned;
    ~BackToOuter() {
      r.FCreated.swap(created);
      r.FAssigned.swap(assigned);
    }
  } backToOuter{*this, outerCreated, outerAssigned};

  uint8_t flags = 0;
  int32_t childPos = 0;
  // Has to be consumed to reach the class name; the root makes no use of its flags or child
  // position.
  ReadPrefix(flags, childPos);

  // Owns a newly made root until release() at the end; it stays nil when the caller supplied the
  // root, which must survive a failure.
  rtl::Owned<TComponent> made;
  TComponent* result = Root;
  std::vector<TComponent*> loaded;
  try {
    if (!Root) {
      const std::string className = ReadStr();
      const rtl::ClassInfo& cls = rtl::FindClass(className);
      if (!IsComponentClass(cls)) ClassNotFound(className);
      if (ExpectedClass && !cls.InheritsFrom(*ExpectedClass)) {
        throw rtl::EReadError(
            rtl::Format("Component class %s is not a %s", {cls.Name, ExpectedClass->Name}));
      }
      made.reset(rtl::NewComponent(cls, nullptr, rtl::csLoading | rtl::csReading));
      result = made.get();
      result->SetName(ReadStr());
    } else {
      ReadStr();  // the class name: the root is read as itself
      // A root being designed keeps its present name and the streamed one is passed over; any
      // other root takes the streamed name, made unique.
      if (Root->HasState(rtl::csDesigning)) {
        ReadStr();
      } else {
        Root->SetState(rtl::csLoading, true);
        Root->SetState(rtl::csReading, true);
        Root->SetName(FindUniqueName(ReadStr(), Root));
      }
    }
    // From here on ReadComponentProp sees a root and takes component-valued properties as names
    // rather than as embedded trees.
    SetRoot(result);
    FLookupRoot = result;
    loaded.push_back(result);
    FLoaded = &loaded;
    SetOwner(result);
    result->SetState(rtl::csLoading, true);
    result->SetState(rtl::csReading, true);
    ReadData(result);
    result->SetState(rtl::csReading, false);
    // References inside the tree are already assigned by now. The root comes first, then each
    // component after its children: a root R with A holding B gives R, B, A. Indexing with a fresh
    // size check stays valid if the list grows during a call.
    for (size_t i = 0; i < loaded.size(); ++i) loaded[i]->Loaded();
    FLoaded = nullptr;
    rtl::GlobalFixupReferences();
  } catch (...) {
    // Only this tree's own waiting references go (never every root's), the
    // components it made are freed, and those that stay are no longer
    // loading.
    if (result) rtl::RemoveFixupReferences(result, "");
    // Must come before the components are freed: it compares against FCreated and calls setters on
    // instances that may be about to go.
    TakeBackReferences();
    // Makes FreeCreatedFrom strike freed components from the list too, so that the loop below
    // touches only living ones.
    FLoaded = &loaded;
    FreeCreatedFrom(0);
    FLoaded = nullptr;
    if (!made) {
      // The failure may have come before the root was listed; clearing its states twice does no
      // harm.
      if (Root) loaded.push_back(Root);
      for (TComponent* c : loaded) {
        c->SetState(rtl::csReading, false);
        c->SetState(rtl::csLoading, false);
      }
    }
    // The new root goes after the components made below it, since it may own them.
    made.reset();
    SetRoot(savedRoot);
    SetOwner(savedOwner);
    SetParent(savedParent);
    throw;
  }
  // From here the caller is responsible for a newly made root.
  made.release();
  return result;
}

std::string TNetReader::FindUniqueName(const std::string& Name, const TComponent* Root) {
  // The root itself holding the name is no clash: reading it again must not
  // rename it every time.
  auto taken = [&](const std::string& n) {
    const TComponent* found = rtl::FindGlobalComponent(n);
    return found && found != Root;
  };
  // A free name is kept as it is. If "Main" and "Main_1" both belong to other global components,
  // the loop settles on "Main_2".
  if (!taken(Name)) return Name;
  for (int32_t i = 1;; ++i) {
    const std::string candidate = rtl::Format("%s_%d", {Name, i});
    if (!taken(candidate)) return candidate;
  }
}

// ---- Data and children ----------------------------------------------------------------

void TNetReader::ReadData(TComponent* Instance) {
  // Only the outermost call creates the list and resolves it; nested calls just add to it. A
  // property can therefore name a component that appears later in the stream.
  if (FFixups) {
    ReadDataInner(Instance);
    return;
  }
  FFixups = std::make_unique<TPropFixupList>();
  try {
    ReadDataInner(Instance);
    DoFixupReferences();
  } catch (...) {
    // The list has to be gone on failure as well, or the next tree would be taken for a nested
    // call and its references never resolved.
    FreeFixups();
    throw;
  }
  FreeFixups();
}

void TNetReader::ReadDataInner(TComponent* Instance) {
  // Properties come first in the stream, then the children up to a vaNull marker. SkipComponent
  // walks the same layout, so the two must change together.
  ReadProperties(Instance, nullptr);
  TComponent* const savedParent = Parent();
  TComponent* const savedOwner = Owner();
  struct Back {
    TNetReader& r;
    TComponent* parent;
    TComponent* owner;
    ~Back() {
      r.SetParent(parent);
      r.SetOwner(owner);
    }
  } back{*this, savedParent, savedOwner};
  SetParent(Instance->GetChildParent());
  TComponent* childOwner = Instance->GetChildOwner();
  // A component that names no owner for its children leaves them to the root of the tree.
  SetOwner(childOwner ? childOwner : rtl::TValueReader::Root());
  while (PeekByte() != rtl::vaNull) ReadComponent(nullptr);
  // Consumes the vaNull that the loop only peeked at; otherwise the enclosing level would take it
  // for the end of its own children.
  ReadValue();
}

// ---- One component ------------------------------------------------------------------------

rtl::TComponent* TNetReader::ReadComponent(TComponent* Component) {
  DepthGuard depth(*this);
  uint8_t flags = 0;
  int32_t childPos = 0;
  ReadPrefix(flags, childPos);
  const std::string className = ReadStr();
  const std::string name = ReadStr();
  TComponent* const savedParent = Parent();
  struct BackParent {
    TNetReader& r;
    TComponent* parent;
    ~BackParent() { r.SetParent(parent); }
  } backParent{*this, savedParent};
  SavedValue<TComponent*> keepLookupRoot(FLookupRoot);

  const bool inherited = (flags & rtl::ffInherited) != 0;
  TComponent* result = Component;
  bool created = false;
  // Lengths of both lists before this component, so that a failure undoes just what it and its
  // subtree added.
  const size_t createdMark = FCreated.size();
  const size_t loadedMark = FLoaded ? FLoaded->size() : 0;
  // Failures while finding or making the component can be recovered from, because the stream still
  // stands right behind the header and the body can be skipped. Failures in the body, in the
  // second try, always pass on to the caller.
  try {
    if (!result) {
      if (inherited) {
        result = FindExistingComponent(className, name);
      } else {
        result = CreateComponent(className, flags);
        created = true;
      }
    }
    if (result) {
      result->SetState(rtl::csLoading, true);
      // An inherited component already exists under this name and keeps its name and parent.
      if (!inherited) SetCompName(result, name);
    }
  } catch (const rtl::Exception& e) {
    Recover(result, created, e.Message());
    return nullptr;
  }
  if (!result) return nullptr;

  try {
    // Inherited children below an inline component are looked up inside it; the guard above
    // restores the former lookup root on return.
    if (result->HasState(rtl::csInline)) FLookupRoot = result;
    result->SetState(rtl::csReading, true);
    ReadData(result);
    result->SetState(rtl::csReading, false);
    if ((flags & rtl::ffChildPos) && Parent()) Parent()->SetChildOrder(result, childPos);
    if (FLoaded) {
      // An inherited or inline component may already be listed, and a second entry would run its
      // Loaded twice.
      const bool listed = std::find(FLoaded->begin(), FLoaded->end(), result) != FLoaded->end();
      if (!((inherited || result->HasState(rtl::csInline)) && listed)) FLoaded->push_back(result);
    }
  } catch (...) {
    // Drops the entries of the subtree before its components are freed.
    if (FLoaded && FLoaded->size() > loadedMark) FLoaded->resize(loadedMark);
    if (created) {
      FreeCreatedFrom(createdMark);
    } else {
      result->SetState(rtl::csReading, false);
    }
    throw;
  }
  return result;
}

rtl::TComponent* TNetReader::FindExistingComponent(const std::string& ClassName, const std::string& Name) {
  // The class is resolved first, so an unknown class fails even when a component of that name
  // exists.
  TComponent* found = FindAncestorComponent(Name, FindComponentClass(ClassName));
  TComponent* parent = found->GetParentComponent();
  // Lets ReadComponent set the child order in the component's real parent; its guard restores the
  // former one.
  SetParent(parent ? parent : rtl::TValueReader::Root());
  return found;
}

rtl::TComponent* TNetReader::CreateComponent(const std::string& ClassName, uint8_t Flags) {
  const rtl::ClassInfo& cls = FindComponentClass(ClassName);
  TComponent* component = nullptr;
  // The handler may supply the component itself; only when it leaves nil is one made here, with
  // the current owner.
  if (Events.OnCreateComponent) Events.OnCreateComponent(*this, cls, component);
  if (!component) {
    uint32_t state = rtl::csLoading;
    if (Flags & rtl::ffInline) state |= rtl::csInline;
    component = rtl::NewComponent(cls, Owner(), state);
  }
  // Recorded before anything else can fail, so that the clean-up finds it.
  ComponentCreated(component);
  component->SetState(rtl::csLoading, true);
  return component;
}

void TNetReader::ComponentCreated(TComponent* Component) { FCreated.push_back(Component); }

// Name is a copy because an OnSetName handler may alter it, and the component then takes the
// altered text.
void TNetReader::SetCompName(TComponent* Component, std::string Name) {
  Component->SetParentComponent(Parent());
  SetName(Component, Name);
  if (rtl::FindGlobalComponent(Component->Name()) == Component) Component->SetInline(true);
}

void TNetReader::SetName(TComponent* Component, std::string& Name) {
  if (Events.OnSetName) Events.OnSetName(*this, Component, Name);
  Component->SetName(Name);
}

// Call this only from within a catch handler: the bare throw passes on the exception in flight.
// The stream must stand behind the component's header, as the header is not skipped again.
void TNetReader::Recover(TComponent*& Component, bool Created, const std::string& Message) {
  if (Created && Component) {
    const auto it = std::find(FCreated.begin(), FCreated.end(), Component);
    // Also frees whatever was made after the component; if it is not in the list, the mark equals
    // the size and nothing is freed.
    FreeCreatedFrom(static_cast<size_t>(it - FCreated.begin()));
  }
  Component = nullptr;
  SkipComponent(false);
  if (!Error(Message)) throw;
}

bool TNetReader::Error(const std::string& Message) {
  // Without a handler the answer stays false, and Recover rethrows.
  bool handled = false;
  if (Events.OnError) Events.OnError(*this, Message, handled);
  return handled;
}

void TNetReader::FreeCreatedFrom(size_t Mark) noexcept {
  // The last made first: a component's owner, made before it, outlives it.
  while (FCreated.size() > Mark) {
    TComponent* c = FCreated.back();
    FCreated.pop_back();
    // Loaded must not be called later on a freed component.
    if (FLoaded) std::erase(*FLoaded, c);
    rtl::TObjectDeleter()(c);
  }
}

void TNetReader::SkipComponent(bool SkipHeader) {
  DepthGuard depth(*this);
  // False when the caller has already read the prefix and both names, as in Recover.
  if (SkipHeader) {
    uint8_t flags = 0;
    int32_t childPos = 0;
    ReadPrefix(flags, childPos);
    ReadStr();
    ReadStr();
  }
  SkipProperties();
  while (PeekByte() != rtl::vaNull) SkipComponent(true);
  ReadValue();
}

// ---- Classes and ancestors ------------------------------------------------------------------

const rtl::ClassInfo& TNetReader::FindComponentClass(const std::string& ClassName) {
  const rtl::ClassInfo* found = nullptr;
  // The classes known to the root's class and its ancestors take precedence over the registry. The
  // event comes last and can replace either result, so the component check follows it.
  if (TComponent* root = rtl::TValueReader::Root()) {
    for (const rtl::ClassInfo* cls = &root->ClassType(); cls && cls != &rtl::TPersistent::StaticClass();
         cls = cls->Parent) {
      found = rtl::GetFieldClass(*cls, ClassName);
      if (found) break;
    }
  }
  if (!found) found = rtl::GetClass(ClassName);
  if (Events.OnFindComponentClass) Events.OnFindComponentClass(*this, ClassName, found);
  if (!found || !IsComponentClass(*found)) ClassNotFound(ClassName);
  return *found;
}

rtl::TComponent* TNetReader::FindAncestorComponent(const std::string& Name, const rtl::ClassInfo& ComponentClass) {
  TComponent* found = FLookupRoot ? FLookupRoot->FindComponent(Name) : nullptr;
  // The event is asked only when the lookup root has no such component; if it supplies none
  // either, reading fails.
  if (!found && Events.OnAncestorNotFound) Events.OnAncestorNotFound(*this, Name, ComponentClass, found);
  if (!found) throw rtl::EReadError(rtl::Format("Ancestor for '%s' not found", {Name}));
  return found;
}

// ---- References ----------------------------------------------------------------------------

void TNetReader::ReadComponentProp(rtl::TPersistent* instance, const rtl::PropInfo& prop) {
  if (rtl::TValueReader::Root()) {
    // The name is only noted here, as its component may not have been read yet.
    SetObjectIdent(instance, &prop, ReadIdent());
    return;
  }
  // An embedded tree: read into the component the property holds, or into a
  // new one that the property takes.
  rtl::TObject* value = prop.HasGetter() ? rtl::GetObjectProp(*instance, prop) : nullptr;
  auto* current = dynamic_cast<TComponent*>(value);
  if (value && !current) throw rtl::EReadError(rtl::SInvalidPropertyValue);
  if (!current && !prop.HasSetter()) {
    // Nothing could take a new component: the tree is passed over.
    ReadSignature();
    SkipComponent(true);
    return;
  }
  // ReadRootComponent leaves its root and owner set on success. Left in place, they would make the
  // next component property of the enclosing object be read as a name.
  struct RootBack {
    TNetReader& r;
    ~RootBack() {
      r.SetRoot(nullptr);
      r.SetOwner(nullptr);
    }
  } rootBack{*this};
  TComponent* read = ReadRootComponent(current, prop.PropType().ClassType());
  // The held component was filled in place, so a property without a setter needs no more.
  if (read == current && !prop.HasSetter()) return;
  // Keeps a new component from leaking if the setter throws; the property's own component is never
  // put under this guard.
  rtl::Owned<TComponent> fresh(read == current ? nullptr : read);
  rtl::SetObjectProp(*instance, prop, read);
  fresh.release();
}

void TNetReader::SetObjectIdent(rtl::TPersistent* Instance, const rtl::PropInfo* PropInfo, const std::string& Ident) {
  if (!FFixups) return;
  // The root is stored with the reference because the name is resolved later, starting from it.
  FFixups->push_back(rtl::MakeOwned<TPropFixup>(Instance, rtl::TValueReader::Root(), PropInfo, std::string(), Ident));
}

void TNetReader::ReferenceName(std::string& Name) {
  if (Events.OnReferenceName) Events.OnReferenceName(*this, Name);
}

void TNetReader::DoFixupReferences() {
  if (!FFixups) return;
  // Every reference is resolved and checked before the first is assigned,
  // so a bad one leaves no property half done.
  std::vector<TComponent*> targets;
  targets.reserve(FFixups->size());
  for (const auto& fixup : *FFixups) {
    const TPropFixup& f = *fixup;
    std::string name = f.FName;
    ReferenceName(name);
    TComponent* component = rtl::FindNestedComponent(f.FInstanceRoot, name);
    const rtl::ClassInfo* wanted = f.FPropInfo->PropType().ClassType();
    // A name that finds nothing is no error: nil passes this check and is assigned to the property
    // in the second pass.
    if (f.FPropInfo->HasSetter() && component && wanted && !component->InheritsFrom(*wanted)) {
      throw rtl::EReadError(rtl::Format("Component %s is not of class %s", {name, wanted->Name}));
    }
    // Added even when nil or when the property has no setter, so that targets[i] keeps matching
    // reference i.
    targets.push_back(component);
  }
  for (size_t i = 0; i < targets.size(); ++i) {
    const TPropFixup& f = *(*FFixups)[i];
    if (!f.FPropInfo->HasSetter()) continue;
    rtl::SetObjectProp(*f.FInstance, *f.FPropInfo, targets[i]);
    // Remembered so that a later failure, for example in a Loaded call, can undo the assignment.
    if (targets[i]) FAssigned.push_back({f.FInstance, f.FPropInfo, targets[i]});
  }
}

void TNetReader::TakeBackReferences() noexcept {
  for (const TAssignedReference& a : FAssigned) {
    // References to components that were not made by this tree stay, as those components survive
    // the failure.
    if (std::find(FCreated.begin(), FCreated.end(), a.Component) == FCreated.end()) continue;
    try {
      rtl::SetObjectProp(*a.Instance, *a.Prop, nullptr);
    } catch (...) {
      // A setter that refuses nil keeps its value; the component goes all the same.
    }
  }
  FAssigned.clear();
}

void TNetReader::FreeFixups() { FFixups.reset(); }

}  // namespace base
