/*
 * Exercises the operating-system layer against the real system: loaded modules, the last-error
 * value, clock values, and files with their sharing rules. One fixture loads a small library and
 * asks it for an address within itself; the other gives each file test an empty folder of its own.
 * The calls under test report failure through their result, and the reason is then read from
 * LastOsError before another call can replace it. File objects sit in inner blocks where a later
 * step needs them closed first.
 */
#include "rtl/os/Os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace rtl::os {
namespace {

namespace fs = std::filesystem;

// Its address marks code inside the test executable, as a contrast to the address the library
// reports.
int CodeOfTheExecutable() { return 7; }

// ---- Modules and libraries ----------------------------------------------------

class OsLibrary : public ::testing::Test {
protected:
  void SetUp() override {
    // A failed ASSERT_ in SetUp makes gtest skip the test body but still run TearDown, which then
    // gets whatever FLibrary holds, null included.
    FLibrary = LoadLibrary(RTL_OS_TESTLIB);
    ASSERT_NE(FLibrary, nullptr) << LastLoadErrorText();
    // The cast has to match the exported signature exactly, because a looked-up symbol carries no
    // type to check it against.
    auto address = reinterpret_cast<const void* (*)()>(GetProcAddress(FLibrary, "OsTestLibraryCodeAddress"));
    ASSERT_NE(address, nullptr);
    FLibraryCode = address();
  }
  void TearDown() override { FreeLibrary(FLibrary); }

  LibraryHandle FLibrary = nullptr;
  // A plain address, not a claim on the library: it can still be looked up after the handle has
  // been freed.
  const void* FLibraryCode = nullptr;
};

TEST_F(OsLibrary, ModuleOfAnAddressIsTheModuleHoldingTheCode) {
  const ModuleHandle library = ModuleOfAddress(FLibraryCode);
  const ModuleHandle executable = ModuleOfAddress(reinterpret_cast<const void*>(&CodeOfTheExecutable));
  ASSERT_NE(library, 0u);
  ASSERT_NE(executable, 0u);
  EXPECT_NE(library, executable);

  // canonical makes the configured path absolute and resolves links, so ModuleFileName has to
  // return the resolved path too.
  EXPECT_EQ(fs::path(ModuleFileName(library)), fs::canonical(RTL_OS_TESTLIB));
  // As an argument, 0 stands for the executable; as a result of ModuleOfAddress, 0 means that no
  // module holds the address.
  EXPECT_EQ(ModuleFileName(executable), ModuleFileName(0));
  EXPECT_TRUE(fs::exists(ModuleFileName(0)));
  EXPECT_EQ(ModuleOfAddress(nullptr), 0u);
}

TEST_F(OsLibrary, PinnedLibraryOutlivesItsLastFree) {
  // The pin is a second claim beside the load in SetUp. Freeing the handle gives up only the load,
  // so the code has to stay mapped.
  ASSERT_TRUE(PinLibrary(RTL_OS_TESTLIB));
  auto answer = reinterpret_cast<int (*)()>(GetProcAddress(FLibrary, "OsTestLibraryAnswer"));
  ASSERT_NE(answer, nullptr);
  FreeLibrary(FLibrary);
  // Keeps TearDown from freeing the same handle twice.
  FLibrary = nullptr;
  EXPECT_NE(ModuleOfAddress(FLibraryCode), 0u);
  // The pointer was fetched before the free, so this call works only while the library is still
  // mapped.
  EXPECT_EQ(answer(), 42);
}

TEST(Os, LoadingAMissingLibraryFailsWithAReason) {
#ifdef _WIN32
  constexpr uint32_t kMissingModule = 126;  // the Windows loader's ERROR_MOD_NOT_FOUND
#else
  constexpr uint32_t kMissingModule = kErrorFileNotFound;
#endif
  EXPECT_EQ(LoadLibrary("/nonexistent/libnothing.so"), nullptr);
  EXPECT_EQ(LastOsError(), kMissingModule);
  EXPECT_FALSE(LastLoadErrorText().empty());
  EXPECT_FALSE(PinLibrary("/nonexistent/libnothing.so"));
}

// ---- Errors and time ------------------------------------------------------------

TEST(Os, ErrorCodesRoundTripAndHaveTexts) {
  // Zero is in the list because clearing the error must work too; it is only exempt from having a
  // text.
  for (uint32_t code : {0u, kErrorFileNotFound, kErrorAccessDenied, kErrorNotEnoughMemory, kErrorSharingViolation,
                        kErrorAlreadyExists}) {
    SetLastOsError(code);
    EXPECT_EQ(LastOsError(), code);
    if (code != 0) {
      EXPECT_FALSE(SysErrorMessage(code).empty()) << code;
    }
  }
  const std::string text = SysErrorMessage(kErrorFileNotFound);
  // Windows ends its own message texts with a full stop and a line break. They have to be cut off
  // so that the text fits into a longer message.
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), '\n');
}

