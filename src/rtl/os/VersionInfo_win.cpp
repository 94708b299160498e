/*
 * Read copies a file's whole version resource into FData and decodes the fixed versions from it;
 * Value later looks strings up in that same copy, without touching the file again.
 */
#include "rtl/os/VersionInfo.h"

#include <windows.h>

namespace rtl::os {

std::optional<FileVersionInfo> FileVersionInfo::Read(const std::string& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  FileVersionInfo info;
  info.FData.resize(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, info.FData.data())) return std::nullopt;
  void* fixed = nullptr;
  UINT len = 0;
  if (!VerQueryValueA(info.FData.data(), "\\", &fixed, &len) || len < sizeof(VS_FIXEDFILEINFO))
    return std::nullopt;
  const auto* f = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // Each DWORD packs two parts, high word first: MS 0x00010002 and LS 0x00030004 give 1, 2, 3, 4.
  info.FileVersion = {HIWORD(f->dwFileVersionMS), LOWORD(f->dwFileVersionMS),
                      HIWORD(f->dwFileVersionLS), LOWORD(f->dwFileVersionLS)};
  info.ProductVersion = {HIWORD(f->dwProductVersionMS), LOWORD(f->dwProductVersionMS),
                         HIWORD(f->dwProductVersionLS), LOWORD(f->dwProductVersionLS)};
  return info;
}

std::optional<std::string> FileVersionInfo::Value(const std::string& subBlock) const {
  // A default-constructed object holds no resource to query.
  if (FData.empty()) return std::nullopt;
  const std::string query = subBlock.empty() || subBlock[0] != '\\' ? "\\" + subBlock : subBlock;
  void* value = nullptr;
  UINT len = 0;  // characters, with the closing zero when there is one
  if (!VerQueryValueA(const_cast<uint8_t*>(FData.data()), query.c_str(), &value, &len) || !value)
    return std::nullopt;
  // The length may count the closing zero: "1.0" can arrive as 4 bytes and leaves as 3.
  std::string text(static_cast<const char*>(value), len);
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

}  // namespace rtl::os
