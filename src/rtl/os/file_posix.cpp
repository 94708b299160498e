// Files with share modes on POSIX: open/flock, and the path operations.
// Share modes become advisory flock locks (see File in Os.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "rtl/os/Os.h"

namespace rtl::os {

namespace {

// Keeps errno across clean-up calls that may change it.
class ErrnoKeeper {
public:
  ErrnoKeeper() : FSaved(errno) {}
  ~ErrnoKeeper() { errno = FSaved; }

private:
  int FSaved;
};

int LockFor(OpenMode mode, ShareMode share) {
  const bool writing = mode != OpenMode::Read;
  if (share == ShareMode::Exclusive || (share == ShareMode::DenyWrite && writing)) return LOCK_EX;
  if (share == ShareMode::DenyWrite || writing) return LOCK_SH;
  return 0;
}

// Opens the file and takes the share-mode lock; -1 (errno tells why) when
// either fails.
int OpenLocked(const std::string& path, OpenMode mode, ShareMode share, bool mayCreate) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case OpenMode::Read: flags |= O_RDONLY; break;
    case OpenMode::Write: flags |= O_WRONLY; break;
    case OpenMode::ReadWrite: flags |= O_RDWR; break;
  }
  if (mayCreate) flags |= O_CREAT;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  const int lock = LockFor(mode, share);
  if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
    ErrnoKeeper keep;
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when nobody holds a share-mode lock on the file, so that it may be
// deleted or renamed; errno tells why when false.
bool NotLockedByOthers(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // A file that cannot be opened for reading is left for the call itself to judge.
  if (fd < 0) return errno != ENOENT && errno != ENOTDIR;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ErrnoKeeper keep;
  ::close(fd);
  return free;
}

}  // namespace

File File::Open(const std::string& path, OpenMode mode, ShareMode share, bool create) {
  File file;
  // Truncation waits until the lock is held, so a refused create leaves the
  // other owner's data alone.
  const int fd = OpenLocked(path, mode, share, create);
  if (fd < 0) return file;
  file.FHandle = fd;
  if (create && ::ftruncate(fd, 0) != 0) {
    ErrnoKeeper keep;
    file.Close();
  }
  return file;
}

File File::OpenAlways(const std::string& path, OpenMode mode, ShareMode share) {
  File file;
  const int fd = OpenLocked(path, mode, share, true);
  if (fd >= 0) file.FHandle = fd;
  return file;
}

int64_t File::Seek(int64_t offset, int origin) {
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  if (!IsOpen() || origin < 0 || origin > 2) {
    errno = EINVAL;
    return -1;
  }
  const off_t pos = ::lseek(static_cast<int>(FHandle), static_cast<off_t>(offset), whence);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

int64_t File::Size() const {
  struct stat st {};
  if (!IsOpen() || ::fstat(static_cast<int>(FHandle), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t File::Read(void* buffer, int64_t count) {
  if (!IsOpen() || count < 0) {
    errno = EBADF;
    return -1;
  }
  auto* p = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(static_cast<int>(FHandle), p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t File::Write(const void* buffer, int64_t count) {
  if (!IsOpen() || count < 0) {
    errno = EBADF;
    return -1;
  }
  const auto* p = static_cast<const char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(static_cast<int>(FHandle), p + done, static_cast<size_t>(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done > 0 ? done : -1;
    }
    done += n;
  }
  return done;
}

bool File::SetSize(int64_t size) {
  return IsOpen() && size >= 0 && ::ftruncate(static_cast<int>(FHandle), static_cast<off_t>(size)) == 0;
}

bool File::Flush() { return IsOpen() && ::fsync(static_cast<int>(FHandle)) == 0; }

void File::Close() {
  if (IsOpen()) {
    ::close(static_cast<int>(FHandle));
    FHandle = kInvalid;
  }
}

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  if (!NotLockedByOthers(path)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  if (!NotLockedByOthers(from)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a hard link fails on an
  // existing target just the same.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    ErrnoKeeper keep;
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

int64_t FileSizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace rtl::os
