// TComponent: a persistent object with an owner, a name and a state.
//
// An owner frees the components it owns (the last one first) and finds them
// by name, ignoring ASCII case; names are unique among one owner's components.
// The state flags say whether a component is being loaded, read, written or
// destroyed, and whether it is written inline. Children are what the writer
// writes below a component (none by default).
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

  int32_t ComponentCount() const noexcept { return static_cast<int32_t>(FComponents.size()); }
  TComponent* Components(int32_t index) const noexcept;
  TComponent* FindComponent(const std::string& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  using TGetChildProc = std::function<void(TComponent*)>;
  virtual void GetChildren(const TGetChildProc& proc, TComponent* root);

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
TComponent* NewComponent(const ClassInfo& cls, TComponent* owner);

}  // namespace rtl
