#include "base/exttypes.h"

#include "base/CompatUtils.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/Format.h"

namespace base {

std::string ManagedGetEnumName(const rtl::TypeInfo* typeInfo, int32_t value, bool raiseError) {
  if (typeInfo == &rtl::TypeInfo_Boolean() || typeInfo->Kind == rtl::tkInteger) {
    // A Boolean outside 0..1 gets its number, never a text that reads as a
    // bad enumeration value.
    if (typeInfo->Kind != rtl::tkInteger && (value < 0 || value > 1)) return std::to_string(value);
    return rtl::GetEnumName(*typeInfo, value);
  }
  const rtl::TypeInfo* base = GetBaseTypeData(typeInfo);
  const bool outside = value < base->MinValue || value > base->MaxValue;
  if (base->MinValue >= 0 && outside) {
    if (raiseError) {
      throw eEnumException(rtl::Format("Bad value %d for enumeration type %s", {value, typeInfo->Name}));
    }
    return rtl::Format("* Bad value %d *", {value});
  }
  // A value outside the names (possible only with a negative lowest value)
  // gets its number rather than a name read from beyond the table.
  const std::string name = rtl::GetEnumName(*typeInfo, value);
  return name.empty() && outside ? std::to_string(value) : name;
}

const rtl::ClassInfo& TCompareList::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TCompareList, rtl::TStringList>("TCompareList").Build();
  return info;
}

const rtl::ClassInfo& tCompareListInsensitive::StaticClass() {
  static const rtl::ClassInfo info =
      rtl::ClassBuilder<tCompareListInsensitive, TCompareList>("tCompareListInsensitive").Build();
  return info;
}

int TCompareList::CompareStrings(const std::string& s1, const std::string& s2) const {
  return rtl::CompareStr(s1, s2);
}

int tCompareListInsensitive::CompareStrings(const std::string& s1, const std::string& s2) const {
  return rtl::CompareText(s1, s2);
}

int32_t TCompareList::IndexOfName(const std::string& name) const {
  if (!Sorted()) return TStringList::IndexOfName(name);
  const std::string prefix = name + NameValueSeparator();
  int32_t index = 0;
  Find(prefix, index);
  // Find may answer Count: there is no line there to look at.
  if (index >= Count()) return -1;
  const std::string line = Get(index);
  if (line.size() >= prefix.size() && CompareStrings(line.substr(0, prefix.size()), prefix) == 0) return index;
  return -1;
}

}  // namespace base
