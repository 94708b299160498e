// The driver log written from many threads at once.
#include "interfaces/brskhttp/uLog.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "TestFiles.h"

namespace brsk {
namespace {

using testing::ReadFile;
using testing::TTempFolder;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kStamp = R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d)";

// Eight threads write through two logs of one file. Afterwards the file is cut at its line ends,
// and each piece must be a complete line seen for the first time.
TEST(LogThreads, LinesFromManyThreadsArriveWhole) {
  TTempFolder dir;
  const std::string file = dir / "driver.LOG";
  constexpr int kThreads = 8, kLines = 200;
  {
    // Two logs of the same file, as two interface objects have.
    TLog first(1, true, file), second(1, false, file);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Four threads share each log, so threads meet both inside one object and between the two
        // on the same file.
        TLog& log = t % 2 ? first : second;
        for (int i = 0; i < kLines; ++i) {
          const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                                   std::string(static_cast<size_t>(i % 50), '#');
          // Mixes lines that are written at once with timed and plain ones that wait in the
          // buffer, so writes and additions overlap.
          if (i % 10 == 0) {
            log.LogIf(0, text);
          } else if (i % 3 == 0) {
            log.LogTimeIf(1, text);
          } else {
            log.LogIf(1, text);
          }
          // Sets the level it already has: this runs the setter alongside the writers without
          // changing which lines are expected.
          if (i % 25 == 0) log.SetiLevel(1);
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  const std::string text = ReadFile(file);
  ASSERT_EQ(text.rfind(kBom, 0), 0u);
  std::set<std::string> seen;
  const std::regex lineForm("(" + kStamp + " (  )?)?(thread \\d+ line \\d+ #*|=+ Start .*)");
  // Skips the three bytes of the mark, which would not fit the line pattern.
  size_t start = 3;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without its CR LF";
    const std::string line = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(line, lineForm)) << "a broken line: " << line;
    if (line.find("Start") == std::string::npos) {
      // Thread and line number make each text unique, so a repeated line means that a buffer was
      // written twice.
      EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    start = end + 2;
  }
  // 8 x 200 = 1600; fewer would mean that lines were lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
}  // namespace brsk
