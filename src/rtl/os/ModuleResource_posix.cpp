/*
 * Clears the caller's string and reports every resource as missing.
 */
#include "rtl/os/ModuleResource.h"

namespace rtl::os {

bool ReadModuleResource(ModuleHandle, const char*, const char*, std::string& bytes) {
  bytes.clear();
  return false;
}

}  // namespace rtl::os
