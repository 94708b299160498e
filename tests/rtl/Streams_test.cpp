/*
 * Checks memory, string and file streams for their positions, sizes and failures. Memory streams
 * get their blocks through a virtual Realloc, which two classes here override: one logs requests
 * and can refuse them, the other supplies blocks of its own. Read and Write return how much they
 * moved, whereas ReadBuffer and WriteBuffer throw when they fall short. Positions past the end are
 * kept by a memory stream but pulled back by a string stream.
 */
#include "rtl/Streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "rtl/Exceptions.h"

namespace rtl {
namespace {

namespace fs = std::filesystem;

// Copies Size bytes, not Capacity, straight from the block, so the stream's position is left
// alone.
std::string ContentsOf(TCustomMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// Records every capacity request and keeps the plain stream's own rule, or
// refuses requests above a limit.
class RecordingStream : public TMemoryStream {
public:
  // The log is held by reference and must outlive the stream, because a last request arrives while
  // the stream is being freed.
  explicit RecordingStream(std::vector<int32_t>& log, int32_t refuseAbove = INT32_MAX)
      : FLog(log), FRefuseAbove(refuseAbove) {}

protected:
  void* Realloc(int32_t& newCapacity) override {
    // Logged before the refusal and before the base rule rounds the value up, so the log shows
    // what was asked, not what was granted.
    FLog.push_back(newCapacity);
    if (newCapacity > FRefuseAbove) throw EStreamError("refused");
    return TMemoryStream::Realloc(newCapacity);
  }

private:
  std::vector<int32_t>& FLog;
  int32_t FRefuseAbove;
};

// Memory of its own, as the base library's streams have: the plain stream
// must neither free it nor use its heap rule for it.
class OwnMemoryStream : public TMemoryStream {
public:
  explicit OwnMemoryStream(int& liveBlocks) : FLive(liveBlocks) {}
  // The base destructor can no longer reach this class's Realloc, so the block has to be released
  // here.
  ~OwnMemoryStream() override { Release(); }

protected:
  void* Realloc(int32_t& newCapacity) override {
    if (newCapacity == 0) {
      Release();
      return nullptr;
    }
    // Rounds up to a full hundred and hands the result back through the reference: 250 + 99 = 349,
    // divided by 100 is 3, so 300.
    newCapacity = ((newCapacity + 99) / 100) * 100;
    auto* block = new char[static_cast<size_t>(newCapacity)]();
    // The old block is copied before it is released, and a failed allocation above leaves it in
    // place. The minimum keeps a shrinking copy within the new block.
    if (FBlock) std::memcpy(block, FBlock, static_cast<size_t>(std::min<int64_t>(Size(), newCapacity)));
    Release();
    FBlock = block;
    ++FLive;
    return FBlock;
  }

private:
  // Clearing the pointer makes a second call harmless: the destructor after a Realloc to 0 neither
  // frees nor counts again.
  void Release() {
    if (FBlock) --FLive;
    delete[] FBlock;
    FBlock = nullptr;
  }
  int& FLive;
  char* FBlock = nullptr;
};

// ---- Memory streams ------------------------------------------------------------

TEST(MemoryStream, CapacityChangesAskRealloc) {
  std::vector<int32_t> asked;
  auto* s = new RecordingStream(asked);
  std::string data(100, 'a');
  s->WriteBuffer(data.data(), 100);
  // The request for 100 was rounded up to 8192.
  EXPECT_EQ(s->Capacity(), 8192);
  s->WriteBuffer(data.data(), 100);  // fits: no request
  s->SetPosition(8990);
  s->WriteBuffer(data.data(), 10);  // ends at 9000: asks exactly that
  // 9000 no longer fits 8192 and is rounded up to twice that.
  EXPECT_EQ(s->Capacity(), 16384);
  s->SetSize(20000);
  s->SetSize(10);
  EXPECT_EQ(s->Position(), 10);  // the position follows a shrinking size
  s->Clear();
  EXPECT_EQ(s->Capacity(), 0);
  EXPECT_EQ(s->Memory(), nullptr);
  s->WriteBuffer("x", 1);
  Free(s);  // BeforeDestruction asks for 0 through the dynamic type
  // In order: the first write, the write ending at 9000, the two SetSize calls, Clear, the write
  // after it, and Free. The second write left no entry.
  EXPECT_EQ(asked, (std::vector<int32_t>{100, 9000, 20000, 10, 0, 1, 0}));
}

TEST(MemoryStream, ReadWriteSeekFollowThePlatformRules) {
  Owned<TMemoryStream> s = MakeOwned<TMemoryStream>();
  s->WriteBuffer("hello", 5);
  // Seeking past the end is allowed: 5 + 2 = 7. The size grows only with the write that follows.
  EXPECT_EQ(s->Seek(2, soFromEnd), 7);
  s->WriteBuffer("!", 1);  // the gap reads as zeros
  EXPECT_EQ(ContentsOf(*s), std::string("hello\0\0!", 8));

  s->SetPosition(1);
  char buf[16] = {};
  EXPECT_EQ(s->Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "ell");
  // Three bytes read from 1 lead to 4, and one back is 3. With a size of 8, the next read can get
  // five.
  EXPECT_EQ(s->Seek(-1, soFromCurrent), 3);
  EXPECT_EQ(s->Read(buf, 100), 5);  // only what is there
  EXPECT_EQ(s->Read(buf, 1), 0);
  EXPECT_THROW(s->ReadBuffer(buf, 1), EReadError);

  EXPECT_EQ(s->Seek(-20, soFromBeginning), -20);  // negative positions move nothing
  EXPECT_EQ(s->Read(buf, 1), 0);
  EXPECT_EQ(s->Write("z", 1), 0);
  EXPECT_EQ(s->Seek(0, 7), -20);  // an unknown origin leaves the position
  // 2^31 is one more than a 32-bit position can hold; it has to be refused, not wrapped to a
  // negative number.
  EXPECT_THROW(s->Seek(int64_t{1} << 31, soFromBeginning), ERangeError);
  EXPECT_THROW(s->SetSize(-1), ERangeError);
  // None of the refused calls above has changed the size.
  EXPECT_EQ(s->Size(), 8);
}

TEST(MemoryStream, FailedGrowthLeavesTheStreamAsItWas) {
  std::vector<int32_t> asked;
  Owned<RecordingStream> s(new RecordingStream(asked, 8192));
  s->WriteBuffer("abc", 3);
  std::string big(9000, 'b');
  // The write would end at 9003, above the limit of 8192. Capacity has to be obtained before size,
  // position or content change, or the checks below would fail.
  EXPECT_THROW(s->WriteBuffer(big.data(), 9000), EStreamError);
  EXPECT_THROW(s->SetSize(10000), EStreamError);
  EXPECT_EQ(ContentsOf(*s), "abc");
  EXPECT_EQ(s->Position(), 3);
  EXPECT_EQ(s->Capacity(), 8192);
}

TEST(MemoryStream, MemoryOfADerivedReallocIsLeftToIt) {
  int live = 0;
  auto* freed = new OwnMemoryStream(live);
  freed->WriteBuffer("abcdef", 6);
  freed->SetSize(250);
  EXPECT_EQ(freed->Capacity(), 300);
  EXPECT_EQ(ContentsOf(*freed).substr(0, 6), "abcdef");
  Free(freed);
  // The count returns to 0 only if each block was released exactly once, including the one
  // replaced when growing to 300.
  EXPECT_EQ(live, 0);

  // Deleted without Free: the plain destructor must not touch the block.
  auto* deleted = new OwnMemoryStream(live);
  deleted->WriteBuffer("x", 1);
  delete deleted;
  EXPECT_EQ(live, 0);

  // And a plain stream deleted without Free returns its heap memory (leak
  // checkers see it).
  auto* plain = new TMemoryStream;
  plain->WriteBuffer("x", 1);
  delete plain;
}

TEST(MemoryStream, CopyAndLoadBetweenStreams) {
  Owned<TMemoryStream> a = MakeOwned<TMemoryStream>();
  a->WriteBuffer("0123456789", 10);  // position at the end
  Owned<TMemoryStream> b = MakeOwned<TMemoryStream>();
  EXPECT_EQ(b->CopyFrom(*a, 0), 10);  // 0: all of it, from the start
  EXPECT_EQ(ContentsOf(*b), "0123456789");

  a->SetPosition(7);
  b->Clear();
  EXPECT_EQ(b->CopyFrom(*a, 3), 3);
  EXPECT_EQ(ContentsOf(*b), "789");
  a->SetPosition(8);
  // Two bytes are left behind position 8, and a count that cannot be met is an error, not a
  // shorter copy.
  EXPECT_THROW(b->CopyFrom(*a, 5), EReadError);

  // More than one copy buffer.
  std::string big(200000, '\0');
  // Multiplying by 7 runs through all 256 byte values, zeros included, so a copy that stopped at a
  // zero byte would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TStringStream source(big);
  // Loading replaces the earlier content, so nothing of "789" may remain.
  b->LoadFromStream(source);
  EXPECT_EQ(ContentsOf(*b), big);
  Owned<TMemoryStream> c = MakeOwned<TMemoryStream>();
  b->SaveToStream(*c);
  EXPECT_EQ(ContentsOf(*c), big);
}

TEST(MemoryStream, ViewOverForeignMemoryIsReadOnly) {
  class View : public TCustomMemoryStream {
  public:
    View(void* p, int32_t n) { SetPointer(p, n); }
  };
  // Declared before the stream, so the array outlives the view that points into it.
  char data[] = "view";
  Owned<View> v(new View(data, 4));
  char buf[4];
  v->ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "view");
  v->SetPosition(0);
  EXPECT_THROW(v->WriteBuffer("x", 1), EWriteError);
  EXPECT_STREQ(data, "view");
}

// ---- String stream -----------------------------------------------------------------

TEST(StringStream, WritesOverwriteInPlaceAndExtendAtTheEnd) {
  struct Case {
    int64_t position;
    const char* text;
    const char* expected;
    int64_t positionAfter;
  };
  // At 5, "XY" replaces the "f" and adds one character, ending at 7. Position 99 is pulled back to
  // the length 6, so the text is appended without a gap.
  const Case cases[] = {
      {1, "XY", "aXYdef", 3},
      {5, "XY", "abcdeXY", 7},
      {6, "XY", "abcdefXY", 8},
      {99, "XY", "abcdefXY", 8},  // seeking stays within the string
      {0, "", "abcdef", 0},
  };
  for (const Case& c : cases) {
    TStringStream s("abcdef");
    s.SetPosition(c.position);
    s.WriteString(c.text);
    EXPECT_EQ(s.DataString(), c.expected) << c.position << " " << c.text;
    EXPECT_EQ(s.Position(), c.positionAfter) << c.position << " " << c.text;
  }
}

TEST(StringStream, ReadSeekAndSize) {
  TStringStream s("hello world");
  EXPECT_EQ(s.Seek(-5, soFromEnd), 6);
  EXPECT_EQ(s.ReadString(100), "world");
  EXPECT_EQ(s.ReadString(1), "");
  // Held at 0, where a memory stream would keep a negative position.
  EXPECT_EQ(s.Seek(-100, soFromCurrent), 0);
  EXPECT_EQ(s.ReadString(5), "hello");
  s.SetSize(3);
  EXPECT_EQ(s.DataString(), "hel");
  // The position was 5 and follows the string down to its new end.
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(s.Size(), 3);
}

// ---- File streams ----------------------------------------------------------------

class FileStreams : public ::testing::Test {
protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    FDir = fs::temp_directory_path() / ("rtl_streams_" + std::string(info->name()) + "_" +
                                        std::to_string(os::CurrentThreadId()));
    // Leftovers of an aborted run would break the checks that expect a missing file.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  // Streams local to a test are destroyed before this runs, so their files are closed when the
  // folder goes.
  void TearDown() override { fs::remove_all(FDir); }

