// The error exceptions: codes and messages, the shared parameter block, and
// the exception built from the thread's last error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingFaultLog.h"
#include "base/errors.h"
#include "rtl/os/GlobalMem.h"

namespace {

using testing_errors::WithFakeFaultLog;

// Checks how the error exceptions present their code, message and class name, both directly and
// through IExceptionInfo, and how copies share one parameter block. The ParamBlock fixture
// installs a releaser that only notes handles in gFreed, so invented handles such as 77 can stand
// for blocks and each release can be counted. Those tests keep the exceptions in an inner scope
// and look at gFreed after it closes, because the release happens when the last copy dies. One
// test repeats this with a real global block, and the last one fills the fake log's block before
// building exceptions from it.
std::string ShortName(const base::IExceptionInfo& info) {
  // The name is a length byte followed by its characters, so the length comes from s[0] and no
  // terminating zero is relied on.
  const uint8_t* s = info.ClassNamePtr();
  return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
}

TEST(ErrorExceptions, CodeMessageAndNameThroughTheInterface) {
  const base::ProcessErrorException e(5, "abc");
  EXPECT_EQ(e.Message(), "ZEMTAERR(5):abc");
  EXPECT_EQ(e.ErrorCode, 5);
  EXPECT_EQ(e.GetParamMem(), 0u);
  const base::IExceptionInfo& info = e;
  EXPECT_EQ(info.GetErrorCode(), 5);
  EXPECT_STREQ(info.GetErrorMessage(), "ZEMTAERR(5):abc");
  EXPECT_EQ(ShortName(info), "ProcessErrorException");

  // A leading character 1 is dropped and keeps the ZEMTAERR prefix away. The literal is split
  // because the "a" of "as" would otherwise be read as another digit of the hex escape.
  EXPECT_EQ(base::ProcessErrorException(5, "\x01" "as is").Message(), "as is");

  const base::tInterfacedException plain("plain");
  // An exception without a code of its own answers -1 through the interface.
  EXPECT_EQ(static_cast<const base::IExceptionInfo&>(plain).GetErrorCode(), -1);
  EXPECT_EQ(ShortName(plain), "tInterfacedException");
}

std::vector<base::HGLOBAL> gFreed;
void CountFree(base::HGLOBAL handle) { gFreed.push_back(handle); }

class ParamBlock : public ::testing::Test {
protected:
  void SetUp() override {
    // gFreed outlives the single test, so handles noted by an earlier one must go first.
    gFreed.clear();
    FPrevious = base::SetParamBlockReleaser(&CountFree);
  }
  void TearDown() override { base::SetParamBlockReleaser(FPrevious); }

private:
  base::TParamBlock::Releaser FPrevious = nullptr;
};

TEST_F(ParamBlock, IsFreedOnceWhenTheLastCopyGoes) {
  {
    base::ProcessErrorException original(300, "with block");
    original.SetParamMem(77);
    original.SetParamSize(12);
    std::vector<base::ProcessErrorException> copies(3, original);
    // Five objects now refer to block 77: the original, the three copies and this one. A
    // moved-from copy must not cause a second release.
    base::ProcessErrorException moved = std::move(copies[0]);
    EXPECT_EQ(moved.GetParamMem(), 77u);
    EXPECT_EQ(copies[2].GetParamSize(), 12);
    EXPECT_TRUE(gFreed.empty());
  }
  EXPECT_EQ(gFreed, std::vector<base::HGLOBAL>{77});
}

TEST_F(ParamBlock, NoneMeansNothingFreedAndAReplacedBlockIsLeftToWhoTookIt) {
  { base::ProcessErrorException none(300, "no block"); }
  EXPECT_TRUE(gFreed.empty());
  {
    base::ProcessErrorException e(300, "two blocks");
    e.SetParamMem(77);
    const base::HGLOBAL taken = e.GetParamMem();
    // Replacing the handle does not release 77. From here it belongs to whoever read it out, and
    // the exception answers for 88 alone.
    e.SetParamMem(88);
    EXPECT_EQ(taken, 77u);
  }
  EXPECT_EQ(gFreed, std::vector<base::HGLOBAL>{88});
}

TEST_F(ParamBlock, ACopysNewHandleChangesOnlyThatCopyAndEveryBlockIsFreedOnce) {
  {
    base::ProcessErrorException original(300, "shared");
    original.SetParamMem(77);
    base::ProcessErrorException copy = original;
    // Copies share the block only until one of them gets a new handle. This detaches the copy and
    // leaves the original on 77.
    copy.SetParamMem(88);
    EXPECT_EQ(original.GetParamMem(), 77u) << "the other copy keeps its block";
    EXPECT_EQ(copy.GetParamMem(), 88u);
    // Setting 0 gives up 88 without a release, by the same rule as any replacement, so only 77
    // shows up in gFreed at the end.
    copy.SetParamMem(0);
    EXPECT_EQ(original.GetParamMem(), 77u);
    EXPECT_TRUE(gFreed.empty());
  }
  EXPECT_EQ(gFreed, std::vector<base::HGLOBAL>{77});
}

TEST_F(ParamBlock, ThrownAndCaughtByValueStillFreedOnce) {
  try {
    base::ProcessErrorException e(300, "thrown");
    e.SetParamMem(99);
    // The local e is destroyed during unwinding, while the thrown object still refers to block 99.
    // The release has to wait until the handler is left, which is why gFreed is checked after it.
    throw e;
  } catch (const base::ProcessErrorException& caught) {
    const base::ProcessErrorException copy = caught;
    EXPECT_EQ(copy.GetParamMem(), 99u);
  }
  EXPECT_EQ(gFreed, std::vector<base::HGLOBAL>{99});
}

TEST(ParamBlockInGlobalMemory, TheLastCopyFreesTheRealBlock) {
  // No fixture here, so the releaser normally in place does the work and the effect is read from
  // the memory layer itself.
  const base::HGLOBAL block = rtl::os::GlobalAlloc(rtl::os::kGmemMoveable, 64);
  ASSERT_NE(block, 0u);
  {
    base::ProcessErrorException e(300, "real block");
    e.SetParamMem(block);
    const base::ProcessErrorException copy = e;
    EXPECT_GE(rtl::os::GlobalSize(block), 64u);
  }
  EXPECT_EQ(rtl::os::GlobalSize(block), 0u) << "freed in the global memory layer";
}

// A descendant that finishes its own second phase.
class ServerError : public base::LastErrorException {
public:
  // A virtual call made in a base constructor would not reach this override, so the base is built
  // with TDeferred and the override is run from here, where it is the current class.
  ServerError() : LastErrorException(TDeferred{}) { ServerError::AutoCreate(); }
  void AutoCreate() override {
    // The base step has to come first: it fills in the message that the prefix is then put in
    // front of.
    LastErrorException::AutoCreate();
    SetMessage("server: " + Message());
  }
};

TEST_F(WithFakeFaultLog, LastErrorExceptionTakesTheLastErrorUnchanged) {
  const std::string text = "\x01" "kept as recorded";
  Fake.Block.ErrorStack[0] = 232;
  Fake.Block.ErrorStackSize = 1;
  // The field is a length byte followed by the text. The text has 17 bytes, character 1 included,
  // so 17 goes to index 0 and the bytes start at index 1.
  Fake.Block.FLastErrorMessage[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), Fake.Block.FLastErrorMessage + 1);

  const base::LastErrorException e;
  // Unlike ProcessErrorException, this class keeps the leading character 1 and adds no code
  // prefix.
  EXPECT_EQ(e.Message(), text);
  EXPECT_EQ(e.NetError(), 232);
  EXPECT_EQ(e.GetErrorCode(), 232);
  EXPECT_EQ(e.GetParamMem(), 0u);
  EXPECT_EQ(ShortName(e), "LastErrorException");

  const ServerError s;
  EXPECT_EQ(s.Message(), "server: " + text);
  EXPECT_EQ(s.ErrorCode, 232);
}

}  // namespace
