#include "base/mmstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rtl/os/Os.h"

namespace base {
namespace {

namespace os = rtl::os;

// A scripted memory api: the next allocations fail with given codes, the
// clock moves only when the stream sleeps.
struct FakeMemory {
  static inline std::vector<uint32_t> FailCodes;  // one per failing attempt, in order
  static inline uint32_t LastError = 0;
  static inline uint32_t Clock = 0;
  static inline int Sleeps = 0;
  static inline int Attempts = 0;
  static inline bool HeapFails = false;

  static bool Fail() {
    ++Attempts;
    if (FailCodes.empty()) return false;
    LastError = FailCodes.front();
    FailCodes.erase(FailCodes.begin());
    return true;
  }
  static os::HGLOBAL Alloc(uint32_t flags, size_t bytes) { return Fail() ? 0 : os::GlobalAlloc(flags, bytes); }
  static os::HGLOBAL ReAlloc(os::HGLOBAL h, size_t bytes, uint32_t flags) {
    return Fail() ? 0 : os::GlobalReAlloc(h, bytes, flags);
  }
  static uint32_t GetLastError() { return LastError; }
  static uint32_t Tick() { return Clock; }
  static void Sleep(uint32_t ms) {
    ++Sleeps;
    Clock += ms;
  }
  static void* Heap(void* p, size_t bytes) {
    if (HeapFails && bytes) return nullptr;
    return DefaultStreamMemoryApi().HeapRealloc(p, bytes);
  }
};

const TStreamMemoryApi kFake = {&FakeMemory::Alloc, &FakeMemory::ReAlloc, &FakeMemory::GetLastError,
                                &FakeMemory::Tick,  &FakeMemory::Sleep,   &FakeMemory::Heap};

class MemStreamTest : public ::testing::Test {
protected:
  void SetUp() override {
    FakeMemory::FailCodes.clear();
    FakeMemory::LastError = 0;
    FakeMemory::Clock = 0;
    FakeMemory::Sleeps = 0;
    FakeMemory::Attempts = 0;
    FakeMemory::HeapFails = false;
    SetStreamMemoryApi(&kFake);
  }
  void TearDown() override { SetStreamMemoryApi(nullptr); }
};

void WriteZeros(rtl::TStream& s, int32_t count) {
  std::vector<char> bytes(static_cast<size_t>(count));
  s.WriteBuffer(bytes.data(), count);
}

// Capacities after each step of a fresh stream: writing asks for the end of
// the write, SetSize for the size.
struct CapacityStep {
  char Op;  // 'w' writes that many bytes at the end, 's' sets the size
  int32_t Value;
  int32_t Capacity;
};

template <class Stream>
void RunCapacitySteps(std::initializer_list<CapacityStep> steps) {
  rtl::Owned<Stream> s(new Stream);
  for (const CapacityStep& step : steps) {
    SCOPED_TRACE(testing::Message() << step.Op << " " << step.Value);
    if (step.Op == 'w') {
      s->Seek(0, rtl::soFromEnd);
      WriteZeros(*s, step.Value);
    } else {
      s->SetSize(int64_t{step.Value});
    }
    EXPECT_EQ(s->Capacity(), step.Capacity);
  }
}

TEST_F(MemStreamTest, GlobalBlockCapacityTable) {
  // A first allocation takes U(R); growth the larger of U(R) and D(1.5 R);
  // a block larger than D(1.5 R) shrinks to U(R).
  RunCapacitySteps<TMemStream>({{'w', 100, 16384}, {'w', 19900, 32768}});
  RunCapacitySteps<TMemStream>({{'s', 98304, 98304}, {'s', 100000, 147456}, {'s', 1000, 16384}});
  RunCapacitySteps<TMemStream>({{'s', 49152, 49152}, {'s', 33000, 49152}, {'s', 30000, 32768}, {'s', 0, 0}});
  rtl::Owned<TMemStream> s(new TMemStream);
  s->SetSize(int64_t{20000});
  EXPECT_EQ(os::GlobalSize(s->MemHandle()), 32768u);
  s->SetSize(int64_t{0});
  EXPECT_EQ(s->MemHandle(), 0u);
  EXPECT_EQ(s->Memory(), nullptr);
}

TEST_F(MemStreamTest, HeapCapacityTable) {
  // Capacity + 4 is a multiple of 16 KiB; it never shrinks, except to 0.
  RunCapacitySteps<tHeapMemStream>({{'w', 100, 16380}, {'w', 19900, 32764}, {'s', 1000, 32764}});
  RunCapacitySteps<tHeapMemStream>({{'s', 16380, 16380}, {'s', 16381, 32764}, {'s', 100000, 114684}, {'s', 0, 0}});
  // Growth by at least half: from 114684, one byte more takes D(C + C/2 + 4) - 4.
  RunCapacitySteps<tHeapMemStream>({{'s', 114684, 114684}, {'s', 114685, 163836}});
}

TEST_F(MemStreamTest, RetriesOnlyFailuresForWantOfMemory) {
  struct Case {
    std::vector<uint32_t> Fails;
    uint32_t ClockStart;
    int Sleeps;
    bool Succeeds;
  } cases[] = {
      {{8, 8}, 0, 2, true},                   // two failures with code 8, then success
      {{5}, 0, 0, false},                      // another code: no retry
      {{8, 5}, 0, 1, false},                   // another code on the retry ends it
      {std::vector<uint32_t>(40, 8), 0xFFFFF000u, 10, false},  // 5 s across the clock's wrap
  };
  for (const Case& c : cases) {
    SetUp();
    FakeMemory::FailCodes = c.Fails;
    FakeMemory::Clock = c.ClockStart;
    const os::HGLOBAL h = SafeGlobalAlloc(os::kGmemMoveable, 64);
    EXPECT_EQ(FakeMemory::Sleeps, c.Sleeps);
    EXPECT_EQ(h != 0, c.Succeeds);
    if (h) os::GlobalFree(h);
  }
}

TEST_F(MemStreamTest, FailedAllocationsRaiseWithTheMemoryFigures) {
  rtl::Owned<TMemStream> s(new TMemStream);
  FakeMemory::FailCodes = {5};
  try {
    WriteZeros(*s, 10);
    FAIL() << "no exception";
  } catch (const rtl::EStreamError& e) {
    EXPECT_STREQ(e.ClassName(), "EReallocException");
    EXPECT_EQ(e.Message().rfind("Stream Memory alloc (16384) Error=5, AvailVirtual=", 0), 0u) << e.Message();
    EXPECT_NE(e.Message().find(", VirtualOccupied="), std::string::npos);
  }
  EXPECT_EQ(s->MemHandle(), 0u);

  // A failed reallocation leaves the old block owned, locked once and unchanged.
  WriteZeros(*s, 0);
  s->WriteBuffer("abc", 3);
  const os::HGLOBAL h = s->MemHandle();
  FakeMemory::FailCodes = {14};
  try {
    s->SetSize(int64_t{40000});
    FAIL() << "no exception";
  } catch (const EReallocException& e) {
    EXPECT_EQ(e.Message().rfind("Stream Memory realloc (from 16384 to 49152) Error=14, AvailVirtual=", 0), 0u)
        << e.Message();
  }
  EXPECT_EQ(s->MemHandle(), h);
  EXPECT_EQ(s->Capacity(), 16384);
  EXPECT_EQ(s->Size(), 3);
  EXPECT_EQ(os::GlobalSize(h), 16384u);
  EXPECT_EQ(std::memcmp(s->Memory(), "abc", 3), 0);
  EXPECT_EQ(os::GlobalLock(h), s->Memory());
  EXPECT_TRUE(os::GlobalUnlock(h));  // our lock gone, the stream's one remains
  // And the stream goes on working.
  s->SetSize(int64_t{40000});
  EXPECT_EQ(s->Capacity(), 49152);
}

TEST_F(MemStreamTest, SizesBeyondThe32BitRangeOverflowBeforeAllocating) {
  rtl::Owned<TMemStream> s(new TMemStream);
  WriteZeros(*s, 10);
  const int attempts = FakeMemory::Attempts;
  // One and a half times the size passes 2^31 - 1.
  EXPECT_THROW(s->SetSize(int64_t{1500000000}), rtl::EIntOverflow);
  EXPECT_EQ(FakeMemory::Attempts, attempts);
  EXPECT_EQ(s->Size(), 10);
  EXPECT_EQ(s->Capacity(), 16384);
  // So does rounding up to the next 16 KiB, for both streams.
  rtl::Owned<TMemStream> fresh(new TMemStream);
  EXPECT_THROW(fresh->SetSize(int64_t{2147483647}), rtl::EIntOverflow);
  EXPECT_EQ(fresh->MemHandle(), 0u);
  rtl::Owned<tHeapMemStream> heap(new tHeapMemStream);
  EXPECT_THROW(heap->SetSize(int64_t{2147483647}), rtl::EIntOverflow);
  EXPECT_EQ(heap->Capacity(), 0);
  EXPECT_EQ(FakeMemory::Attempts, attempts);
}

// Both streams refuse a negative capacity alike and stay as they were; a
// capacity below the size (0 included) cuts the data, so no read ever runs
// past the memory.
template <class S>
void ExpectCapacityNeverBelowSize() {
  SCOPED_TRACE(S().ClassName());
  rtl::Owned<S> s(new S);
  s->WriteBuffer("abc", 3);
  const int32_t capacity = s->Capacity();
  try {
    s->SetCapacity(-1);
    ADD_FAILURE() << "no assertion";
  } catch (const rtl::EAssertionFailed& e) {
    EXPECT_EQ(e.Message().rfind("Assertion failure (mmstream.cpp, line ", 0), 0u) << e.Message();
  }
  EXPECT_EQ(s->Capacity(), capacity);
  EXPECT_EQ(s->Size(), 3);
  EXPECT_EQ(std::memcmp(s->Memory(), "abc", 3), 0);

  s->SetCapacity(0);
  EXPECT_EQ(s->Capacity(), 0);
  EXPECT_EQ(s->Size(), 0);
  s->SetPosition(0);
  char buffer[3] = {};
  EXPECT_EQ(s->Read(buffer, 3), 0);
  s->WriteBuffer("de", 2);  // and it goes on working
  EXPECT_EQ(s->Size(), 2);
  EXPECT_EQ(std::memcmp(s->Memory(), "de", 2), 0);
}

TEST_F(MemStreamTest, CapacityIsNeverNegativeNorBelowTheSize) {
  ExpectCapacityNeverBelowSize<TMemStream>();
  ExpectCapacityNeverBelowSize<tHeapMemStream>();
}

TEST_F(MemStreamTest, HeapFailureKeepsTheOldMemory) {
  rtl::Owned<tHeapMemStream> s(new tHeapMemStream);
  s->WriteBuffer("xyz", 3);
  FakeMemory::HeapFails = true;
  try {
    WriteZeros(*s, 20000);
    FAIL() << "no exception";
  } catch (const EReallocException& e) {
    EXPECT_EQ(e.Message().rfind("tHeapMemStream memory realloc (from 16380 to 32764) Error=\"Out of memory\", "
                                "AvailVirtual=", 0),
              0u)
        << e.Message();
    EXPECT_NE(e.Message().find(", Heap Allocated="), std::string::npos);
    EXPECT_NE(e.Message().find(", Heap AddrSpace="), std::string::npos);
  }
  EXPECT_EQ(s->Capacity(), 16380);
  EXPECT_EQ(std::memcmp(s->Memory(), "xyz", 3), 0);
}

TEST_F(MemStreamTest, SoftDestroyHandsOutTheBlock) {
  EXPECT_EQ(TMemStream::SoftDestroy(nullptr), 0u);
  auto* s = new TMemStream;
  EXPECT_EQ(s->HeapAllocFlags, os::kGmemMoveable);
  s->WriteBuffer("Z", 1);
  const os::HGLOBAL h = TMemStream::SoftDestroy(s);
  ASSERT_NE(h, 0u);
  EXPECT_GE(os::GlobalSize(h), 16384u);
  auto* p = static_cast<char*>(os::GlobalLock(h));
  EXPECT_EQ(p[0], 'Z');
  EXPECT_FALSE(os::GlobalUnlock(h));  // SoftDestroy left it unlocked
  // The receiver adopts it again.
  TMemStream* back = TMemStream::CreateFromHandle(h, 1);
  EXPECT_EQ(back->HeapAllocFlags, 0);
  EXPECT_EQ(back->MemHandle(), h);
  EXPECT_EQ(back->Size(), 1);
  EXPECT_EQ(back->Capacity(), 16384);
  EXPECT_EQ(TMemStream::SoftDestroy(back), h);
  os::GlobalFree(h);
}

TEST_F(MemStreamTest, CreateFromHandleSizes) {
  const os::HGLOBAL h = os::GlobalAlloc(os::kGmemMoveable, 5000);
  std::memcpy(os::GlobalLock(h), "hello", 5);
  os::GlobalUnlock(h);
  TMemStream* full = TMemStream::CreateFromHandle(h, -1);
  EXPECT_EQ(full->Size(), 5000);
  char buf[5];
  full->ReadBuffer(buf, 5);
  EXPECT_EQ(std::memcmp(buf, "hello", 5), 0);
  // Adopting its own block again changes nothing (and frees nothing).
  full->SetHandle(full->MemHandle());
  EXPECT_EQ(full->MemHandle(), h);
  EXPECT_EQ(os::GlobalSize(h), 5000u);
  EXPECT_EQ(TMemStream::SoftDestroy(full), h);

  TMemStream* empty = TMemStream::CreateFromHandle(h, 0);  // frees the block
  EXPECT_EQ(empty->MemHandle(), 0u);
  EXPECT_EQ(os::GlobalSize(h), 0u);
  EXPECT_EQ(TMemStream::SoftDestroy(empty), 0u);
}

TEST_F(MemStreamTest, GapAfterASeekPastTheEndReadsAsZeros) {
  rtl::Owned<TMemStream> s(new TMemStream);
  s->WriteBuffer("ab", 2);
  s->SetSize(int64_t{0});
  s->WriteBuffer("ab", 2);
  s->Seek(10, rtl::soFromBeginning);
  s->WriteBuffer("c", 1);
  EXPECT_EQ(s->Size(), 11);
  const auto* p = static_cast<const char*>(s->Memory());
  for (int i = 2; i < 10; ++i) EXPECT_EQ(p[i], 0) << i;
}

TEST_F(MemStreamTest, TransportInterfaceCountsNothing) {
  rtl::Owned<TMemStream> s(new TMemStream);
  ITransportStream* t = s->AsTransport();
  EXPECT_EQ(t->_AddRef(), -1);
  EXPECT_EQ(t->_Release(), -1);
  EXPECT_EQ(t->_Release(), -1);  // the last release frees nothing
  EXPECT_EQ(t->Write("12345", 5), 5);
  EXPECT_EQ(t->Seek(1, 0), 1);
  char buf[3] = {};
  EXPECT_EQ(t->Read(buf, 3), 3);
  EXPECT_EQ(std::memcmp(buf, "234", 3), 0);
  t->SetSize(2);
  EXPECT_EQ(t->Seek(0, 2), 2);
  void* obj = nullptr;
  EXPECT_EQ(t->QueryInterface(IID_ITransportStream, &obj), S_OK);
  EXPECT_EQ(obj, t);
  EXPECT_EQ(t->QueryInterface(IID_IUnknown, &obj), S_OK);
  constexpr TGUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  EXPECT_EQ(t->QueryInterface(other, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);

  // A platform stream over the interface reads and writes the same bytes.
  {
    TTransportStream wrapper(t);
    EXPECT_EQ(wrapper.Size(), 2);
    wrapper.SetPosition(2);
    wrapper.WriteBuffer("xy", 2);
    EXPECT_EQ(wrapper.Size(), 4);
    EXPECT_THROW(wrapper.Seek(int64_t{1} << 40, rtl::soFromBeginning), rtl::ERangeError);
  }
  EXPECT_EQ(std::memcmp(s->Memory(), "12xy", 4), 0);
}

// A host that counts its references and records the sizes it is given.
class TCountingHost final : public ITransportStream {
public:
  int Refs = 1;
  std::vector<int32_t> Sizes;
  int32_t BASE_STDCALL QueryInterface(const TGUID&, void**) override { return E_NOINTERFACE; }
  int32_t BASE_STDCALL _AddRef() override { return ++Refs; }
  int32_t BASE_STDCALL _Release() override { return --Refs; }
  int32_t BASE_STDCALL Read(void*, int32_t) override { return 0; }
  int32_t BASE_STDCALL Write(const void*, int32_t count) override { return count; }
  int32_t BASE_STDCALL Seek(int32_t, uint16_t) override { return 0; }
  void BASE_STDCALL SetSize(int32_t size) override { Sizes.push_back(size); }
};

TEST(TransportStream, HoldsItsHostForItsWholeLife) {
  TCountingHost host;
  {
    rtl::Owned<TTransportStream> s(new TTransportStream(&host));
    EXPECT_EQ(host.Refs, 2);
    s->SetSize(int64_t{7});
    EXPECT_THROW(s->SetSize(int64_t{1} << 31), rtl::ERangeError);
  }
  EXPECT_EQ(host.Refs, 1);
  EXPECT_EQ(host.Sizes, std::vector<int32_t>{7});
}

TEST(StringStream, WritesOverwriteInPlace) {
  struct Case {
    int64_t Position;
    const char* Written;
    const char* Expected;
    int64_t PositionAfter;
  } cases[] = {
      {1, "XY", "aXYdef", 3},
      {5, "XY", "abcdeXY", 7},
      {6, "XY", "abcdefXY", 8},
      {2, "", "abcdef", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Written);
    tStringStream s("abcdef");
    s.SetPosition(c.Position);
    const auto n = static_cast<int32_t>(std::strlen(c.Written));
    EXPECT_EQ(s.Write(c.Written, n), n);
    EXPECT_EQ(s.DataString(), c.Expected);
    EXPECT_EQ(s.Position(), c.PositionAfter);
  }
}

TEST(AutoCreatePersistent, VirtualConstructorMakesTheClass) {
  const rtl::ClassInfo& cls = tAutoCreatePersistent::StaticClass();
  rtl::Owned<rtl::TObject> made(cls.Create());
  EXPECT_STREQ(made->ClassName(), "tAutoCreatePersistent");
  EXPECT_TRUE(made->InheritsFrom(rtl::TPersistent::StaticClass()));
}

}  // namespace
}  // namespace base
