// Modules, libraries, error codes, threads and time on POSIX systems.
#include <dlfcn.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "rtl/os/Os.h"

namespace rtl::os {

namespace {

constexpr uint32_t kApplicationBit = 0x20000000;

thread_local std::string tLastLoadError;

std::string RealPathOr(const std::string& path) {
  char buf[PATH_MAX];
  if (!path.empty() && realpath(path.c_str(), buf)) return buf;
  return path;
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

struct ModuleSearch {
  uintptr_t address;
  bool found = false;
  bool isExecutable = false;
  std::string name;
};

// Finds the loaded object whose segments hold the address.
int FindObject(dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address >= start && search->address < start + ph.p_memsz) {
      search->found = true;
      search->name = info->dlpi_name ? info->dlpi_name : "";
      // The first object reported is the executable, and it has no name.
      search->isExecutable = search->name.empty();
      return 1;
    }
  }
  return 0;
}

// The GNU and the XSI strerror_r differ in their result; both are handled.
[[maybe_unused]] const char* ErrorText(int result, const char* buf) { return result == 0 ? buf : nullptr; }
[[maybe_unused]] const char* ErrorText(const char* result, const char*) { return result; }

}  // namespace

ModuleHandle ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0) return 0;
  return reinterpret_cast<ModuleHandle>(info.dli_fbase);
}

std::string ModuleFileName(ModuleHandle module) {
  if (module == 0) return ExecutablePath();
  ModuleSearch search{module, false, false, {}};
  dl_iterate_phdr(&FindObject, &search);
  if (!search.found) return {};
  if (search.isExecutable) return ExecutablePath();
  return RealPathOr(search.name);
}

unsigned OsMajorVersion() { return 10; }

LibraryHandle LoadLibrary(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW);
  if (!handle) {
    const char* text = dlerror();
    tLastLoadError = text ? text : "";
    // The loader says why only in its text; tell a missing file apart.
    errno = access(path.c_str(), F_OK) == 0 ? ENOEXEC : ENOENT;
  }
  return handle;
}

void* GetProcAddress(LibraryHandle library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void FreeLibrary(LibraryHandle library) {
  if (library) dlclose(library);
}

std::string LastLoadErrorText() { return tLastLoadError; }

bool PinLibrary(const std::string& path) {
  // RTLD_NODELETE keeps the code mapped even after every handle is closed;
  // the handle is not closed anyway.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
  if (!handle) {
    const char* text = dlerror();
    tLastLoadError = text ? text : "";
    return false;
  }
  return true;
}

uint32_t LastOsError() {
  const int e = errno;
  switch (e) {
    case 0: return 0;
    case ENOMEM: return kErrorNotEnoughMemory;
    case ENOENT: return kErrorFileNotFound;
    case EACCES:
    case EPERM: return kErrorAccessDenied;
    case EEXIST: return kErrorAlreadyExists;
    case EWOULDBLOCK: return kErrorSharingViolation;
    default: return kApplicationBit | static_cast<uint32_t>(e);
  }
}

namespace {
// The errno for a code of LastOsError; 0 when there is none.
int ErrnoOf(uint32_t code) {
  switch (code) {
    case 0: return 0;
    case kErrorNotEnoughMemory: return ENOMEM;
    case kErrorFileNotFound: return ENOENT;
    case kErrorAccessDenied: return EACCES;
    case kErrorAlreadyExists: return EEXIST;
    case kErrorSharingViolation: return EWOULDBLOCK;
    default:
      if ((code & kApplicationBit) && (code & ~kApplicationBit) <= INT_MAX)
        return static_cast<int>(code & ~kApplicationBit);
      return -1;
  }
}
}  // namespace

void SetLastOsError(uint32_t code) {
  const int e = ErrnoOf(code);
  // A Windows code without an errno counterpart still reads back as an error.
  errno = e >= 0 ? e : EINVAL;
}

std::string SysErrorMessage(uint32_t code) {
  const int e = ErrnoOf(code);
  if (e <= 0) return {};
  char buf[256] = {};
  const char* text = ErrorText(strerror_r(e, buf, sizeof buf), buf);
  return text ? text : "";
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

void SleepMs(uint32_t milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

uint32_t TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

LocalTime NowLocal() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  return LocalTime{static_cast<uint16_t>(t.tm_year + 1900), static_cast<uint16_t>(t.tm_mon + 1),
                   static_cast<uint16_t>(t.tm_mday),        static_cast<uint16_t>(t.tm_hour),
                   static_cast<uint16_t>(t.tm_min),         static_cast<uint16_t>(t.tm_sec),
                   static_cast<uint16_t>(ts.tv_nsec / 1000000)};
}

int32_t TimeZoneBiasMinutes() {
  const time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  // tm_gmtoff is seconds east of UTC; the bias counts the other way.
  return static_cast<int32_t>(-t.tm_gmtoff / 60);
}

char PathDelimiter() { return '/'; }

}  // namespace rtl::os
