/*
 * Checks that Read gives an empty optional for a file without a version resource and for a file
 * that does not exist, and on Windows that it returns the fixed versions and looks up strings by
 * path.
 */
#include "rtl/os/VersionInfo.h"

#include <gtest/gtest.h>

#include "rtl/os/Os.h"

namespace rtl::os {
namespace {

TEST(VersionInfo, FilesWithoutAResourceHaveNone) {
  EXPECT_FALSE(FileVersionInfo::Read(ModuleFileName(0)).has_value());  // the test program
  EXPECT_FALSE(FileVersionInfo::Read("no-such-file.dll").has_value());
}

#if defined(_WIN32)
// The OS test library carries a small version resource on Windows.
TEST(VersionInfo, ReadsTheFixedVersionsAndTheStringValues) {
  const auto info = FileVersionInfo::Read(RTL_OS_TESTLIB);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->FileVersion, (std::array<uint16_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(info->ProductVersion, (std::array<uint16_t, 4>{5, 6, 7, 8}));
  const struct {
    const char* Path;
    // An empty optional means that no string lies at the path; the table keeps this apart from a
    // string that is there but empty.
    std::optional<std::string> Value;
  } values[] = {
      {"StringFileInfo\\040904E4\\FileDescription", "OS test library"},
      {"\\StringFileInfo\\040904E4\\FileDescription", "OS test library"},
      {"StringFileInfo\\040904E4\\Comments", ""},  // present and empty
      {"StringFileInfo\\040904E4\\ProductName", std::nullopt},
      {"StringFileInfo\\04190419\\FileDescription", std::nullopt},
  };
  for (const auto& v : values) {
    SCOPED_TRACE(v.Path);
    EXPECT_EQ(info->Value(v.Path), v.Value);
  }
}
#endif

}  // namespace
}  // namespace rtl::os
