/*
 * Gives persistent objects their default assignment, which fails with EConvertError unless a class
 * overrides a step, and their dotted name path.
 */
#include "rtl/rtti/Persistent.h"

#include "rtl/rtti/ClassBuilder.h"

namespace rtl {

const ClassInfo& TPersistent::StaticClass() {
  static const ClassInfo info = ClassBuilder<TPersistent, TObject>("TPersistent").Build();
  return info;
}

void TPersistent::Assign(TPersistent* source) {
  if (source) {
    source->AssignTo(this);
  } else {
    AssignError(nullptr);
  }
}

// Reached when the target's Assign passed the work to the source; the target raises the error, so
// the message names both classes.
void TPersistent::AssignTo(TPersistent* dest) { dest->AssignError(this); }

void TPersistent::AssignError(const TPersistent* source) const {
  const std::string sourceName = source ? source->ClassName() : "nil";
  throw EConvertError("Cannot assign a " + sourceName + " to a " + ClassName());
}

void TPersistent::DefineProperties(TFiler&) {}

std::string TPersistent::GetNamePath() const {
  std::string result = ClassName();
  if (const TPersistent* owner = GetOwner()) {
    const std::string ownerPath = owner->GetNamePath();
    // An owner with path "Form1" gives "Form1.TPersistent"; an empty owner path leaves the bare
    // class name.
    if (!ownerPath.empty()) result = ownerPath + "." + result;
  }
  return result;
}

}  // namespace rtl
