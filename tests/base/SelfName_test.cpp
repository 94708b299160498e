// Self-identification: a library names itself, not the program that loaded
// it; a long path is cut to 255 characters; a name without a folder is whole.
#include "base/SelfName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "rtl/os/Os.h"

namespace {

namespace fs = std::filesystem;

// Loads copies of a small test library from a scratch folder and checks that the path and name it
// reports are its own. PlaceLibrary copies the file, TLoadedSelfNameLibrary loads it and holds the
// handle, and Ask calls an exported function by name. The loader is a local of the test body, so
// the library is unloaded before TearDown deletes the folder. The last test checks the name
// splitting alone, on plain strings.
struct TLoadedSelfNameLibrary {
  explicit TLoadedSelfNameLibrary(const std::string& path) : Handle(rtl::os::LoadLibrary(path)) {}
  ~TLoadedSelfNameLibrary() {
    if (Handle) rtl::os::FreeLibrary(Handle);
  }
  std::string Ask(const char* function) const {
    using TAsk = int (*)(char*, int);
    auto ask = reinterpret_cast<TAsk>(rtl::os::GetProcAddress(Handle, function));
    // Failures come back as text in angle brackets, so a comparison fails with a readable reason.
    if (!ask) return "<no " + std::string(function) + ">";
    char buffer[1024];
    return ask(buffer, sizeof buffer) < 0 ? std::string("<failed>") : std::string(buffer);
  }
  // Null when loading failed; the tests assert it before they call Ask.
  rtl::os::LibraryHandle Handle;
};

class SelfName : public ::testing::Test {
protected:
  void SetUp() override {
    FDir = fs::temp_directory_path() / ("selfname_" + std::to_string(std::random_device{}()));
    fs::create_directories(FDir);
  }
  void TearDown() override {
    // Given an error code, remove_all reports failure there instead of throwing, so a leftover
    // folder does not fail the test.
    std::error_code ignored;
    fs::remove_all(FDir, ignored);
  }
  // A copy of the test library at `folder`/`name`; its full path.
  std::string PlaceLibrary(const fs::path& folder, const std::string& name) const {
    fs::create_directories(folder);
    const fs::path to = folder / name;
    fs::copy_file(SELFNAME_TESTLIB, to, fs::copy_options::overwrite_existing);
    return to.string();
  }
  fs::path FDir;
};

TEST_F(SelfName, ALibraryNamesItselfNotTheProgram) {
  const std::string path = PlaceLibrary(FDir, fs::path(SELFNAME_TESTLIB).filename().string());
  const TLoadedSelfNameLibrary lib(path);
  ASSERT_NE(lib.Handle, nullptr) << rtl::os::LastLoadErrorText();
  // Compares the files, not the spelling of their paths, since the temp folder may be reached
  // through a link.
  EXPECT_TRUE(fs::equivalent(lib.Ask("SelfNameTestPathName"), path)) << lib.Ask("SelfNameTestPathName");
  EXPECT_EQ(lib.Ask("SelfNameTestName"), fs::path(SELFNAME_TESTLIB).filename().string());
  EXPECT_NE(lib.Ask("SelfNameTestPathName"), rtl::os::ModuleFileName(0)) << "that is the program";
}

// A path of 258 characters: over the 255 kept, within what every system loads from.
TEST_F(SelfName, APathOver255CharactersIsCut) {
  const std::string name = "selfname_long.lib";
  const std::string base = FDir.string() + rtl::os::PathDelimiter();
  const size_t wanted = 258;
  ASSERT_LT(base.size() + name.size() + 2, wanted);
  // The folder of d's fills what is left: with a 40-character base and the 17-character name, 258
  // - 40 - 17 - 1 for the separator gives 200.
  const std::string folder = base + std::string(wanted - base.size() - name.size() - 1, 'd');
  const std::string path = PlaceLibrary(folder, name);
  ASSERT_EQ(path.size(), wanted);
  const TLoadedSelfNameLibrary lib(path);
  ASSERT_NE(lib.Handle, nullptr) << rtl::os::LastLoadErrorText();
  const std::string reported = lib.Ask("SelfNameTestPathName");
  EXPECT_EQ(reported.size(), base::kMaxModuleNameLength);
  EXPECT_EQ(reported, path.substr(0, base::kMaxModuleNameLength));
  // The name is what follows the last separator of the cut path.
  EXPECT_EQ(lib.Ask("SelfNameTestName"), name.substr(0, name.size() - 3));
}

TEST(SelfNameParts, TheNameIsWhatFollowsTheLastSeparator) {
  const std::string sep(1, rtl::os::PathDelimiter());
  const struct {
    std::string full, name;
  } cases[] = {
      {"brskhttp.dll", "brskhttp.dll"},
      {sep + "srv" + sep + "vantor" + sep + "brskhttp.dll", "brskhttp.dll"},
      {"srv" + sep, ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(base::ModuleFileNamePart(c.full), c.name) << c.full;
}

}  // namespace
