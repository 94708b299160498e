// Integer constants known by identifier.
//
// An integer type may have names for some of its values (a colour type with
// "clRed", a cursor type with "crDefault"). Its unit registers, per integer
// type, a function that maps an identifier to its value and one that maps a
// value back; the serialiser's reader looks the first up for an integer
// property that arrives as an identifier. Registration is explicit, from the
// owning module's start-up; lookups may come from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "rtl/rtti/TypInfo.h"

namespace rtl {

// True, with the value, when the identifier names one.
using TIdentToInt = std::function<bool(std::string_view ident, int32_t& value)>;
// True, with the identifier, when the value has one.
using TIntToIdent = std::function<bool(int32_t value, std::string& ident)>;

// One name of a value, for the table helpers below.
struct TIdentMapEntry {
  int32_t Value;
  const char* Name;
};

// Registers both functions for an integer type (kind integer or Int64;
// EPropertyError for another kind). Registering the type again replaces them.
void RegisterIntegerConsts(const TypeInfo& integerType, TIdentToInt identToInt, TIntToIdent intToIdent);
void UnRegisterIntegerConsts(const TypeInfo& integerType);
// The functions registered for exactly that type; empty when none.
TIdentToInt FindIdentToInt(const TypeInfo& integerType);
TIntToIdent FindIntToIdent(const TypeInfo& integerType);

// Table lookups: the identifier ignoring ASCII case, the first entry of a value.
bool IdentToInt(std::string_view ident, int32_t& value, std::span<const TIdentMapEntry> map);
bool IntToIdent(int32_t value, std::string& ident, std::span<const TIdentMapEntry> map);

}  // namespace rtl
