/*
 * Implements the ownership tree of components: an owner lists its components, each points back to
 * its owner, and InsertComponent and RemoveComponent change both sides together. Names are unique
 * within one owner, ignoring ASCII case, and both renaming and insertion check this before
 * changing anything. NewComponent creates a component from its descriptor and passes the starting
 * state through a thread-local variable, since the constructor takes only an owner. Destroying a
 * component first frees what it owns, then unlinks it from its own owner.
 */
#include "rtl/rtti/Component.h"

#include <algorithm>

#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ComponentGlobals.h"

namespace rtl {

namespace {
// Accepts "Button1" and "_x" but not "1Button" or an empty string; only ASCII letters count,
// whatever the locale.
bool IsIdentifier(const std::string& s) {
  if (s.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// The state NewComponent gives the next component constructed on this thread.
// The base constructor runs before any component a derived constructor makes,
// so the outermost component takes it.
constinit thread_local uint32_t InitialState = 0;
}  // namespace

const ClassInfo& TComponent::StaticClass() {
  static const ClassInfo info =
      ClassBuilder<TComponent, TPersistent>("TComponent")
          .Property("Name", &TComponent::Name, &TComponent::SetName)
          .Stored(false)
          .Property("Tag", &TComponent::Tag, &TComponent::SetTag)
          .ComponentConstructor([](TComponent* owner) { return new TComponent(owner); })
          .Build();
  return info;
}

TComponent::TComponent(TComponent* owner) : FState(InitialState) {
  // Cleared at once, so components that a derived constructor makes start with no state. FState is
  // already set here, so the designing flag that insertion may add is kept.
  InitialState = 0;
  if (owner) owner->InsertComponent(this);
}

void TComponent::ValidateRename(const std::string& newName) const {
  if (!newName.empty() && !IsIdentifier(newName)) {
    throw EComponentError("'" + newName + "' is not a valid component name");
  }
  if (FOwner && !newName.empty()) {
    const TComponent* other = FOwner->FindComponent(newName);
    // The component may find itself, which allows a change of case such as "edit1" to "Edit1".
    // Empty names are not compared, so one owner can hold several unnamed components.
    if (other && other != this) throw EComponentError("A component named " + newName + " already exists");
  }
}

void TComponent::SetName(const std::string& name) {
  if (name == FName) return;
  ValidateRename(name);
  FName = name;
}

void TComponent::SetState(TComponentStateFlag flag, bool on) noexcept {
  if (on) {
    FState |= flag;
  } else {
    FState &= ~static_cast<uint32_t>(flag);
  }
}

void TComponent::Loaded() { SetState(csLoading, false); }

void TComponent::SetDesigning(bool value, bool setChildren) {
  SetState(csDesigning, value);
  if (!setChildren) return;
  for (TComponent* c : FComponents) c->SetDesigning(value, true);
}

void TComponent::SetChildOrder(TComponent*, int32_t) {}

void TComponent::SetParentComponent(TComponent*) {}

TComponent* TComponent::Components(int32_t index) const noexcept {
  if (index < 0 || index >= ComponentCount()) return nullptr;
  return FComponents[static_cast<size_t>(index)];
}

// Searches the directly owned components, not those deeper in the tree.
TComponent* TComponent::FindComponent(const std::string& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    if (SameTextAscii(c->FName, name)) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component || component->FOwner == this) return;
  // Checked before the old owner lets go, so a name clash leaves the component where it was.
  if (!component->FName.empty() && FindComponent(component->FName)) {
    throw EComponentError("A component named " + component->FName + " already exists");
  }
  if (component->FOwner) component->FOwner->RemoveComponent(component);
  FComponents.push_back(component);
  component->FOwner = this;
  // A designing owner passes the flag on; an owner without it leaves the component's flag as it
  // is.
  if (HasState(csDesigning)) component->SetDesigning(true);
}

void TComponent::RemoveComponent(TComponent* component) {
  if (!component || component->FOwner != this) return;
  FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), component), FComponents.end());
  component->FOwner = nullptr;
}

void TComponent::GetChildren(const TGetChildProc&, TComponent*) {}

TComponent* NewComponent(const ClassInfo& cls, TComponent* owner, uint32_t initialState) {
  if (!cls.InheritsFrom(TComponent::StaticClass())) {
    throw EClassNotFound("Class " + cls.Name + " is not a component class");
  }
  if (!cls.CreateComponent) throw EClassNotFound("Class " + cls.Name + " has no constructor with an owner");
  InitialState = initialState;
  struct ClearPending {
    // Also runs when creation throws before the base constructor has taken the state, which would
    // otherwise reach the next component made on this thread.
    ~ClearPending() { InitialState = 0; }
  } clearPending;
  Owned<TObject> made(cls.CreateComponent(owner));
  CheckDescribed(*made);
  // A creator may return an object of another class, such as an ancestor; it is refused and freed
  // by its owner. The exact match also makes the static_cast below valid.
  if (&made->ClassType() != &cls) {
    throw EClassNotFound("Class " + cls.Name + " made an object of class " + made->ClassType().Name);
  }
  return static_cast<TComponent*>(made.release());
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    // Unlinked before it is freed, so the component's own BeforeDestruction finds no owner to
    // leave. The last element is read afresh each round, because freeing one component may change
    // the list.
    RemoveComponent(last);
    Free(last);
  }
}

void TComponent::BeforeDestruction() {
  // Set before the owned components are freed, so code that runs during their destruction can see
  // that this one is going away.
  SetState(csDestroying, true);
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
  // Pending references from or into this component would outlive it.
  RemoveFixupsOf(this);
}

}  // namespace rtl
