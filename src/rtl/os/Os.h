// The operating-system calls every module needs, behind one small surface.
// Nothing outside src/rtl/os includes <windows.h> or POSIX headers; each call
// here has a Windows branch (*_win.cpp) and a POSIX branch (*_posix.cpp).
#pragma once

#include <cstdint>
#include <string>

namespace rtl::os {

// ---- Modules -------------------------------------------------------------
// A module handle as a plain number: the image base on Windows (HMODULE), the
// load base of the shared object on Linux. 0 means "not found".
using ModuleHandle = uintptr_t;

// The module that holds the code at `address` (a function of the caller's own
// module gives the caller's module, not the executable's).
ModuleHandle ModuleOfAddress(const void* address);
// Full path of a module as the system reports it; the executable's path for 0.
std::string ModuleFileName(ModuleHandle module);
// Windows major version (GetVersion's low byte); 10 on other systems.
unsigned OsMajorVersion();

// A loaded library. Load returns nullptr on failure (LastOsError tells why,
// LastLoadErrorText gives the loader's text where the system has one).
using LibraryHandle = void*;
LibraryHandle LoadLibrary(const std::string& path);
void* GetProcAddress(LibraryHandle library, const char* name);
void FreeLibrary(LibraryHandle library);
std::string LastLoadErrorText();
// Loads the library once more and never frees that load, so its code stays
// mapped for the rest of the process. False when the load failed.
bool PinLibrary(const std::string& path);

// Whether the library at `path` is mapped in this process now (without loading it).
bool LibraryIsLoaded(const std::string& path);

#if defined(_WIN32)
// The form in which a failure reaches a host written in another language: a
// structured exception whose one argument points to the failure's text.
// KeepHostFailureText copies the text (cut to 2047 bytes) into one of 16
// static slots, taken in turn, and returns it; the text stays valid until 16
// more failures have been kept, long after the host has read it. Nothing is
// allocated, so nothing is lost when the host unwinds past our frames, and
// nothing per thread keeps the library loaded.
const char* KeepHostFailureText(const char* text) noexcept;
// Raises the structured exception with a text kept as above.
[[noreturn]] void RaiseHostException(const char* keptText);
inline constexpr uint32_t kHostExceptionCode = 0xE0425348u;  // 'BSH' with the customer bit
#endif

// ---- Errors, threads, time ----------------------------------------------
// GetLastError on Windows, errno elsewhere (8 = out of memory on both, as the
// platform's memory errors are reported with Windows codes).
//
// On POSIX the errno values that callers test for come as their Windows codes:
//   ENOMEM -> 8 (not enough memory)      ENOENT -> 2 (file not found)
//   EACCES, EPERM -> 5 (access denied)    EEXIST -> 183 (already exists)
//   EWOULDBLOCK -> 32 (sharing violation: a share-mode lock refused)
// Any other errno e comes as 0x20000000 | e (the bit Windows leaves to
// applications), so it can never be mistaken for a Windows code.
// SetLastOsError takes the same codes and sets the matching errno.
uint32_t LastOsError();
void SetLastOsError(uint32_t code);
// The system's text for a code of LastOsError, without a trailing line break
// or full stop; empty for a code the system does not know.
std::string SysErrorMessage(uint32_t code);

// The Windows codes that portable callers compare LastOsError with.
inline constexpr uint32_t kErrorFileNotFound = 2;
inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorSharingViolation = 32;
inline constexpr uint32_t kErrorAlreadyExists = 183;
uint32_t CurrentThreadId();
void SleepMs(uint32_t milliseconds);
// Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
uint32_t TickCount();

struct LocalTime {
  uint16_t Year, Month, Day, Hour, Minute, Second, Millisecond;
};
LocalTime NowLocal();
// Minutes to add to local time to get UTC (Windows' Bias: UTC = local + bias),
// including daylight saving in force now.
int32_t TimeZoneBiasMinutes();

// ---- Files ----------------------------------------------------------------
enum class ShareMode { DenyNone, DenyWrite, Exclusive };
enum class OpenMode { Read, Write, ReadWrite };

// An open file. Move-only; closes on destruction. Open failures leave it
// invalid (LastOsError tells why). DenyWrite lets readers in but no other
// writer or deleter while it is open; on POSIX it is an advisory lock that
// cooperating processes honour (flock, per open: a second open in the same
// process is refused too):
//   writing with DenyWrite or Exclusive, or reading with Exclusive: LOCK_EX
//   writing with DenyNone, or reading with DenyWrite:                LOCK_SH
//   reading with DenyNone:                                           no lock
// so a plain reader always gets in, a second writer does not get past a
// DenyWrite writer, and DeleteFile/RenameFile refuse a file that is locked.
// `create` makes a new empty file, truncating one that exists.
class File {
public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  static File Open(const std::string& path, OpenMode mode, ShareMode share, bool create);
  // Opens the file, creating it empty when it is missing, in one step that
  // never truncates: two writers racing to create it both keep what the
  // other wrote.
  static File OpenAlways(const std::string& path, OpenMode mode, ShareMode share);
  bool IsOpen() const noexcept { return FHandle != kInvalid; }
  int64_t Seek(int64_t offset, int origin);  // origin 0 begin, 1 current, 2 end; -1 on failure
  int64_t Size() const;
  int64_t Read(void* buffer, int64_t count);         // bytes read, -1 on failure
  int64_t Write(const void* buffer, int64_t count);  // bytes written, -1 on failure
  bool SetSize(int64_t size);
  bool Flush();  // forces the data to the disk
  void Close();

private:
  static constexpr intptr_t kInvalid = -1;
  intptr_t FHandle = kInvalid;
};

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);
// Replaces nothing: fails when `to` exists (as MoveFile does).
bool RenameFile(const std::string& from, const std::string& to);
int64_t FileSizeOf(const std::string& path);  // -1 when missing
// The folder separator of this system's paths ('\\' on Windows, '/' elsewhere).
char PathDelimiter();

}  // namespace rtl::os
