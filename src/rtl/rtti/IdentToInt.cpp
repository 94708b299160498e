/*
 * Holds a process-wide table from integer type to a pair of conversion functions, and two linear
 * searches over name tables that such functions can be built on. Registering and removing take the
 * lock exclusively, while lookups share it.
 */
#include "rtl/rtti/IdentToInt.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace rtl {

namespace {

struct IntegerConsts {
  TIdentToInt ToInt;
  TIntToIdent ToIdent;
};

struct ConstsRegistry {
  std::shared_mutex lock;
  // Keyed by the descriptor's address, so two descriptors with equal names are separate entries,
  // and a descriptor must outlive its registration.
  std::map<const TypeInfo*, IntegerConsts> types;
};

ConstsRegistry& TheConsts() {
  static ConstsRegistry registry;
  return registry;
}

}  // namespace

void RegisterIntegerConsts(const TypeInfo& integerType, TIdentToInt identToInt, TIntToIdent intToIdent) {
  if (integerType.Kind != tkInteger && integerType.Kind != tkInt64) {
    throw EPropertyError("Type " + integerType.Name + " is not an integer type");
  }
  ConstsRegistry& r = TheConsts();
  std::unique_lock guard(r.lock);
  r.types[&integerType] = IntegerConsts{std::move(identToInt), std::move(intToIdent)};
}

void UnRegisterIntegerConsts(const TypeInfo& integerType) {
  ConstsRegistry& r = TheConsts();
  std::unique_lock guard(r.lock);
  r.types.erase(&integerType);
}

TIdentToInt FindIdentToInt(const TypeInfo& integerType) {
  ConstsRegistry& r = TheConsts();
  std::shared_lock guard(r.lock);
  auto it = r.types.find(&integerType);
  // Returns a copy, which the caller can run after the lock is released and even after the type is
  // unregistered.
  return it == r.types.end() ? TIdentToInt() : it->second.ToInt;
}

TIntToIdent FindIntToIdent(const TypeInfo& integerType) {
  ConstsRegistry& r = TheConsts();
  std::shared_lock guard(r.lock);
  auto it = r.types.find(&integerType);
  return it == r.types.end() ? TIntToIdent() : it->second.ToIdent;
}

bool IdentToInt(std::string_view ident, int32_t& value, std::span<const TIdentMapEntry> map) {
  for (const TIdentMapEntry& e : map) {
    // Entries with a null name are skipped; without a match `value` stays untouched.
    if (e.Name && SameTextAscii(e.Name, ident)) {
      value = e.Value;
      return true;
    }
  }
  return false;
}

bool IntToIdent(int32_t value, std::string& ident, std::span<const TIdentMapEntry> map) {
  for (const TIdentMapEntry& e : map) {
    // For 5 with entries {5, null}, {5, "a"}, {5, "b"} the result is "a".
    if (e.Value == value && e.Name) {
      ident = e.Name;
      return true;
    }
  }
  return false;
}

}  // namespace rtl
