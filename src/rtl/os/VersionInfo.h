// The version resource of a module file: the fixed file and product versions
// and the string values of its language blocks (VERSIONINFO on Windows, read
// with the version-information functions). Other systems keep no such
// resource in their libraries: there Read finds none.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rtl::os {

class FileVersionInfo {
public:
  // nullopt when the file has no version resource or it cannot be read.
  static std::optional<FileVersionInfo> Read(const std::string& path);

  // The four 16-bit parts of the fixed versions, most significant first.
  std::array<uint16_t, 4> FileVersion{};
  std::array<uint16_t, 4> ProductVersion{};

  // A string value by its path, such as "StringFileInfo\\040904E4\\FileDescription";
  // nullopt when the resource has no such value.
  std::optional<std::string> Value(const std::string& subBlock) const;

private:
  std::vector<uint8_t> FData;  // the whole resource, as the system hands it out
};

}  // namespace rtl::os
