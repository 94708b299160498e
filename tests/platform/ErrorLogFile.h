// Reads back the error log faultlog32 writes beside the test program.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/faultlog32/faultlog32.h"

namespace testing_faultlog {

inline std::string ErrorFile() {
  char buffer[4096];
  GetErrorFileName(buffer, sizeof buffer);
  return buffer;
}

// The file's lines without their line ends; each must end with CR LF.
inline std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "every line ends with CR LF: " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace testing_faultlog
