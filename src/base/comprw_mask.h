// Selection masks: which published properties the serialisation writer
// writes. A mask text is a comma-separated list of entries (case does not
// matter): a property name (Total), a class-qualified name (TLine:Price), a
// prefix ending in "*" (Ship*), a path into an object-valued property
// (Customer.Name, Customer.(Name,Phone), Customer.TPerson(Name,Phone)), or a
// collection's item mask in braces ({Code,Name}); a leading "!" makes the list
// an exclusion list. The mask of an object-valued property and the item mask
// of a collection are derived from the mask in force; a malformed path is
// reported (error 336) only when the mask that needs it is derived.
#pragma once

#include <memory>
#include <string>

#include "base/exttypes.h"

namespace base {

class TMask : public tCompareListInsensitive {
  RTL_DESCRIBED_CLASS(TMask)
public:
  TMask();

  // S without leading and trailing blanks and control characters; the empty
  // text is not added (-1). An entry already present is not added again.
  int32_t Add(const std::string& s) override;
  // Adds the entries of a mask text; a leading "!" toggles NotMask.
  void ParseMask(const std::string& mask);
  // Is the property admitted? PropName upper case; InstanceClassName the class
  // of the object that owns it, or empty.
  bool PropInMask(const std::string& propName, const std::string& instanceClassName) const;
  bool StringInMask(const std::string& s) const;
  // The mask for the object held in property PropName (upper case); nil means
  // no restriction.
  std::unique_ptr<TMask> GetSubMask(const std::string& propName) const;
  // The mask for the items of the collection this mask belongs to; nil means
  // no restriction.
  std::unique_ptr<TMask> CollectionSubmask() const;

  const rtl::TStringList& FilterClassNames() const noexcept { return FFilterClassNames; }

  bool NotMask = false;
  bool AnyMask = false;

private:
  void ParseSubList(TMask& into, const std::string& text) const;

  rtl::TStringList FFilterClassNames;
};

}  // namespace base
