/*
 * Thin forwarders to members of the run-time type records; each pointer argument is dereferenced
 * without a nil check, and ReadError leaves only by its exception.
 */
#include "base/CompatUtils.h"

namespace base {

const rtl::TypeInfo* PropInfoPropType(const rtl::PropInfo* propInfo) { return &propInfo->PropType(); }

rtl::TTypeKind PropInfoTypeKind(const rtl::PropInfo* propInfo) { return propInfo->Kind(); }

const rtl::TypeInfo* GetBaseTypeData(const rtl::TypeInfo* typeInfo) { return &typeInfo->Base(); }

const rtl::TypeInfo* GetTypeCompType(const rtl::TypeInfo* typeInfo) { return typeInfo->CompType; }

void ReadError(const std::string& ident) { throw rtl::EReadError(ident); }

}  // namespace base
