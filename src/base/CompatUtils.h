// Small accessors over the run-time type information of published
// properties, and the reader's "invalid value" error, shared by the
// serialiser and the keyed collections.
#pragma once

#include <string>

#include "rtl/rtti/TypInfo.h"

namespace base {

// The message of the read error that a bad property value raises.
inline constexpr const char* SInvalidPropertyValue = "Invalid property value";

const rtl::TypeInfo* PropInfoPropType(const rtl::PropInfo* propInfo);
rtl::TTypeKind PropInfoTypeKind(const rtl::PropInfo* propInfo);
// The type data of the base type: for an enumeration subrange, the whole enumeration.
const rtl::TypeInfo* GetBaseTypeData(const rtl::TypeInfo* typeInfo);
// The element type of a set type (nullptr for other types).
const rtl::TypeInfo* GetTypeCompType(const rtl::TypeInfo* typeInfo);
// Raises rtl::EReadError with `ident` as its message.
[[noreturn]] void ReadError(const std::string& ident);

}  // namespace base
