// The driver's own log: a text file beside the library, named like it with
// ".LOG", into which the driver writes time-stamped lines at six levels of
// detail. Lines gather in memory and are appended in one piece at each flush;
// a line at the error level is flushed at once. A file that grows past 1 MiB
// is moved aside to one archive (".OLD.LOG"), replacing the previous one.
//
// Every log of the library writes the same file, so one re-entrant lock
// shared by all of them makes each line, flush and level change one step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rtl/rtti/Object.h"

namespace brsk {

enum : int32_t {
  llERROR = 0,
  llEXP_FUNC_CALL = 1,
  llDEV_FUNC_CALL = 2,
  llSERIAL_TRANS = 3,
  llPHYSIC_TRAFIC = 4,
  llTALKATIVE = 5,
};

inline constexpr int64_t cMaxLogSize = 1048576;
inline constexpr const char* S_OFFSET_STEP = "  ";
inline constexpr const char* S_UTF8_BOM = "\xEF\xBB\xBF";
inline constexpr int32_t I_APRIORI_SIZE = 255;
inline constexpr const char* CRLF = "\r\n";
inline constexpr int32_t kLogBufferStep = 4096;

class TLog : public rtl::TObject {
public:
  // The log of the library's own file; with AisDeleteOld an existing file is
  // deleted first. Writes the opening line and flushes.
  TLog(int32_t AiLevel, bool AisDeleteOld);
  // The same for a log file of the caller's choosing.
  TLog(int32_t AiLevel, bool AisDeleteOld, std::string fileName);
  ~TLog() override;  // flushes

  const char* ClassName() const noexcept override { return "TLog"; }

  // A plain line; a level-0 line is flushed at once.
  void LogIf(int32_t Level, const std::string& Msg);
  // A line with the local time and two blanks of indentation per level.
  void LogTimeIf(int32_t Level, const std::string& Msg);
  // Appends the gathered lines to the file. Never fails: lines that cannot be
  // written are dropped and the log goes on.
  void FlushLogBuf() noexcept;

  int32_t iLevel() const;
  void SetiLevel(int32_t level);

  const std::string& FileName() const { return FsFileName; }
  int32_t BufferCapacity() const;
  int32_t BufferFill() const;

private:
  void LogWrite(const std::string& s);

  std::string FsFileName;
  int32_t FiLevel;
  std::vector<char> FparbBuf;  // capacity FiSize; the byte after FiFill is 0
  int32_t FiSize = 0;
  int32_t FiFill = 0;
};

// The library's full file name, at most 255 characters.
std::string GetSelfModuleFileName();
// The log file of a module: its name with the extension replaced by ".LOG".
std::string LogFileNameOf(const std::string& moduleFileName);
// The archive of a log file: its extension replaced by ".OLD", then ".LOG".
std::string ArchiveFileNameOf(const std::string& logFileName);

// The major file version (7 for 7.0.0.23); 0 without version information.
uint16_t wDriverVersion();
// "7.0.0.23", or "Unknown version".
std::string sDriverVersion();
// The file description, or AsDefaultDescription when there is none.
std::string sDriverDescription(const std::string& AsDefaultDescription);

}  // namespace brsk
