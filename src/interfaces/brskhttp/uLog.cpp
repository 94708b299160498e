/*
 * Filters log messages by level, gathers them in a memory buffer and appends that buffer to a text
 * file. LogTimeIf adds stamp and indentation and hands over to LogIf, which stores the line
 * through LogWrite; FlushLogBuf then empties the buffer into the file. These calls nest while
 * holding gLogLock, which is why it is recursive. The version functions supply the opening line
 * and go through a replaceable reader.
 */
#include "interfaces/brskhttp/uLog.h"

#include <atomic>

#include <cstring>
#include <mutex>

#include "base/SelfName.h"
#include "interfaces/brskhttp/uLogVersion.h"
#include "rtl/Format.h"
#include "rtl/StrUtils.h"
#include "rtl/os/Os.h"

namespace brsk {

namespace {

std::recursive_mutex gLogLock;  // one for every log: they all write the same file

std::string TimeStamp() {
  const rtl::os::LocalTime t = rtl::os::NowLocal();
  // Fixed-width fields, year first: 5 March 2024 starts as "24.03.05".
  return rtl::Format("%.2d.%.2d.%.2d %.2d:%.2d:%.2d.%.3d",
                     {t.Year % 100, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Millisecond});
}

}  // namespace

std::string GetSelfModuleFileName() { return base::GetModuleSelfPathName(); }

std::string LogFileNameOf(const std::string& moduleFileName) { return rtl::ChangeFileExt(moduleFileName, ".LOG"); }

std::string ArchiveFileNameOf(const std::string& logFileName) { return rtl::ChangeFileExt(logFileName, ".OLD") + ".LOG"; }

namespace {
std::atomic<TVersionReader> gVersionReader{&ReadSelfVersionInfo};
}  // namespace

TVersionReader SetVersionReader(TVersionReader reader) {
  // Null is swapped for the default here, so the stored pointer is never null and
  // DriverVersionInfo can call it unchecked.
  return gVersionReader.exchange(reader ? reader : &ReadSelfVersionInfo);
}

std::optional<TVersionInfo> DriverVersionInfo() { return gVersionReader.load()(); }

uint16_t wDriverVersion() {
  const auto info = DriverVersionInfo();
  return info ? info->FileVersion[0] : 0;
}

std::string sDriverVersion() {
  const auto info = DriverVersionInfo();
  if (!info) return "Unknown version";
  const uint16_t* v = info->FileVersion;
  return rtl::Format("%d.%d.%d.%d", {v[0], v[1], v[2], v[3]});
}

std::string sDriverDescription(const std::string& AsDefaultDescription) {
  const auto info = DriverVersionInfo();
  return (info && !info->FileDescription.empty()) ? info->FileDescription : AsDefaultDescription;
}

TLog::TLog(int32_t AiLevel, bool AisDeleteOld) : TLog(AiLevel, AisDeleteOld, LogFileNameOf(GetSelfModuleFileName())) {}

TLog::TLog(int32_t AiLevel, bool AisDeleteOld, std::string fileName)
    : FsFileName(std::move(fileName)), FiLevel(AiLevel) {
  std::lock_guard lock(gLogLock);
  if (AisDeleteOld && rtl::os::FileExists(FsFileName)) rtl::os::DeleteFile(FsFileName);
  // Logged at llERROR, so it passes for a FiLevel of 0 or more; a negative level suppresses it.
  LogTimeIf(llERROR, rtl::Format("=========== Start %s Version %s LogLevel %d ============",
                                 {sDriverDescription(""), sDriverVersion(), FiLevel}));
  FlushLogBuf();
}

// Lines above level 0 may still be waiting in memory, since only an llERROR line triggers a flush
// by itself.
TLog::~TLog() { FlushLogBuf(); }

int32_t TLog::iLevel() const {
  std::lock_guard lock(gLogLock);
  return FiLevel;
}

void TLog::SetiLevel(int32_t level) {
  std::lock_guard lock(gLogLock);
  FiLevel = level;
}

int32_t TLog::BufferCapacity() const {
  std::lock_guard lock(gLogLock);
  return FiSize;
}

int32_t TLog::BufferFill() const {
  std::lock_guard lock(gLogLock);
  return FiFill;
}

void TLog::LogIf(int32_t Level, const std::string& Msg) {
  std::lock_guard lock(gLogLock);
  // Lower numbers matter more: with FiLevel 2, levels 0 to 2 pass and 3 is dropped.
  if (Level > FiLevel) return;
  LogWrite(Msg + CRLF);
  if (Level == llERROR) FlushLogBuf();
}

void TLog::LogTimeIf(int32_t Level, const std::string& Msg) {
  std::lock_guard lock(gLogLock);
  if (Level > FiLevel) return;
  std::string line = TimeStamp() + ' ';
  for (int32_t i = 0; i < Level; ++i) line += S_OFFSET_STEP;
  LogIf(Level, line + Msg);
}

void TLog::LogWrite(const std::string& s) {
  if (s.empty()) return;
  // The extra byte is for the closing zero. With 4090 bytes held, 10 more need 4101, so a
  // 4096-byte buffer grows to 8192. The sum is 64-bit so that it cannot overflow before the limit
  // check.
  const int64_t needed = int64_t{FiFill} + static_cast<int64_t>(s.size()) + 1;
  int64_t size = FiSize;
  while (needed > size) size += kLogBufferStep;
  if (size > INT32_MAX) return;  // a line this long cannot be held; dropping it keeps the log whole
  if (size != FiSize) {
    FiSize = static_cast<int32_t>(size);
    FparbBuf.resize(static_cast<size_t>(FiSize));
  }
  std::memcpy(FparbBuf.data() + FiFill, s.data(), s.size());
  FiFill += static_cast<int32_t>(s.size());
  // Not counted in FiFill, so the next append overwrites this zero.
  FparbBuf[static_cast<size_t>(FiFill)] = '\0';
}

void TLog::FlushLogBuf() noexcept {
  std::lock_guard lock(gLogLock);
  try {
    if (FiFill == 0) return;
    int64_t size = -1;
    {
      // Opened as it is, or created when missing, in one step: another
      // process logging through the same library path may create it at the
      // same moment, and its lines must stay.
      rtl::os::File file =
          rtl::os::File::OpenAlways(FsFileName, rtl::os::OpenMode::Write, rtl::os::ShareMode::DenyWrite);
      if (file.IsOpen()) {
        size = file.Seek(0, 2);
        // Only an empty file gets the byte order mark; later appends must not put one mid-file.
        if (size == 0) {
          file.Write(S_UTF8_BOM, 3);
          size += 3;
        }
        if (size >= 0) {
          file.Write(FparbBuf.data(), FiFill);
          size += FiFill;
          file.Flush();
        }
      }
    }  // closed before it may be moved aside
    // Reset even if the file did not open, so the buffer cannot keep growing; size is then still
    // -1 and the archive step is skipped.
    FiFill = 0;
    if (size > cMaxLogSize) {
      const std::string archive = ArchiveFileNameOf(FsFileName);
      rtl::os::DeleteFile(archive);
      rtl::os::RenameFile(FsFileName, archive);
    }
  } catch (...) {
    // An exception leaving this noexcept function would terminate the process.
    FiFill = 0;  // the gathered lines are lost, the log goes on
  }
}

}  // namespace brsk
