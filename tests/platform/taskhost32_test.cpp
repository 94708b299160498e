// taskhost32 as a module of its own: tasks, their records, signals and waits.
#include "platform/taskhost32/taskhost32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "rtl/Sync.h"
#include "rtl/os/Os.h"

namespace {

// What a task body saw, filled in its own thread. Static: a task may still be
// leaving SetEvent when the test goes on.
struct Seen {
  int32_t Handle = -2;
  bool HasRecord = false;
  void* Parameter = nullptr;
  bool ThreadIdMatches = false;
  bool Trusted = false;
  std::string Comment;
  TSignal Signal{};
  uint8_t GotSignal = 0;
  uint8_t TimedOut = 0xEE;
  rtl::TEvent Done;
  rtl::TEvent WaitingForSignal;
};

Seen& Seen0() {
  static Seen seen;
  return seen;
}

// A test's own start: what an earlier test's task saw is cleared and both
// events are reset, so a wait never returns on an earlier test's signal. The
// earlier task has set its events by then (its test waited for them).
Seen& FreshSeen() {
  Seen& s = Seen0();
  s.Handle = -2;
  s.HasRecord = false;
  s.Parameter = nullptr;
  s.ThreadIdMatches = false;
  s.Trusted = false;
  s.Comment.clear();
  s.Signal = TSignal{};
  s.GotSignal = 0;
  s.TimedOut = 0xEE;
  s.Done.ResetEvent();
  s.WaitingForSignal.ResetEvent();
  return s;
}

std::vector<uint8_t> ShortString(const std::string& s) {
  std::vector<uint8_t> b(s.size() + 1);
  b[0] = static_cast<uint8_t>(s.size());
  std::copy(s.begin(), s.end(), b.begin() + 1);
  return b;
}

void DescribeSelf() {
  Seen& s = Seen0();
  s.Handle = GetTaskHandle();
  if (TTaskInfo* info = GetTaskInfo(s.Handle)) {
    s.HasRecord = true;
    s.Parameter = info->parameter;
    s.ThreadIdMatches = info->ThreadID == rtl::os::CurrentThreadId();
    s.Comment.assign(reinterpret_cast<const char*>(info->Comment + 1), info->Comment[0]);
  }
  s.Trusted = IsInTrustedThread() != 0;
  s.Done.SetEvent();
}

void WaitForSignals() {
  Seen& s = Seen0();
  s.TimedOut = WaitSignal(TH_sgIllegalSignal, &s.Signal, 5);
  s.WaitingForSignal.SetEvent();
  s.GotSignal = WaitSignal(8, &s.Signal, TH_INFINITE);
  s.Done.SetEvent();
}

TEST(TaskHost, AnOrdinaryThreadIsNoTask) {
  EXPECT_EQ(GetTaskHandle(), -1);
  EXPECT_EQ(GetTaskInfo(GetTaskHandle()), nullptr);
  EXPECT_EQ(IsInTrustedThread(), 0);
  TSignal s{};
  EXPECT_EQ(WaitSignal(1, &s, 1), 0);
  EXPECT_EQ(TasksVersion(), 122);
  EXPECT_EQ(IsInitializeFinalize(), 0);
  EXPECT_LT(NewTask(nullptr, 32764, 1, nullptr, nullptr, 0), 0);
}

TEST(TaskHost, ATaskRunsOnItsOwnThreadWithItsRecord) {
  Seen& s = FreshSeen();
  const std::string comment(70, 'c');
  const std::vector<uint8_t> name = ShortString(comment);
  int parameter = 0;
  const int32_t handle = NewTask(&DescribeSelf, 32764, 1, name.data(), &parameter, 0);
  ASSERT_GE(handle, 0);
  s.Done.WaitFor();
  EXPECT_EQ(s.Handle, handle);
  EXPECT_TRUE(s.HasRecord);
  EXPECT_EQ(s.Parameter, &parameter);
  EXPECT_TRUE(s.ThreadIdMatches);
  EXPECT_TRUE(s.Trusted);
  EXPECT_EQ(s.Comment, std::string(59, 'c'));
}

TEST(TaskHost, SignalsReachTheWaitingTaskByType) {
  Seen& s = FreshSeen();
  const int32_t handle = NewTask(&WaitForSignals, 32764, 1, nullptr, nullptr, 0);
  ASSERT_GE(handle, 0);
  s.WaitingForSignal.WaitFor();
  EXPECT_EQ(s.TimedOut, 0) << "the timed wait ends without a signal";

  const TTaskHostHandle exists = GetSignalExistsHandle();
  EXPECT_EQ(WaitForHandle(exists, 0), 0);
  EXPECT_EQ(SendSignal(handle, TH_sgIllegalSignal, 0, 0), 0);
  EXPECT_EQ(SendSignal(987654, 8, 0, 0), 0);
  ASSERT_EQ(SendSignal(handle, 9, 0, 0), 1);  // not the type waited for
  EXPECT_EQ(WaitForHandle(exists, 10000), 1);
  EXPECT_EQ(WaitForHandle(exists + 1, 0), 0);
  ASSERT_EQ(SendSignal(handle, 8, 11, 22), 1);
  s.Done.WaitFor();
  EXPECT_EQ(s.GotSignal, 1);
  EXPECT_EQ(s.Signal.Value, 8);
  EXPECT_EQ(s.Signal.wParam, 11);
  EXPECT_EQ(s.Signal.lParam, 22);
  EXPECT_EQ(s.Signal.Task, -1);
}

TEST(TaskHost, SleepPeriodAndNoSwitchModeAreSettings) {
  EXPECT_EQ(GetSystemSleepTime(), 0u);
  SetSystemSleepTime(20);
  EXPECT_EQ(GetSystemSleepTime(), 20u);
  SetSystemSleepTime(0);
  EXPECT_EQ(GetNoSwitchMode(), 0);
  SetNoSwitchMode(1);
  EXPECT_EQ(GetNoSwitchMode(), 1);
  SetNoSwitchMode(0);
}

}  // namespace
