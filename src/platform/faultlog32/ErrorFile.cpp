/*
 * Appends error records and plain lines to a log file chosen by the module that contains the
 * caller's code address, and trims that file once it outgrows a byte limit. Both writers build a
 * finished line, with time and thread in front and control bytes blanked, and pass it to Append,
 * which finds the path and opens the file anew for that line. One mutex covers the path cache and
 * the file work, while the limit is an atomic read outside it. Writing never trims: that happens
 * only when CutIfNeed is called.
 */
#include "platform/faultlog32/ErrorFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "rtl/os/Os.h"

namespace faultlog32 {

namespace {

// Writes the last two decimal digits, zero-padded: 7 gives "07", 123 gives "23".
void Put2(std::string& out, unsigned v) {
  out += static_cast<char>('0' + (v / 10) % 10);
  out += static_cast<char>('0' + v % 10);
}

constexpr const char* kEol = "\r\n";

}  // namespace

ErrorFileSet& ErrorFiles() {
  static ErrorFileSet files;
  return files;
}

std::string LinePrefix() {
  const rtl::os::LocalTime t = rtl::os::NowLocal();
  std::string s;
  s.reserve(40);
  Put2(s, t.Year % 100);
  s += '.';
  Put2(s, t.Month);
  s += '.';
  Put2(s, t.Day);
  s += ' ';
  Put2(s, t.Hour);
  s += ':';
  Put2(s, t.Minute);
  s += ':';
  Put2(s, t.Second);
  s += '.';
  s += static_cast<char>('0' + (t.Millisecond / 100) % 10);
  Put2(s, t.Millisecond % 100);
  s += " [" + std::to_string(rtl::os::CurrentThreadId()) + "] ";
  return s;
}

std::string OneLine(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and accented or
    // UTF-8 text would be blanked.
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  }
  return s;
}

std::string ErrorFileNameFor(const std::string& modulePath) {
  const size_t slash = modulePath.find_last_of("/\\");
  const size_t dot = modulePath.rfind('.');
  // A dot before the last separator belongs to a directory: "/a.b/mod" becomes "/a.b/mod.ERR",
  // while "/a/mod.so" becomes "/a/mod.ERR".
  const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExt ? modulePath.substr(0, dot) : modulePath) + ".ERR";
}

std::string ErrorFileSet::PathFor(const void* caller) {
  const rtl::os::ModuleHandle module = rtl::os::ModuleOfAddress(caller);
  std::lock_guard lock(FMutex);
  auto it = FPaths.find(module);
  if (it == FPaths.end()) it = FPaths.emplace(module, ErrorFileNameFor(rtl::os::ModuleFileName(module))).first;
  return it->second;
}

void ErrorFileSet::Append(const void* caller, const std::string& line) {
  // Must come before the lock: PathFor takes the same non-recursive mutex.
  const std::string path = PathFor(caller);
  std::lock_guard lock(FMutex);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << line;
}

void ErrorFileSet::WriteRecord(const void* caller, int32_t code, uint8_t level, std::string_view text) {
  Append(caller, LinePrefix() + std::to_string(code) + " L" + std::to_string(level) + " " + OneLine(text) + kEol);
}

void ErrorFileSet::WriteLine(const void* caller, std::string_view text) {
  Append(caller, LinePrefix() + OneLine(text) + kEol);
}

void ErrorFileSet::CutIfNeed(const void* caller) {
  const std::string path = PathFor(caller);
  const int64_t limit = FLimit.load();
  std::lock_guard lock(FMutex);
  const int64_t size = rtl::os::FileSizeOf(path);
  if (size <= limit) return;
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // With a limit of 100 and a file of 250 bytes, the cut starts at byte 200 and moves forward to
  // the next line start.
  const size_t keep = static_cast<size_t>(limit / 2);
  size_t from = bytes.size() > keep ? bytes.size() - keep : 0;
  // Start at the beginning of a line, never in the middle of one.
  if (from > 0) {
    while (from < bytes.size() && bytes[from - 1] != '\n') ++from;
  }
  // The newest record (the last line) is the report just made: it always
  // stays, even when it is longer than the half kept.
  size_t newest = bytes.empty() ? 0 : bytes.size() - 1;
  while (newest > 0 && bytes[newest - 1] != '\n') --newest;
  // If the last line is longer than the half kept, the forward search has run to the end of the
  // file, and the start of that line wins here.
  from = std::min(from, newest);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (bytes.size() - from <= static_cast<size_t>(limit)) {
    out.write(bytes.data() + from, static_cast<std::streamsize>(bytes.size() - from));
    return;
  }
  // Alone over the bound: keep its beginning (time, code and the start of its
  // text), still ended as a line.
  const size_t eol = std::char_traits<char>::length(kEol);
  const size_t part = static_cast<size_t>(limit) > eol ? static_cast<size_t>(limit) - eol : 0;
  out.write(bytes.data() + newest, static_cast<std::streamsize>(part));
  out.write(kEol, static_cast<std::streamsize>(std::min(eol, static_cast<size_t>(limit))));
}

// Zero and negative limits become 1, so the conversions to size_t in CutIfNeed never see a
// negative value.
void ErrorFileSet::SetLimit(int32_t bytes) { FLimit.store(bytes > 0 ? bytes : 1); }

}  // namespace faultlog32
