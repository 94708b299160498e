// Enumeration names with a range check, and string lists with a fixed
// comparison: TCompareList compares bytes, tCompareListInsensitive folds the
// 26 ASCII letters. Their sorting, Find, duplicates and IndexOfName all use
// that comparison.
#pragma once

#include <cstdint>
#include <string>

#include "base/stdtypes.h"
#include "rtl/Exceptions.h"
#include "rtl/rtti/StringList.h"
#include "rtl/rtti/TypInfo.h"

namespace base {

// An ordinal value outside its enumeration.
class eEnumException : public tInterfacedException {
public:
  using tInterfacedException::tInterfacedException;
  const char* ClassName() const noexcept override { return "eEnumException"; }
};

// The name of an ordinal value. Booleans and integer types: the platform's
// name (decimal text for integers, False/True). Enumerations whose lowest
// value is not negative: a value outside the whole enumeration's range raises
// eEnumException "Bad value <v> for enumeration type <type name>" with
// raiseError, and gives "* Bad value <v> *" without it.
std::string ManagedGetEnumName(const rtl::TypeInfo* typeInfo, int32_t value, bool raiseError);

class TCompareList : public rtl::TStringList {
  RTL_DESCRIBED_CLASS(TCompareList)
public:
  // Byte-wise: negative, 0 or positive.
  int CompareStrings(const std::string& s1, const std::string& s2) const override;
  // A sorted list finds "<name><separator>" by binary search; the line found
  // must begin with it. -1 when there is none.
  int32_t IndexOfName(const std::string& name) const override;
};

class tCompareListInsensitive : public TCompareList {
  RTL_DESCRIBED_CLASS(tCompareListInsensitive)
public:
  int CompareStrings(const std::string& s1, const std::string& s2) const override;
};

}  // namespace base