TEST(Os, TickCountAdvancesWithSleep) {
  const uint32_t start = TickCount();
  SleepMs(50);
  // Unsigned subtraction stays right across the wrap: a start of 4294967290 and an end of 44 give
  // 50.
  const uint32_t elapsed = TickCount() - start;  // wraps like the Windows count
  // The Windows count moves in steps of about 16 ms, so only roughly.
  EXPECT_GE(elapsed, 25u);
  // A sleep has no guaranteed upper limit, so this bound is loose enough for a busy machine.
  EXPECT_LT(elapsed, 60000u);
}

TEST(Os, LocalTimeIsAPlausibleDate) {
  // The true time is unknown here, so only the ranges of the fields can be checked.
  const LocalTime t = NowLocal();
  EXPECT_GE(t.Year, 2020);
  EXPECT_TRUE(t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31);
  // Second may be 60, which the C library's calendar time allows for a leap second.
  EXPECT_TRUE(t.Hour < 24 && t.Minute < 60 && t.Second < 61 && t.Millisecond < 1000);
  // Zones reach as far as UTC+14, so 840 minutes bounds the bias whichever sign it has.
  EXPECT_LE(std::abs(TimeZoneBiasMinutes()), 14 * 60);
  EXPECT_NE(CurrentThreadId(), 0u);
}

// ---- Files ---------------------------------------------------------------------

class OsFiles : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Test name and thread id together keep tests that run side by side in different folders.
    FDir = fs::temp_directory_path() / ("rtl_os_" + std::string(info->name()) + "_" + std::to_string(CurrentThreadId()));
    // An aborted run never reaches TearDown, and its leftovers would upset tests that expect a
    // file to be missing.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string PathOf(const char* name) const { return (FDir / name).string(); }

  // Reads through the standard library instead of File, so File's writes are checked from outside.
  // Binary mode keeps line ends unchanged, and a file that cannot be opened reads as empty text.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // ASSERT_ only leaves this helper: a short write fails the test, but the caller carries on.
  static void WriteText(File& f, const std::string& text) {
    ASSERT_EQ(f.Write(text.data(), static_cast<int64_t>(text.size())), static_cast<int64_t>(text.size()));
  }

  fs::path FDir;
};

