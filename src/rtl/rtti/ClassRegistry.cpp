/*
 * Maps class names to descriptors in one shared table, built on first use and guarded by a
 * reader-writer lock, so lookups run side by side while changes exclude them. The table keeps the
 * address of a descriptor, not a copy, so the descriptor must outlive its entry. Registration
 * first checks the descriptor itself, then looks for a clash of C++ type and last for a clash of
 * name.
 */
#include "rtl/rtti/ClassRegistry.h"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "rtl/StrUtils.h"

namespace rtl {

namespace {

struct CaseInsensitiveLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return CompareText(a, b) < 0; }
};

struct Registry {
  std::shared_mutex lock;
  std::map<std::string, const ClassInfo*, CaseInsensitiveLess> classes;
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

void CheckOwnIdentity(const ClassInfo& cls) {
  if (!cls.CppType) throw EClassNotFound("Class " + cls.Name + " is not described (no C++ type recorded)");
  // The class type resolves through the class's own StaticClass, so a copied or second descriptor
  // of a class fails here.
  if (cls.Type.ClassType() != &cls) {
    throw EClassNotFound("Class " + CppTypeName(*cls.CppType) + " is not described (it reports " +
                         (cls.Type.ClassType() ? cls.Type.ClassType()->Name : std::string("nothing")) + ")");
  }
}

}  // namespace

void RegisterClass(const ClassInfo& cls) {
  CheckOwnIdentity(cls);
  Registry& r = TheRegistry();
  std::unique_lock guard(r.lock);
  // The map is keyed by name, so finding the same C++ type under a different name takes a full
  // scan.
  for (const auto& [name, other] : r.classes) {
    if (other != &cls && other->CppType && *other->CppType == *cls.CppType) {
      throw EClassNotFound("Class " + CppTypeName(*cls.CppType) + " is already registered as " + other->Name);
    }
  }
  auto [it, added] = r.classes.emplace(cls.Name, &cls);
  if (!added && it->second != &cls) {
    throw EFilerError("A class named " + cls.Name + " already exists");
  }
}

void UnRegisterClass(const ClassInfo& cls) {
  Registry& r = TheRegistry();
  std::unique_lock guard(r.lock);
  auto it = r.classes.find(std::string_view(cls.Name));
  // Comparing the address keeps a descriptor that was refused for its name from removing the class
  // that holds it.
  if (it != r.classes.end() && it->second == &cls) r.classes.erase(it);
}

const ClassInfo* GetClass(std::string_view name) {
  Registry& r = TheRegistry();
  std::shared_lock guard(r.lock);
  auto it = r.classes.find(name);
  return it == r.classes.end() ? nullptr : it->second;
}

const ClassInfo& FindClass(std::string_view name) {
  const ClassInfo* cls = GetClass(name);
  if (!cls) throw EClassNotFound("Class " + std::string(name) + " not found");
  return *cls;
}

}  // namespace rtl
