// TComponent: a persistent object with an owner, a name and a state.
//
// An owner frees the components it owns (the last one first) and finds them
// by name, ignoring ASCII case; names are unique among one owner's components.
// The state flags say whether a component is being loaded, read, written or
// destroyed, designed, and whether it is written inline. Children are what
// the writer writes below a component (none by default); a reader puts the
// children it reads under the child owner and child parent the component
// names, in the order the stream gives. The services a reader of component
// trees shares with every other reader (the global lookup, nested names, the
// name-space lock, pending references) are in ComponentGlobals.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rtl/rtti/Persistent.h"

namespace rtl {

enum TComponentStateFlag : uint32_t {
  csLoading = 1u << 0,
  csReading = 1u << 1,
  csWriting = 1u << 2,
  csDestroying = 1u << 3,
  csDesigning = 1u << 4,
  csAncestor = 1u << 5,
  csUpdating = 1u << 6,
  csFixups = 1u << 7,
  csInline = 1u << 9,
};

class TComponent : public TPersistent {
  RTL_DESCRIBED_CLASS(TComponent)
public:
  explicit TComponent(TComponent* owner = nullptr);

  TComponent* Owner() const noexcept { return FOwner; }
  const std::string& Name() const noexcept { return FName; }
  // An identifier (letters, digits, '_', not starting with a digit) or empty,
  // unique among the owner's components: EComponentError otherwise.
  virtual void SetName(const std::string& name);
  int32_t Tag() const noexcept { return FTag; }
  void SetTag(int32_t tag) noexcept { FTag = tag; }

  uint32_t ComponentState() const noexcept { return FState; }
  bool HasState(TComponentStateFlag flag) const noexcept { return (FState & flag) != 0; }
  void SetState(TComponentStateFlag flag, bool on) noexcept;
  // Called when loading ends: clears csLoading.
  virtual void Loaded();
  // Marks the component, and with setChildren every component it owns, as
  // designed (a new component of a designed owner is designed too).
  void SetDesigning(bool value, bool setChildren = true);
  void SetInline(bool value) noexcept { SetState(csInline, value); }

  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t index) const noexcept;
  TComponent* FindComponent(const std::string& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  // Frees every owned component, the last one first.
  void DestroyComponents();

  using TGetChildProc = std::function<void(TComponent*)>;
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);
  // The owner of the children read below this component; nullptr lets the
  // reader take the root of the tree.
  virtual TComponent* GetChildOwner() { return nullptr; }
  // The parent given to the children read below this component: itself.
  virtual TComponent* GetChildParent() { return this; }
  // Moves a child to a position among the children; nothing by default.
  virtual void SetChildOrder(TComponent* child, int32_t order);
  // The component this one is a child of in a tree (none by default), and
  // the reader's way of setting it (ignored by default).
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual bool HasParent() const { return false; }
  virtual void SetParentComponent(TComponent* value);

  TPersistent* GetOwner() const override { return FOwner; }
  std::string GetNamePath() const override { return FName; }
  void BeforeDestruction() override;

private:
  void ValidateRename(const std::string& newName) const;

  TComponent* FOwner = nullptr;
  std::string FName;
  int32_t FTag = 0;
  uint32_t FState = 0;
  std::vector<TComponent*> FComponents;
};

// Makes a component of a described component class with that owner, through
// the class's constructor with an owner. A class that is no component class
// or has no such constructor raises EClassNotFound, and so does one whose
// object turns out to be of an undescribed subclass (the object is freed).
// `initialState` is set before the constructor runs (as csLoading must be for
// a component made by a reader).
TComponent* NewComponent(const ClassInfo& cls, TComponent* owner, uint32_t initialState = 0);

}  // namespace rtl
