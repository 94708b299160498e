// The version resource compiled into brskhttp.dll, as the system's
// version-information functions read it, and the driver log it opens beside
// itself: its opening line and the share mode it writes with.
#include <gtest/gtest.h>

#include <regex>

#include "HostFixture.h"

namespace winhost {
namespace {

using VersionAndLog = HostFixture;

std::string DllPath(const Plugin& dll) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(dll.Module(), path, MAX_PATH);
  return std::string(path, n);
}

TEST_F(VersionAndLog, VersionResourceReadsBack) {
  const std::string path = DllPath(Dll);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, (7u << 16) | 0u);
  EXPECT_EQ(fixed->dwFileVersionLS, (0u << 16) | 23u);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

  const struct {
    const char* Key;
    const char* Value;
  } strings[] = {{"FileDescription", "Brisko HTTP driver"},
                 {"FileVersion", "7.0.0.23"},
                 {"ProductVersion", "1.0.0.0"}};
  for (const auto& s : strings) {
    SCOPED_TRACE(s.Key);
    char* value = nullptr;
    std::string key = std::string("\\StringFileInfo\\040904E4\\") + s.Key;
    ASSERT_TRUE(VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &len));
    EXPECT_STREQ(value, s.Value);
  }
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  ASSERT_GE(len, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1252);
}

TEST_F(VersionAndLog, LogBesideTheLibraryOpensWithTheResourcesTexts) {
  void* intf = Open(1);
  const std::string log = ReadWholeFile(Dll.Folder() + "brskhttp.LOG");
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
  const std::regex opening(
      R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d =========== Start Brisko HTTP driver Version 7\.0\.0\.23 )"
      R"(LogLevel 0 ============\r\n)");  // the parameters are read after the log opens
  EXPECT_TRUE(std::regex_search(log.substr(3), opening, std::regex_constants::match_continuous)) << log;
  EXPECT_NE(log.find("Params: FilesURL=http://127.0.0.1:9/orders/\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
  Release(intf);
}

// The log is written sharing it with readers only: a reader does not stop
// it, another writer does (the lines of that flush are lost, the call goes on).
TEST_F(VersionAndLog, LogIsWrittenWithDenyWriteSharing) {
  const std::string path = Dll.Folder() + "brskhttp.LOG";
  void* first = Open(1);  // creates the file
  const struct {
    int32_t Number;
    DWORD Access;
    bool Written;
  } cases[] = {{2, GENERIC_READ, true}, {3, GENERIC_WRITE, false}, {4, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Number);
    HANDLE other = INVALID_HANDLE_VALUE;
    if (c.Access != 0) {
      other = CreateFileA(path.c_str(), c.Access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(other, INVALID_HANDLE_VALUE);
    }
    const std::string url = "http://127.0.0.1:9/orders/" + std::to_string(c.Number) + "/";
    Host.StrOwnParams[0] = url;  // tells this interface's lines apart
    void* intf = Open(c.Number);
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    const std::string log = ReadWholeFile(path);
    EXPECT_EQ(log.find("Params: FilesURL=" + url + "\r\n") != std::string::npos, c.Written) << log;
    Release(intf);
  }
  Release(first);
}

}  // namespace
}  // namespace winhost
