// The library's own version information, as the log's opening line and the
// driver's DLL information show it. On Windows it comes from the library's
// version resource; where a build has no such resource, a built-in record
// with the same values stands in for it. This is the one seam between the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace brsk {

struct TVersionInfo {
  std::string FileDescription;  // StringFileInfo\040904E4\FileDescription; empty when absent
  uint16_t FileVersion[4];      // most significant part first
  uint16_t ProductVersion[4];
};

// nullopt when the library has no version information or it cannot be read.
std::optional<TVersionInfo> ReadSelfVersionInfo();

// Where the log and the DLL information take the version from: the reader
// above unless replaced (a test replaces it with one that finds no version
// resource, the form a build without one shows). Returns the previous reader;
// nullptr restores the real one.
using TVersionReader = std::optional<TVersionInfo> (*)();
TVersionReader SetVersionReader(TVersionReader reader);
std::optional<TVersionInfo> DriverVersionInfo();

}  // namespace brsk
