// Whether a library is mapped, asked without loading it.
#include <dlfcn.h>

#include "rtl/os/Os.h"

namespace rtl::os {

bool LibraryIsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);  // drops the count RTLD_NOLOAD took
  return true;
}

}  // namespace rtl::os
