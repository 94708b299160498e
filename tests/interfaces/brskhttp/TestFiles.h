// Files for the driver's tests: a fresh folder per test and whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace brsk::testing {

namespace fs = std::filesystem;

// A folder of its own for one test, removed afterwards.
class TTempFolder {
public:
  TTempFolder() {
    static std::atomic<int> serial{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("brsk_") + (info ? info->test_suite_name() + std::string("_") + info->name() : "x");
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    // Other checkouts may run the same tests at the same time: the name is
    // made unique to this process as well.
    static const unsigned run = std::random_device{}();
    FPath = fs::temp_directory_path() / (name + "_" + std::to_string(run) + "_" + std::to_string(serial++));
    fs::remove_all(FPath);
    fs::create_directories(FPath);
  }
  ~TTempFolder() {
    std::error_code ignored;
    fs::remove_all(FPath, ignored);
  }
  const fs::path& Path() const { return FPath; }
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
  fs::path FPath;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

#if defined(BRSK_PLUGIN_PATH)
// Copies the built plug-in into `dir`; returns the copy's path.
inline std::string CopyPlugin(const fs::path& dir) {
  const fs::path built(BRSK_PLUGIN_PATH);
  fs::copy_file(built, dir / built.filename());
  return (dir / built.filename()).string();
}
#endif

}  // namespace brsk::testing
