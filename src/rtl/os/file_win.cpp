// Files with share modes on Windows: CreateFileA with the share flags, and the
// path operations.
#include <windows.h>

// <windows.h> maps these names to their A/W forms; ours are plain functions.
#undef DeleteFile
#undef LoadLibrary

#include "rtl/os/Os.h"

namespace rtl::os {

namespace {

// FHandle is a plain integer so that Os.h needs no Windows header; this turns it back for the
// system calls.
HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// ReadFile/WriteFile take 32-bit counts; larger requests go in pieces.
constexpr int64_t kMaxChunk = int64_t{1} << 30;

DWORD AccessFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::Read: return GENERIC_READ;
    case OpenMode::Write: return GENERIC_WRITE;
    case OpenMode::ReadWrite: return GENERIC_READ | GENERIC_WRITE;
  }
  return 0;
}

// The flags name what other opens may do, so denying means leaving one out. No mode grants
// FILE_SHARE_DELETE, which is why a file held open here cannot be deleted or renamed meanwhile.
DWORD ShareFlagsFor(ShareMode share) {
  switch (share) {
    case ShareMode::DenyNone: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    case ShareMode::DenyWrite: return FILE_SHARE_READ;
    case ShareMode::Exclusive: return 0;
  }
  return 0;
}

// The handle, or INVALID_HANDLE_VALUE with the reason in GetLastError.
HANDLE CreateWith(const std::string& path, OpenMode mode, ShareMode share, DWORD disposition) {
  // The null security attributes keep child processes from inheriting the handle.
  HANDLE h = CreateFileA(path.c_str(), AccessFor(mode), ShareFlagsFor(share), nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CREATE_ALWAYS and OPEN_ALWAYS report an existing file with an error code
  // even on success.
  if (h != INVALID_HANDLE_VALUE) SetLastError(0);
  return h;
}

}  // namespace

File File::Open(const std::string& path, OpenMode mode, ShareMode share, bool create) {
  File file;
  // CREATE_ALWAYS empties an existing file only once the share check has passed; OPEN_EXISTING
  // fails on a missing one.
  HANDLE h = CreateWith(path, mode, share, create ? CREATE_ALWAYS : OPEN_EXISTING);
  // On failure FHandle keeps kInvalid, so IsOpen is false and the reason stays in GetLastError.
  if (h != INVALID_HANDLE_VALUE) file.FHandle = reinterpret_cast<intptr_t>(h);
  return file;
}

File File::OpenAlways(const std::string& path, OpenMode mode, ShareMode share) {
  File file;
  HANDLE h = CreateWith(path, mode, share, OPEN_ALWAYS);
  if (h != INVALID_HANDLE_VALUE) file.FHandle = reinterpret_cast<intptr_t>(h);
  return file;
}

int64_t File::Seek(int64_t offset, int origin) {
  if (!IsOpen() || origin < 0 || origin > 2) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(AsHandle(FHandle), distance, &pos, method)) return -1;
  return pos.QuadPart;
}

int64_t File::Size() const {
  LARGE_INTEGER size;
  if (!IsOpen() || !GetFileSizeEx(AsHandle(FHandle), &size)) return -1;
  return size.QuadPart;
}

// Loops until count bytes are in or the file ends, so a short result means end of file or an error
// after some data; -1 comes only when nothing was read.
int64_t File::Read(void* buffer, int64_t count) {
  if (!IsOpen() || count < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  auto* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // Capped before the cast, since a DWORD cannot hold a count of 4 GiB or more: 2.5 GiB goes as
    // 1, 1 and 0.5 GiB.
    const DWORD want = static_cast<DWORD>(count - done < kMaxChunk ? count - done : kMaxChunk);
    DWORD got = 0;
    if (!ReadFile(AsHandle(FHandle), p + done, want, &got, nullptr)) return done > 0 ? done : -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

int64_t File::Write(const void* buffer, int64_t count) {
  if (!IsOpen() || count < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const DWORD want = static_cast<DWORD>(count - done < kMaxChunk ? count - done : kMaxChunk);
    DWORD put = 0;
    if (!WriteFile(AsHandle(FHandle), p + done, want, &put, nullptr)) return done > 0 ? done : -1;
    // A success that wrote nothing would otherwise repeat forever.
    if (put == 0) break;
    done += put;
  }
  return done;
}

bool File::SetSize(int64_t size) {
  if (!IsOpen() || size < 0) return false;
  // SetEndOfFile cuts at the file pointer; the caller's position is kept.
  const int64_t pos = Seek(0, 1);
  if (pos < 0 || Seek(size, 0) < 0) return false;
  const bool ok = SetEndOfFile(AsHandle(FHandle)) != 0;
  // Saved because the Seek back may overwrite the reason SetEndOfFile failed.
  const DWORD code = GetLastError();
  // May lie past the new end: cutting to 50 bytes with the pointer at 80 leaves it at 80.
  Seek(pos, 0);
  SetLastError(code);
  return ok;
}

bool File::Flush() { return IsOpen() && FlushFileBuffers(AsHandle(FHandle)) != 0; }

void File::Close() {
  if (IsOpen()) {
    CloseHandle(AsHandle(FHandle));
    // Makes a second Close do nothing; the old handle value may by then belong to another object.
    FHandle = kInvalid;
  }
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool RenameFile(const std::string& from, const std::string& to) { return MoveFileA(from.c_str(), to.c_str()) != 0; }

int64_t FileSizeOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return -1;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined: high 1 and low 5
  // give 4294967301.
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace rtl::os