TEST_F(OsFiles, CreateAppendSeekAndSize) {
  const std::string path = PathOf("data.bin");
  {
    File f = File::Open(path, OpenMode::Write, ShareMode::DenyWrite, true);
    ASSERT_TRUE(f.IsOpen());
    WriteText(f, "hello");
  }
  {
    File f = File::Open(path, OpenMode::ReadWrite, ShareMode::DenyWrite, false);
    ASSERT_TRUE(f.IsOpen());
    // The second argument is the origin: 0 start, 1 current position, 2 end. The 5 is the length
    // of "hello".
    EXPECT_EQ(f.Seek(0, 2), 5);
    WriteText(f, " world");
    EXPECT_EQ(f.Size(), 11);
    // From the end at 11, five back is 6, the "w" of "world".
    EXPECT_EQ(f.Seek(-5, 1), 6);
    char buf[16] = {};
    // Sixteen bytes are asked for and five are left. A short count is no error, and the next read
    // gives 0 at the end.
    EXPECT_EQ(f.Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_EQ(f.Read(buf, sizeof buf), 0);
    EXPECT_TRUE(f.SetSize(4));
    EXPECT_TRUE(f.Flush());
  }
  EXPECT_EQ(Contents(path), "hell");
  EXPECT_EQ(FileSizeOf(path), 4);
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(FileExists(FDir.string()));  // a folder is not a file

  // Creating again truncates.
  File again = File::Open(path, OpenMode::Write, ShareMode::DenyNone, true);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_EQ(again.Size(), 0);
}

// Two writers that both find the file missing and open it "always": the
// second one's open must not wipe what the first has written meanwhile.
TEST_F(OsFiles, OpenAlwaysCreatesAMissingFileAndNeverTruncates) {
  const std::string path = PathOf("shared.log");
  {
    File first = File::OpenAlways(path, OpenMode::Write, ShareMode::DenyNone);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(first.Size(), 0);
    WriteText(first, "first\n");
    File second = File::OpenAlways(path, OpenMode::Write, ShareMode::DenyNone);
    ASSERT_TRUE(second.IsOpen());
    // The 6 is the length of "first\n": the second open has kept that text, and the append starts
    // behind it.
    EXPECT_EQ(second.Seek(0, 2), 6);
    WriteText(second, "second\n");
  }
  EXPECT_EQ(Contents(path), "first\nsecond\n");

  // The share modes hold as for Open: a DenyWrite writer keeps a second one out.
  File writer = File::OpenAlways(path, OpenMode::Write, ShareMode::DenyWrite);
  ASSERT_TRUE(writer.IsOpen());
  // Both opens come from one process, so the lock has to hold within a process as well.
  const File refused = File::OpenAlways(path, OpenMode::Write, ShareMode::DenyWrite);
  EXPECT_FALSE(refused.IsOpen());
  EXPECT_EQ(LastOsError(), kErrorSharingViolation);
  EXPECT_EQ(Contents(path), "first\nsecond\n");
}

TEST_F(OsFiles, OpeningAMissingFileFailsWithFileNotFound) {
  const File f = File::Open(PathOf("missing"), OpenMode::Read, ShareMode::DenyNone, false);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(LastOsError(), kErrorFileNotFound);
  // The failure value is -1 because 0 is the size of an empty file.
  EXPECT_EQ(FileSizeOf(PathOf("missing")), -1);
}

TEST_F(OsFiles, ShareModesKeepOutASecondWriterButNotAReader) {
  const std::string path = PathOf("log.txt");
  File writer = File::Open(path, OpenMode::Write, ShareMode::DenyWrite, true);
  ASSERT_TRUE(writer.IsOpen());
  WriteText(writer, "line\n");

  struct Attempt {
    OpenMode mode;
    ShareMode share;
    bool create;
    bool admitted;
  };
  // Sharing is judged from both sides. The writer's DenyWrite refuses further writing, and the
  // newcomer's own mode must tolerate the writer already there. So an Exclusive read fails where a
  // DenyNone read gets in.
  const Attempt attempts[] = {
      {OpenMode::Write, ShareMode::DenyWrite, false, false},
      {OpenMode::ReadWrite, ShareMode::DenyNone, false, false},
      {OpenMode::Write, ShareMode::Exclusive, true, false},  // and it must not truncate
      {OpenMode::Read, ShareMode::Exclusive, false, false},
      {OpenMode::Read, ShareMode::DenyNone, false, true},
  };
  for (const Attempt& a : attempts) {
    File other = File::Open(path, a.mode, a.share, a.create);
    EXPECT_EQ(other.IsOpen(), a.admitted) << int(a.mode) << "/" << int(a.share);
    if (!a.admitted) {
      EXPECT_EQ(LastOsError(), kErrorSharingViolation);
    }
  }
  EXPECT_EQ(Contents(path), "line\n");

  // The open file can be neither deleted nor renamed; once closed it can.
  EXPECT_FALSE(DeleteFile(path));
  EXPECT_EQ(LastOsError(), kErrorSharingViolation);
  EXPECT_FALSE(RenameFile(path, PathOf("moved.txt")));
  // Releases the lock while the object lives on; without it the DenyWrite open below would be
  // refused.
  writer.Close();
  File second = File::Open(path, OpenMode::Write, ShareMode::DenyWrite, false);
  EXPECT_TRUE(second.IsOpen());
}

TEST_F(OsFiles, RenameRefusesAnExistingTarget) {
  const std::string from = PathOf("a.txt"), to = PathOf("b.txt");
  std::ofstream(from) << "A";
  std::ofstream(to) << "B";
  // A POSIX rename silently replaces its target, so the refusal has to be made explicitly. The
  // contents show that neither file was touched.
  EXPECT_FALSE(RenameFile(from, to));
  EXPECT_EQ(LastOsError(), kErrorAlreadyExists);
  EXPECT_EQ(Contents(from), "A");
  EXPECT_EQ(Contents(to), "B");

  ASSERT_TRUE(DeleteFile(to));
  EXPECT_FALSE(FileExists(to));
  EXPECT_TRUE(RenameFile(from, to));
  EXPECT_FALSE(FileExists(from));
  EXPECT_EQ(Contents(to), "A");

  EXPECT_FALSE(DeleteFile(from));
  EXPECT_EQ(LastOsError(), kErrorFileNotFound);
}

TEST_F(OsFiles, MovedFileHandleStaysOpenOnce) {
  File a = File::Open(PathOf("m.txt"), OpenMode::Write, ShareMode::Exclusive, true);
  ASSERT_TRUE(a.IsOpen());
  File b = std::move(a);
  // The source must give up its handle, or two destructors would close the same one.
  EXPECT_FALSE(a.IsOpen());
  ASSERT_TRUE(b.IsOpen());
  WriteText(b, "x");
  b = File();  // closing through assignment releases the lock
  // The temporary File is destroyed at the end of this statement, so its exclusive lock is gone
  // before Contents opens the file.
  EXPECT_TRUE(File::Open(PathOf("m.txt"), OpenMode::Write, ShareMode::Exclusive, false).IsOpen());
  EXPECT_EQ(Contents(PathOf("m.txt")), "x");
}

}  // namespace
}  // namespace rtl::os
