// Streams over files: THandleStream over an open rtl::os::File, TFileStream
// opening or creating one by name and mode.
#include <limits>

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"

namespace rtl {

int32_t THandleStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // A negative result from the file becomes 0, so the caller sees a failed read as no bytes read.
  // The narrowing cast relies on the file returning no more than count.
  const int64_t n = FFile.Read(buffer, count);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int32_t THandleStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  const int64_t n = FFile.Write(buffer, count);
  return n < 0 ? 0 : static_cast<int32_t>(n);
}

int64_t THandleStream::Seek(int64_t offset, uint16_t origin) { return FFile.Seek(offset, origin); }

void THandleStream::SetSize(int64_t newSize) {
  // The position moves first, so after a successful resize it stands at the new size, not where it
  // was.
  Seek(newSize, soFromBeginning);
  // A negative size skips the resize and goes straight to the throw.
  if (newSize < 0 || !FFile.SetSize(newSize)) {
    const uint32_t code = os::LastOsError();
    throw EOSError(Format("System Error.  Code: %d.\r\n%s", {code, os::SysErrorMessage(code)}));
  }
}

namespace {

os::ShareMode ShareOf(uint16_t mode) {
  switch (mode & 0x00F0) {
    case fmShareDenyWrite: return os::ShareMode::DenyWrite;
    case fmShareDenyNone: return os::ShareMode::DenyNone;
    default: return os::ShareMode::Exclusive;  // compatibility, exclusive, deny-read
  }
}

os::OpenMode AccessOf(uint16_t mode) {
  // Only the low two bits choose the access; a value matching neither case opens for reading.
  switch (mode & 0x0003) {
    case fmOpenWrite: return os::OpenMode::Write;
    case fmOpenReadWrite: return os::OpenMode::ReadWrite;
    default: return os::OpenMode::Read;
  }
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // All bits of fmCreate must be present. Creating ignores the access bits and opens for both
  // reading and writing.
  const bool create = (mode & fmCreate) == fmCreate;
  FFile = os::File::Open(fileName, create ? os::OpenMode::ReadWrite : AccessOf(mode), ShareOf(mode), create);
  if (!FFile.IsOpen()) {
    // Fetched before the message is built, since later system calls may replace the last error
    // code.
    const std::string reason = os::SysErrorMessage(os::LastOsError());
    if (create) throw EFCreateError(Format("Cannot create file \"%s\". %s", {fileName, reason}));
    throw EFOpenError(Format("Cannot open file \"%s\". %s", {fileName, reason}));
  }
}

}  // namespace rtl
