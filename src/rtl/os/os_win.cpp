// Modules, libraries, error codes, threads and time on Windows.
#include <windows.h>

// <windows.h> maps these names to their A/W forms; ours are plain functions.
#undef LoadLibrary
#undef DeleteFile

#include "rtl/os/Os.h"

namespace rtl::os {

namespace {

// Holds the text of the latest failed load on this thread, so a failure elsewhere cannot replace
// it. A successful load does not clear it, so the text means something only right after a failure.
thread_local std::string tLastLoadError;

// Strips trailing blanks, line breaks and periods, so "Access is denied.\r\n" becomes "Access is
// denied". The unsigned cast keeps bytes from 0x80 up from comparing as negative and being cut off
// as blanks.
std::string TrimmedMessage(std::string text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.')) text.pop_back();
  return text;
}

}  // namespace

ModuleHandle ModuleOfAddress(const void* address) {
  MEMORY_BASIC_INFORMATION info{};
  // For an address anywhere inside a loaded module, the allocation base is the module's load
  // address, which is also its handle. Free memory has no allocation base.
  if (!address || VirtualQuery(address, &info, sizeof info) == 0 || !info.AllocationBase) return 0;
  // Only an image mapped as a module has a file name; other memory has none.
  char name[MAX_PATH];
  if (GetModuleFileNameA(static_cast<HMODULE>(info.AllocationBase), name, MAX_PATH) == 0) return 0;
  return reinterpret_cast<ModuleHandle>(info.AllocationBase);
}

std::string ModuleFileName(ModuleHandle module) {
  std::string buf(MAX_PATH, '\0');
  for (;;) {
    // A path that does not fit is cut and the buffer size is returned, so only a result below the
    // size is complete. The buffer grows from 260 to 520, 1040 and so on.
    const DWORD n = GetModuleFileNameA(reinterpret_cast<HMODULE>(module), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return buf;
    }
    buf.resize(buf.size() * 2);  // truncated: try a larger buffer
  }
}

unsigned OsMajorVersion() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return static_cast<unsigned>(GetVersion() & 0xFF);
#pragma GCC diagnostic pop
}

LibraryHandle LoadLibrary(const std::string& path) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (!module) {
    const DWORD code = GetLastError();
    // Building the message makes further system calls that can change the last error, so the code
    // is read before and put back after for the caller.
    tLastLoadError = SysErrorMessage(code);
    SetLastError(code);
  }
  return reinterpret_cast<LibraryHandle>(module);
}

void* GetProcAddress(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  // Without the leading :: the name would resolve to this function and recurse.
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibrary(LibraryHandle library) {
  if (library) ::FreeLibrary(static_cast<HMODULE>(library));
}

std::string LastLoadErrorText() { return tLastLoadError; }

bool PinLibrary(const std::string& path) {
  // One more load that is never freed keeps the code mapped.
  if (LoadLibraryA(path.c_str())) return true;
  const DWORD code = GetLastError();
  tLastLoadError = SysErrorMessage(code);
  SetLastError(code);
  return false;
}

uint32_t LastOsError() { return GetLastError(); }
void SetLastOsError(uint32_t code) { SetLastError(code); }

std::string SysErrorMessage(uint32_t code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in text, hence the cast
  // and the LocalFree. IGNORE_INSERTS leaves marks such as %1 alone, as no arguments are passed.
  // An unknown code yields an empty string.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result;
  if (n != 0 && text) result.assign(text, n);
  if (text) LocalFree(text);
  return TrimmedMessage(std::move(result));
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }
void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

uint32_t TickCount() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  // The count wraps to zero after about 49.7 days; the unsigned difference of two readings stays
  // right across one wrap.
  return GetTickCount();
#pragma GCC diagnostic pop
}

LocalTime NowLocal() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

int32_t TimeZoneBiasMinutes() {
  TIME_ZONE_INFORMATION tz{};
  switch (GetTimeZoneInformation(&tz)) {
    // The bias is what must be added to local time to get UTC: one hour east of Greenwich in
    // summer gives -60 + -60 = -120.
    case TIME_ZONE_ID_DAYLIGHT: return tz.Bias + tz.DaylightBias;
    case TIME_ZONE_ID_STANDARD: return tz.Bias + tz.StandardBias;
    case TIME_ZONE_ID_UNKNOWN: return tz.Bias;
    default: return 0;
  }
}

char PathDelimiter() { return '\\'; }

}  // namespace rtl::os
