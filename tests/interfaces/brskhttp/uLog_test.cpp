// The driver log on real files in a folder of its own.
#include "interfaces/brskhttp/uLog.h"

#include <gtest/gtest.h>

#include <regex>

#include "TestFiles.h"
#include "interfaces/brskhttp/uLogVersion.h"

namespace brsk {
namespace {

using testing::ReadFile;
using testing::TTempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kStamp = R"(\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d\d\d)";

// The log name replaces the library's extension, and the archive name is built from the log name,
// not from the library: driver.dll gives driver.LOG, and that gives driver.OLD.LOG.
TEST(LogFileNames, FollowTheLibrarysName) {
  struct Case {
    const char* module;
    const char* log;
    const char* archive;
  };
  const Case cases[] = {
      {R"(C:\X\driver.dll)", R"(C:\X\driver.LOG)", R"(C:\X\driver.OLD.LOG)"},
      {"/opt/vantor/libbrskhttp.so", "/opt/vantor/libbrskhttp.LOG", "/opt/vantor/libbrskhttp.OLD.LOG"},
      {"/opt/v.1/driver", "/opt/v.1/driver.LOG", "/opt/v.1/driver.OLD.LOG"},  // a dot in a folder is no extension
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogFileNameOf(c.module), c.log);
    EXPECT_EQ(ArchiveFileNameOf(c.log), c.archive);
  }
}

TEST(Log, NewFileStartsWithTheMarkAndTheOpeningLine) {
  TTempFolder dir;
  const std::string file = dir / "driver.LOG";
  { TLog log(3, false, file); }
  const std::string version = " Brisko HTTP driver Version 7\\.0\\.0\\.23";
  const std::string text = ReadFile(file);
  // The log is closed again without a line of its own, so the mark and the opening line must be
  // all there is in the file.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(kBom + kStamp + " =========== Start" + version + " LogLevel 3 ============\r\n")))
      << text;
}

TEST(Log, LineFormsAndLevels) {
  TTempFolder dir;
  const std::string file = dir / "driver.LOG";
  TLog log(1, true, file);
  // Remembering the size here lets the checks below look only at what is added after the opening
  // line.
  const size_t opened = ReadFile(file).size();

  log.LogTimeIf(2, "too detailed");  // above the level: nothing at all
  EXPECT_EQ(log.BufferFill(), 0);
  log.LogTimeIf(1, "x");  // waits in memory
  EXPECT_GT(log.BufferFill(), 0);
  EXPECT_EQ(ReadFile(file).size(), opened);
  log.LogIf(0, "plain");  // a level-0 line goes out at once, with what waited
  EXPECT_EQ(log.BufferFill(), 0);

  const std::string added = ReadFile(file).substr(opened);
  // A timed line is the stamp, three spaces and the text; a plain line is the text alone. The
  // waiting line comes first, so the order of the calls is kept.
  EXPECT_TRUE(std::regex_match(added, std::regex(kStamp + "   x\r\nplain\r\n"))) << added;

  // A new level applies to the next call, without reopening the log.
  log.SetiLevel(0);
  log.LogTimeIf(1, "now hidden");
  EXPECT_EQ(log.BufferFill(), 0);
}

TEST(Log, DeleteOldStartsAfreshAndAnEmptiedFileGetsTheMarkAgain) {
  TTempFolder dir;
  const std::string file = dir / "driver.LOG";
  WriteFile(file, "older lines\r\n");
  { TLog keep(0, false, file); }
  // rfind with position 0 looks only at the start of the text, so a result of 0 means that the
  // file begins with the older lines.
  EXPECT_EQ(ReadFile(file).rfind("older lines\r\n", 0), 0u) << "an existing file is appended to, not truncated";

  TLog log(0, true, file);
  EXPECT_EQ(ReadFile(file).rfind(kBom, 0), 0u);
  EXPECT_EQ(ReadFile(file).find("older"), std::string::npos);
  // Empties the file behind the open log's back. The log has to notice at its next write and put
  // the mark in again, but without a second opening line.
  WriteFile(file, "");
  log.LogIf(0, "after");
  EXPECT_EQ(ReadFile(file), kBom + "after\r\n");
}

TEST(Log, MovesAsideOnlyAboveOneMebibyte) {
  TTempFolder dir;
  const std::string file = dir / "driver.LOG";
  const std::string archive = dir / "driver.OLD.LOG";
  TLog log(0, false, file);
  const std::string line = "0123456789";  // 12 bytes with CR LF

  // Exactly 1048576 bytes after the flush: kept.
  WriteFile(file, std::string(cMaxLogSize - 12, 'a'));
  log.LogIf(0, line);
  EXPECT_EQ(fs::file_size(file), static_cast<uintmax_t>(cMaxLogSize));
  EXPECT_FALSE(fs::exists(archive));

  // One byte more: the file becomes the archive, replacing the older one.
  WriteFile(archive, "old archive");
  // Now 11 short of the limit plus 12 written gives 1048577. The move follows the write at once,
  // so the last line is in the archive and no log file exists until the next line.
  WriteFile(file, std::string(cMaxLogSize - 11, 'b'));
  log.LogIf(0, line);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(fs::file_size(archive), static_cast<uintmax_t>(cMaxLogSize + 1));

  log.LogIf(0, "fresh");
  EXPECT_EQ(ReadFile(file), kBom + "fresh\r\n");
}

TEST(Log, BufferGrowsInSteps) {
  TTempFolder dir;
  TLog log(1, false, dir / "driver.LOG");
  // 9998 + 2 + 1 = 10001 bytes do not fit in 2 x 4096 = 8192, so the capacity goes to 3 x 4096 =
  // 12288.
  log.LogIf(1, std::string(9998, 'x'));  // 10000 bytes with CR LF, plus the zero byte
  EXPECT_EQ(log.BufferCapacity(), 12288);
  log.FlushLogBuf();
  log.LogIf(1, "short");
  EXPECT_EQ(log.BufferCapacity(), 12288) << "the buffer never shrinks";
}

TEST(Log, UnwritableFileLosesTheLinesAndGoesOn) {
  TTempFolder dir;
  // The folder does not exist, so neither the opening line nor the next one can be written, and
  // the log must not throw for that.
  TLog log(0, false, dir / "missing-folder/driver.LOG");
  log.LogIf(0, "lost");
  // The line was dropped and not kept for later; otherwise an unwritable file would let the buffer
  // grow without end.
  EXPECT_EQ(log.BufferFill(), 0);
  fs::create_directories(dir.Path() / "missing-folder");
  log.LogIf(0, "kept");
  // Once the folder is there, writing works again with the mark first; "lost" does not come back.
  EXPECT_EQ(ReadFile(dir / "missing-folder/driver.LOG"), kBom + "kept\r\n");
}

TEST(VersionInformation, FixedFileAndProductVersionsAgree) {
  const auto info = ReadSelfVersionInfo();
  ASSERT_TRUE(info.has_value());
  const std::vector<uint16_t> expected{7, 0, 0, 23};
  // Copies the four version parts into vectors, so that they are compared and printed as a whole.
  EXPECT_EQ(std::vector<uint16_t>(info->FileVersion, info->FileVersion + 4), expected);
  EXPECT_EQ(std::vector<uint16_t>(info->ProductVersion, info->ProductVersion + 4), expected)
      << "the product version string says 1.0.0.0; the fixed record does not";
  EXPECT_EQ(wDriverVersion(), 7);
}

// A build whose library carries no version resource: the log says so in its
// opening line, the major version is 0 and the description the default.
TEST(VersionInformation, WithoutAVersionResourceTheLogSaysUnknownVersion) {
  // Swaps the version reader for one that finds nothing and puts the previous one back in its
  // destructor, so later tests read the real version again even if this one stops early.
  struct TNoResource {
    TNoResource() : Previous(SetVersionReader([]() -> std::optional<TVersionInfo> { return std::nullopt; })) {}
    ~TNoResource() { SetVersionReader(Previous); }
    TVersionReader Previous;
  } noResource;
  EXPECT_EQ(sDriverVersion(), "Unknown version");
  EXPECT_EQ(wDriverVersion(), 0);
  EXPECT_EQ(sDriverDescription("Brisko"), "Brisko");

  TTempFolder dir;
  const std::string file = dir / "driver.LOG";
  { TLog log(2, false, file); }
  const std::string text = ReadFile(file);
  // The two spaces after Start are meant: the description between them is empty when there is no
  // resource.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(kBom + kStamp + " =========== Start  Version Unknown version LogLevel 2 ============\r\n")))
      << text;
}

}  // namespace
}  // namespace brsk
