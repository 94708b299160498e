// The object table and the host's calls when host threads meet: one object
// per interface number however many threads ask at once, and an object that
// outlives every call into it even when the host lets go of it meanwhile.
#include "interfaces/intfcom.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "rtl/Exceptions.h"
#include "tools/hostsim/hostsim.h"

namespace vantor {
namespace {

// Counts its starts; its construction waits until every asking thread is on
// its way, so that a search and a creation that are not one step let
// another thread make a second object meanwhile.
class tCountedStart final : public tInterfaceCommon {
public:
  explicit tCountedStart(int32_t n) : tInterfaceCommon(n) {
    std::unique_lock lock(Gate);
    Arrived.wait_for(lock, std::chrono::seconds(5), [] { return Asking.load() == Threads; });
    ++Made;
  }
  bool ImplementsServerInterface() const override { return true; }
  int32_t Initialize() override {
    ++Starts;
    return ierOk;
  }

  static constexpr int Threads = 8;
  static inline std::atomic<int> Asking{0}, Made{0}, Starts{0};
  static inline std::mutex Gate;
  static inline std::condition_variable Arrived;
};
class tCountedStartClass final : public tInterfaceClass {
public:
  tInterfaceCommon* Create(int32_t n) const override { return new tCountedStart(n); }
};
const tCountedStartClass gCountedStartClass;

TEST(HostThreads, OneNumberGivesOneObjectStartedOnceHoweverManyAsk) {
  InitModule_intfcom();
  hostsim::TCallBack host;
  host.SetSysIntParam(SysParCheckDBVersion, 89);
  SetInterfaceClass(gCountedStartClass);
  tCountedStart::Asking = 0;
  tCountedStart::Made = 0;
  tCountedStart::Starts = 0;

  std::vector<iVantorServerInterface*> got(tCountedStart::Threads, nullptr);
  std::vector<int32_t> results(tCountedStart::Threads, -1);
  std::vector<std::thread> threads;
  for (int k = 0; k < tCountedStart::Threads; ++k) {
    threads.emplace_back([&, k] {
      {
        std::lock_guard lock(tCountedStart::Gate);
        ++tCountedStart::Asking;
      }
      tCountedStart::Arrived.notify_all();
      int32_t version = CurrentInterfaceProtocolVersion;
      results[k] = GetServerInterface(&version, host.Interface(), 3, &got[k]);
    });
  }
  for (auto& t : threads) t.join();

  EXPECT_EQ(tCountedStart::Made.load(), 1);
  EXPECT_EQ(tCountedStart::Starts.load(), 1);
  EXPECT_EQ(LiveInterfaceCount(), 1);
  for (int k = 0; k < tCountedStart::Threads; ++k) {
    EXPECT_EQ(results[k], ierOk) << k;
    EXPECT_EQ(got[k], got[0]) << k;
  }
  for (iVantorServerInterface* intf : got) {
    if (intf) intf->vtbl->Unknown.Release(intf);
  }
  EXPECT_EQ(LiveInterfaceCount(), 0);
  SetInterfaceClass(tInterfaceCommonClass());
  DoneModule_intfcom();
}

// Its timer call lets the host's last reference go on another thread, as a
// host may while a call is still running, and then goes on using itself.
class tLetGoInCall final : public tInterfaceCommon {
public:
  using tInterfaceCommon::tInterfaceCommon;
  ~tLetGoInCall() override { Destroyed = true; }
  bool ImplementsServerInterface() const override { return true; }
  void TimerProc() override {
    std::thread host([this] { CommonInterface()->vtbl->Unknown.Release(CommonInterface()); });
    host.join();
    AliveAfterRelease = !Destroyed && LiveInterfaceCount() == 1;
    Work += 1;  // the object's own state, still there
    throw rtl::Exception("failed after the host let go");
  }
  uint32_t TimerPeriod() override {
    CommonInterface()->vtbl->Unknown.Release(CommonInterface());
    AliveAfterRelease = !Destroyed;
    return static_cast<uint32_t>(Work + 50);
  }
  int Work = 0;
  static inline bool Destroyed = false;
  static inline bool AliveAfterRelease = false;
};

TEST(HostThreads, AnObjectOutlivesEveryCallIntoIt) {
  InitModule_intfcom();
#if defined(_WIN32)
  // There a failure leaves as a structured exception, which the Windows test
  // host catches; here only the call that returns.
  const bool cases[] = {false};
#else
  const bool cases[] = {false, true};
#endif
  for (bool failing : cases) {
    SCOPED_TRACE(failing ? "a failing call" : "a call that returns");
    tLetGoInCall::Destroyed = false;
    tLetGoInCall::AliveAfterRelease = false;
    auto* obj = new tLetGoInCall(4);
    obj->AddRef();  // the host's only reference
    iVantorCommonInterface* face = obj->CommonInterface();
    if (failing) {
      EXPECT_THROW(face->vtbl->Common.TimerProc(face), rtl::Exception);
    } else {
      EXPECT_EQ(face->vtbl->Common.TimerPeriod(face), 50u);
    }
    EXPECT_TRUE(tLetGoInCall::AliveAfterRelease) << "freed while its call ran";
    EXPECT_TRUE(tLetGoInCall::Destroyed) << "the call's own reference was not given back";
    EXPECT_EQ(LiveInterfaceCount(), 0);
  }
  DoneModule_intfcom();
}

}  // namespace
}  // namespace vantor
