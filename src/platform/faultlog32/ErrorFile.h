// The error logs: one file beside each reporting module, named like the module
// with the extension ".ERR". All writes of the process go through one lock, so
// lines from different threads never mix; the lock is held for one line.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace faultlog32 {

class ErrorFileSet {
public:
  // The log path of the module holding `caller` (an address of its code).
  std::string PathFor(const void* caller);
  void WriteRecord(const void* caller, int32_t code, uint8_t level, std::string_view text);
  void WriteLine(const void* caller, std::string_view text);
  // Drops the oldest lines when the file is above the bound, keeping the
  // newest half of it, cut at a line start. The newest record always stays:
  // whole when it fits the bound, else its beginning up to the bound.
  void CutIfNeed(const void* caller);
  void SetLimit(int32_t bytes);

private:
  void Append(const void* caller, const std::string& line);

  std::mutex FMutex;
  std::map<uintptr_t, std::string> FPaths;
  std::atomic<int64_t> FLimit{1 << 20};
};

ErrorFileSet& ErrorFiles();

// "yy.mm.dd hh:nn:ss.zzz [thread] " for now.
std::string LinePrefix();
// The text on one line: CR, LF and other control bytes become blanks.
std::string OneLine(std::string_view text);
// path of a module -> the same path with the extension ".ERR".
std::string ErrorFileNameFor(const std::string& modulePath);

}  // namespace faultlog32
