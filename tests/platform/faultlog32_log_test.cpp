// The error log faultlog32 writes beside the reporting module, and its cut.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ErrorLogFile.h"
#include "FaultLogRecord.h"
#include "platform/faultlog32/faultlog32.h"

namespace {

using testing_faultlog::EndsWith;
using testing_faultlog::ErrorFile;
using testing_faultlog::Lines;

TEST(ErrorLog, RecordsAndLinesAreWrittenBesideTheModuleAndCutBelowTheBound) {
  const std::string path = ErrorFile();
  EXPECT_EQ(std::filesystem::path(path).filename(), "faultlog32_log_tests.ERR");
  std::filesystem::remove(path);

  // Every record handed over is logged, traces and ignored codes too, one line each.
  IgnoreError(901);
  const char* kinds[][2] = {{"500", "3"}, {"42", "6"}, {"901", "4"}};
  for (auto& k : kinds) {
    tNewErrorInfo r = testing_faultlog::Record(std::stoi(k[0]), std::string("record\r\nof ") + k[0], "", 0,
                                               static_cast<uint8_t>(std::stoi(k[1])));
    uint8_t needRaise = 0;
    ProcessFormatErrorRec(&r, &needRaise, nullptr, nullptr, 0);
  }
  OutStringToLog(0, "Full text for 500: plain line");

  std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(lines[i]);
    // "yy.mm.dd hh:nn:ss.zzz [thread] code Llevel text"
    ASSERT_GT(lines[i].size(), 22u);
    EXPECT_EQ(lines[i][2], '.');
    EXPECT_EQ(lines[i][8], ' ');
    EXPECT_EQ(lines[i][17], '.');
    EXPECT_TRUE(EndsWith(lines[i], std::string(" ") + kinds[i][0] + " L" + kinds[i][1] + " record  of " + kinds[i][0]));
  }
  EXPECT_TRUE(EndsWith(lines[3], "] Full text for 500: plain line"));

  // Below the bound nothing is cut.
  SetErrorFileLimit(4096);
  CutErrorFileIfNeed();
  EXPECT_EQ(Lines(path).size(), 4u);

  // Above it the oldest lines go and what stays starts at a line.
  for (int i = 0; i < 200; ++i) OutStringToLog(0, ("line " + std::to_string(i)).c_str());
  ASSERT_GT(std::filesystem::file_size(path), 4096u);
  CutErrorFileIfNeed();
  EXPECT_LE(std::filesystem::file_size(path), 4096u);
  lines = Lines(path);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(EndsWith(lines.back(), "] line 199"));
  EXPECT_EQ(lines.front()[2], '.') << "the kept part starts at a line";
  SetErrorFileLimit(1 << 20);
}

}  // namespace
