// Resources built into a module (the Windows resource section). Other systems
// have none: the read reports "missing".
#pragma once

#include <string>

#include "rtl/os/Os.h"

namespace rtl::os {

// The bytes of the resource of that type and name; false when it is missing
// or cannot be loaded.
bool ReadModuleResource(ModuleHandle module, const char* type, const char* name, std::string& bytes);

}  // namespace rtl::os
