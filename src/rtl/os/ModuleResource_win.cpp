/*
 * Goes from find to load to lock, then copies the bytes, so the result outlives the module.
 */
#include "rtl/os/ModuleResource.h"

#include <windows.h>

namespace rtl::os {

bool ReadModuleResource(ModuleHandle module, const char* type, const char* name, std::string& bytes) {
  // Cleared first, so every failure return below leaves it empty.
  bytes.clear();
  const HMODULE m = reinterpret_cast<HMODULE>(module);
  HRSRC info = FindResourceA(m, name, type);
  if (!info) return false;
  const DWORD size = SizeofResource(m, info);
  HGLOBAL handle = LoadResource(m, info);
  if (!handle) return false;
  const void* data = LockResource(handle);
  if (!data) return false;
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}

}  // namespace rtl::os
