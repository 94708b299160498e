#include "base/SelfName.h"

namespace base {

// Design note: the handle is the allocation base of the region holding our own
// code. Hosts before Windows 4, whose run-time manager kept modules in its own
// linked list of module records, would need a walk of that list to turn the
// base into a handle; no supported target has them, so the walk is not built.

namespace {
// Any routine of this module will do; its address lies in this module's code.
void AnchorOfThisModule() {}
}  // namespace

rtl::os::ModuleHandle GetModuleSelfHandle() {
  return rtl::os::ModuleOfAddress(reinterpret_cast<const void*>(&AnchorOfThisModule));
}

std::string GetModuleSelfPathName() {
  const rtl::os::ModuleHandle self = GetModuleSelfHandle();
  if (self == 0) return {};  // never the executable's name for a module not found
  std::string path = rtl::os::ModuleFileName(self);
  if (path.size() > kMaxModuleNameLength) path.resize(kMaxModuleNameLength);
  return path;
}

std::string GetModuleSelfName() { return ModuleFileNamePart(GetModuleSelfPathName()); }

std::string ModuleFileNamePart(const std::string& fullName) {
  const size_t slash = fullName.find_last_of(rtl::os::PathDelimiter());
  return slash == std::string::npos ? fullName : fullName.substr(slash + 1);
}

}  // namespace base