  std::string PathOf(const char* name) const { return (FDir / name).string(); }

  fs::path FDir;
};

TEST_F(FileStreams, CreateWriteReopenAndRead) {
  const std::string path = PathOf("data.bin");
  {
    TFileStream f(path, fmCreate | fmShareDenyWrite);
    f.WriteBuffer("0123456789", 10);
    f.SetSize(6);
    // Cutting the file from 10 to 6 also brings the position back, so "AB" lands right behind
    // "012345".
    EXPECT_EQ(f.Position(), 6);
    EXPECT_EQ(f.Size(), 6);
    f.WriteBuffer("AB", 2);
  }
  {
    // Exclusive access needs the first stream closed, hence the separate blocks.
    TFileStream f(path, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(f.Seek(0, soFromEnd), 8);
    f.WriteBuffer("C", 1);
  }
  Owned<TMemoryStream> m = MakeOwned<TMemoryStream>();
  m->LoadFromFile(path);
  EXPECT_EQ(ContentsOf(*m), "012345ABC");

  TFileStream f(path, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(f.FileName(), path);
  char buf[4];
  f.SetPosition(6);
  // The file has 9 bytes, so three are left from position 6.
  EXPECT_EQ(f.Read(buf, 4), 3);
  EXPECT_EQ(f.Write("x", 1), 0);  // opened for reading
  EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);

  m->SaveToFile(PathOf("copy.bin"));
  // The copy is read at once, so SaveToFile must have finished writing and closed the file on
  // return.
  std::ifstream in(PathOf("copy.bin"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "012345ABC");
}

TEST_F(FileStreams, FailuresNameTheFileAndTheReason) {
  const std::string missing = PathOf("missing.txt");
  try {
    TFileStream f(missing, fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". " + os::SysErrorMessage(os::kErrorFileNotFound));
  }
  const std::string noFolder = PathOf("no/such/folder.txt");
  try {
    TFileStream f(noFolder, fmCreate);
    FAIL();
  } catch (const EFCreateError& e) {
    // Only the start is compared; the system's reason behind it is left open.
    EXPECT_EQ(e.Message().rfind("Cannot create file \"" + noFolder + "\". ", 0), 0u) << e.Message();
  }

  // A second writer is refused while a DenyWrite writer has the file; a
  // DenyNone reader still gets in.
  const std::string log = PathOf("log.txt");
  TFileStream writer(log, fmCreate | fmShareDenyWrite);
  writer.WriteBuffer("line", 4);
  EXPECT_THROW(TFileStream(log, fmOpenWrite | fmShareDenyWrite), EFOpenError);
  // Creating would empty the file, so the refusal must come before any truncation; the reader
  // below still finds "line".
  EXPECT_THROW(TFileStream(log, fmCreate), EFCreateError);
  TFileStream reader(log, fmOpenRead | fmShareDenyNone);
  char buf[4];
  // The writer is still open, so its bytes must reach the file without waiting for a close.
  reader.ReadBuffer(buf, 4);
  EXPECT_EQ(std::string(buf, 4), "line");
}

}  // namespace
}  // namespace rtl
