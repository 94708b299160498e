// The reader's component trees: what TNetReader keeps while it reads a tree
// of components (the references waiting for the tree to be complete, the
// components to be told that loading ended) and the events through which a
// caller may step in (supply a class, a component or an ancestor, rename a
// reference, go on after a failed component). The reading itself is in
// comprw_components.cpp.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rtl/rtti/Component.h"
#include "rtl/rtti/TypInfo.h"

namespace base {

class TNetReader;

// A component-valued property waiting for its component: property
// FPropInfo of FInstance is to receive the component named FName (a nested
// name) of the root FInstanceRoot once the tree is read.
class TPropFixup : public rtl::TObject {
public:
  TPropFixup(rtl::TPersistent* Instance, rtl::TComponent* InstanceRoot, const rtl::PropInfo* PropInfo,
             std::string RootName, std::string Name)
      : FInstance(Instance),
        FInstanceRoot(InstanceRoot),
        FPropInfo(PropInfo),
        FRootName(std::move(RootName)),
        FName(std::move(Name)) {}

  rtl::TPersistent* FInstance;
  rtl::TComponent* FInstanceRoot;
  const rtl::PropInfo* FPropInfo;
  std::string FRootName;
  std::string FName;
};

using TPropFixupList = std::vector<rtl::Owned<TPropFixup>>;

// The reader's events; an empty one does nothing.
struct TComponentReaderEvents {
  // A component could not be made or named: set handled to go on without it.
  std::function<void(TNetReader& reader, const std::string& message, bool& handled)> OnError;
  // May change the class found for a class name (nullptr: none found).
  std::function<void(TNetReader& reader, const std::string& className, const rtl::ClassInfo*& componentClass)>
      OnFindComponentClass;
  // May supply the component to read instead of a new one of that class.
  std::function<void(TNetReader& reader, const rtl::ClassInfo& componentClass, rtl::TComponent*& component)>
      OnCreateComponent;
  // May supply an inherited component that the lookup root does not hold.
  std::function<void(TNetReader& reader, const std::string& name, const rtl::ClassInfo& componentClass,
                     rtl::TComponent*& component)>
      OnAncestorNotFound;
  // May change the name a component is given.
  std::function<void(TNetReader& reader, rtl::TComponent* component, std::string& name)> OnSetName;
  // May change the name a reference is resolved by.
  std::function<void(TNetReader& reader, std::string& name)> OnReferenceName;
};

}  // namespace base
