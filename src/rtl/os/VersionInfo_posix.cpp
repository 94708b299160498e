#include "rtl/os/VersionInfo.h"

namespace rtl::os {

// Shared objects carry no version resource.
std::optional<FileVersionInfo> FileVersionInfo::Read(const std::string&) { return std::nullopt; }

std::optional<std::string> FileVersionInfo::Value(const std::string&) const { return std::nullopt; }

}  // namespace rtl::os
