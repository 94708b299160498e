// The library's version information, read from its own version resource
// (brskhttp.rc) with the system's version-information functions.
#include "interfaces/brskhttp/uLogVersion.h"

#include <algorithm>

#include "rtl/os/Os.h"
#include "rtl/os/VersionInfo.h"

namespace brsk {

std::optional<TVersionInfo> ReadSelfVersionInfo() {
  // This function's own address names the library, not the host's executable.
  const rtl::os::ModuleHandle self =
      rtl::os::ModuleOfAddress(reinterpret_cast<const void*>(&ReadSelfVersionInfo));
  if (self == 0) return std::nullopt;
  const auto resource = rtl::os::FileVersionInfo::Read(rtl::os::ModuleFileName(self));
  if (!resource) return std::nullopt;
  TVersionInfo info{};
  info.FileDescription = resource->Value("StringFileInfo\\040904E4\\FileDescription").value_or("");
  std::copy(resource->FileVersion.begin(), resource->FileVersion.end(), info.FileVersion);
  std::copy(resource->ProductVersion.begin(), resource->ProductVersion.end(), info.ProductVersion);
  return info;
}

}  // namespace brsk
