// The error log's cut and the newest record. The log of a test program is one
// file, so these checks run in a program of their own, apart from the other
// log checks that ctest may run at the same time.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ErrorLogFile.h"
#include "platform/faultlog32/faultlog32.h"

namespace {

using testing_faultlog::EndsWith;
using testing_faultlog::ErrorFile;
using testing_faultlog::Lines;

// The record just written is the one that matters most: a cut never loses
// it, however long it is.
TEST(ErrorLog, ACutKeepsTheNewestRecord) {
  const std::string path = ErrorFile();
  const struct {
    size_t length;  // of the newest record's text
    bool whole;     // it fits the bound and stays whole
  } cases[] = {{3000, true}, {10000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    std::filesystem::remove(path);
    for (int i = 0; i < 100; ++i) OutStringToLog(0, ("old line " + std::to_string(i)).c_str());
    const std::string text = "newest " + std::string(c.length, 'n');
    OutStringToLog(0, text.c_str());
    SetErrorFileLimit(4096);
    CutErrorFileIfNeed();
    SetErrorFileLimit(1 << 20);
    EXPECT_LE(std::filesystem::file_size(path), 4096u);
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][2], '.') << "the kept part starts at the record's time";
    if (c.whole) {
      EXPECT_TRUE(EndsWith(lines[0], "] " + text));
    } else {
      EXPECT_EQ(lines[0].size(), 4094u);
      EXPECT_NE(lines[0].find("] newest nnn"), std::string::npos);
    }
  }
  std::filesystem::remove(path);
}

}  // namespace
