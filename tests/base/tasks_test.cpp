// Trusted tasks and waits: against a scripted fake task host for the decisions
// the real one never shows, and over the real taskhost32 for running work in a
// task and bringing its outcome back.
#include "base/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingFaultLog.h"
#include "base/errors.h"
#include "rtl/os/Os.h"

namespace {

using testing_errors::RecordingFaultLog;

// Plain functions, so that their addresses can go into FakeTaskHost::Procs as library entries. The
// two answers are opposite, so a test can tell whether the entry or the fallback decided.
uint8_t AnswerTrusted() { return 1; }
uint8_t AnswerNotTrusted() { return 0; }
// The versions on either side of the 122 that the tests ask for: 121 must be reported as too low,
// 122 must pass.
int32_t Version121() { return 121; }
int32_t Version122() { return 122; }

// Plays taskhost32 as a test scripts it and writes down every wait.
class FakeTaskHost : public base::ITaskHost {
public:
  bool IsLoaded = true;
  // Entries by name; a name that is absent gives null from FindProc. A changed "IsInTrustedThread"
  // takes effect through a new SetTaskHost call, while "TasksVersion" is looked up at each version
  // check.
  std::map<std::string, void*> Procs;
  // With these two defaults GetTaskInfo gives null, so the calling thread counts as an ordinary
  // one until a test sets a record or an entry.
  int32_t Handle = -1;
  bool HasRecord = false;
  TTaskInfo Record{};
  uint32_t SleepPeriod = 0;
  bool NoSwitch = false;
  bool InitializeFinalize = false;
  // Minus one means that no task was made. A test that reaches NewTask on this host therefore ends
  // in TTasksException.
  int32_t NewTaskResult = -1;

  // One text per wait, in call order, with its arguments, such as "WaitForHandle 4242 20".
  // Comparing the whole list checks the kind of wait, its time and that no second wait took place.
  std::vector<std::string> Waits;
  std::vector<std::string> NewTaskComments;

  bool Loaded() override { return IsLoaded; }
  void* FindProc(const char* name) override {
    auto it = Procs.find(name);
    return it == Procs.end() ? nullptr : it->second;
  }
  // The body is dropped and never run; only the comment is kept. The stack size is checked here
  // for every caller that asks for a task.
  int32_t NewTask(TTaskBody, int32_t stackSize, bool, const std::string& comment, void*, int32_t) override {
    EXPECT_EQ(stackSize, base::DefaultTaskStackSize);
    NewTaskComments.push_back(comment);
    return NewTaskResult;
  }
  int32_t GetTaskHandle() override { return Handle; }
  // The record belongs to the current Handle alone; a question about another task number gets
  // null.
  TTaskInfo* GetTaskInfo(int32_t task) override { return HasRecord && task == Handle ? &Record : nullptr; }
  // Returns at once as not signalled, so a scripted wait costs no time however long its timeout
  // is.
  bool WaitSignal(int32_t type, TSignal* signal, uint32_t timeout) override {
    EXPECT_NE(signal, nullptr);
    Waits.push_back("WaitSignal " + std::to_string(type) + " " + std::to_string(timeout));
    return false;
  }
  uint32_t GetSystemSleepTime() override { return SleepPeriod; }
  // A fixed number that is easy to recognise in Waits; nothing is ever waited on through it.
  TTaskHostHandle GetSignalExistsHandle() override { return 4242; }
  bool GetNoSwitchMode() override { return NoSwitch; }
  bool IsInitializeFinalize() override { return InitializeFinalize; }
  void WaitForHandle(TTaskHostHandle handle, uint32_t timeout) override {
    Waits.push_back("WaitForHandle " + std::to_string(handle) + " " + std::to_string(timeout));
  }
  void Sleep(uint32_t ms) override { Waits.push_back("Sleep " + std::to_string(ms)); }

  // The entry has to be in Procs before SetTaskHost is called, because that call is where it is
  // bound. SetUp has already installed this host without the entry, hence the second installation.
  void BecomeTrustedTask() {
    Procs["IsInTrustedThread"] = reinterpret_cast<void*>(&AnswerTrusted);
    base::SetTaskHost(this);
  }
};

// Puts the recording log and the fake host in place for one test and restores the previous ones in
// reverse order. Both are members of the fixture, so they must be uninstalled before it is
// destroyed.
class WithFakes : public ::testing::Test {
protected:
  void SetUp() override {
    FPreviousLog = base::SetFaultLog(&Log);
    FPreviousHost = base::SetTaskHost(&Host);
  }
  void TearDown() override {
    base::SetTaskHost(FPreviousHost);
    base::SetFaultLog(FPreviousLog);
  }
  // Codes in the order they were reported. Comparing the full list also shows that nothing else
  // was reported.
  std::vector<int32_t> ReportedCodes() const {
    std::vector<int32_t> codes;
    for (const auto& r : Log.Records) codes.push_back(r->Code);
    return codes;
  }

  RecordingFaultLog Log;
  FakeTaskHost Host;

private:
  base::IFaultLog* FPreviousLog = nullptr;
  base::ITaskHost* FPreviousHost = nullptr;
};

// One row of the wait table: the state of the host and the timeout asked for, then the single wait
// expected and whether error 140 goes with it.
struct WaitCase {
  const char* name;
  bool inTask;
  uint32_t period;
  uint32_t timeout;
  bool noSwitch;
  bool initializeFinalize;
  std::string wait;
  bool reports140;
};

class SimpleWaitTable : public WithFakes, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(SimpleWaitTable, PicksTheWaitForTheThreadAndTime) {
  const WaitCase& c = GetParam();
  // Otherwise the host has neither the entry nor a record, and the thread counts as ordinary.
  if (c.inTask) Host.BecomeTrustedTask();
  Host.SleepPeriod = c.period;
  Host.NoSwitch = c.noSwitch;
  Host.InitializeFinalize = c.initializeFinalize;
  base::SimpleWait(c.timeout);
  EXPECT_EQ(Host.Waits, std::vector<std::string>{c.wait});
  EXPECT_EQ(ReportedCodes(), c.reports140 ? std::vector<int32_t>{140} : std::vector<int32_t>{});
  if (c.reports140) {
    EXPECT_EQ(RecordingFaultLog::Format(Log.Last()), "Try to switch tasks in \"NoSwitch\" mode.");
  }
}

// In a task with a nonzero period, a timeout up to 50 waits on the handle for the smaller of
// timeout and period: 50 with period 20 gives 20, 10 gives 10. From 51 on, or with period 0, the
// wait is for a signal and lasts the full timeout. 0xFFFFFFFF tests the comparison: taken as
// signed it would be -1 and land in the short branch. Outside a task neither the period nor the
// no-switch mode matters.
INSTANTIATE_TEST_SUITE_P(
    Table, SimpleWaitTable,
    ::testing::Values(
        WaitCase{"OutsideATaskSleepsTheFullTime", false, 20, 50, true, false, "Sleep 50", false},
        WaitCase{"OutsideATaskEvenALongTime", false, 0, 100000, false, false, "Sleep 100000", false},
        WaitCase{"ShortWaitCutToThePeriod", true, 20, 50, false, false, "WaitForHandle 4242 20", false},
        WaitCase{"ShortWaitBelowThePeriod", true, 20, 10, false, false, "WaitForHandle 4242 10", false},
        WaitCase{"AboveFiftyWaitsForASignal", true, 20, 51, false, false, "WaitSignal 2147483647 51", false},
        WaitCase{"NoPeriodAlwaysWaitsForASignal", true, 0, 10, false, false, "WaitSignal 2147483647 10", false},
        WaitCase{"TimeOutIsUnsigned", true, 20, 0xFFFFFFFFu, false, false, "WaitSignal 2147483647 4294967295",
                 false},
        WaitCase{"NoSwitchModeReportsAndStillWaits", true, 0, 60, true, false, "WaitSignal 2147483647 60", true},
        WaitCase{"NoSwitchWhileStartingOrStoppingIsFine", true, 0, 60, true, true, "WaitSignal 2147483647 60",
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// The waiter of another thread's end: an ordinary thread wakes when the event
// is set (a wait of an hour that did not end would hang the test), without the
// system sleep; a task still waits through the task library, set event or not.
TEST_F(WithFakes, WaitingForAnEventWakesAtTheEventOutsideATask) {
  rtl::TEvent done(true, false);
  std::thread setter([&] { done.SetEvent(); });
  base::SimpleWaitFor(done, 3600u * 1000u);
  // The thread holds the event by reference, so it must end before the event goes out of scope.
  setter.join();
  EXPECT_TRUE(Host.Waits.empty());

  Host.BecomeTrustedTask();
  Host.SleepPeriod = 20;
  base::SimpleWaitFor(done, 50);
  EXPECT_EQ(Host.Waits, std::vector<std::string>{"WaitForHandle 4242 20"});
}

// Procs is empty here, so IsInTrustedThread falls back to the task record. It says yes if the
// record carries this thread's id, or if handle and thread id are both 0. Handle 0 without a
// record is not enough, nor is thread id 0 under another handle such as 3.
TEST_F(WithFakes, WithoutTheOptionalEntryTheTaskRecordDecides) {
  const uint32_t self = rtl::os::CurrentThreadId();
  struct Case {
    const char* name;
    int32_t handle;
    bool hasRecord;
    uint32_t threadId;
    bool trusted;
  } cases[] = {
      {"no record at all", -1, false, 0, false},
      {"handle 0 without a record", 0, false, 0, false},
      {"record of this thread", 3, true, self, true},
      {"record of another thread", 3, true, self + 1, false},
      {"handle 0 and thread 0", 0, true, 0, true},
      {"other handle and thread 0", 3, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The host is changed without a new SetTaskHost call: the fallback reads handle and record
    // afresh at each question.
    Host.Handle = c.handle;
    Host.HasRecord = c.hasRecord;
    Host.Record.ThreadID = c.threadId;
    EXPECT_EQ(base::IsInTrustedThread(), c.trusted);
  }
}

TEST_F(WithFakes, TheOptionalEntryIsBoundOnlyFromALoadedLibrary) {
  Host.Procs["IsInTrustedThread"] = reinterpret_cast<void*>(&AnswerNotTrusted);
  // Record.ThreadID is still 0 from its initialisation, so handle 0 with a record meets the
  // fallback's rule for trusted. The entry says the opposite, which makes the two paths
  // distinguishable.
  Host.Handle = 0;
  Host.HasRecord = true;  // the fallback would say trusted
  base::SetTaskHost(&Host);
  EXPECT_FALSE(base::IsInTrustedThread());
  // The entry stays in Procs, but binding again from a library that is not loaded must ignore it,
  // so the answer turns to the fallback's yes.
  Host.IsLoaded = false;
  base::SetTaskHost(&Host);
  EXPECT_TRUE(base::IsInTrustedThread());
}

// A library that is not loaded is passed over without a report, whereas a loaded one without the
// version entry counts as too old, like 121. The second half checks that RunInTrustedTask makes
// the same check by itself.
TEST_F(WithFakes, TaskLibraryVersionIsCheckedBeforeATaskIsMade) {
  struct Case {
    const char* name;
    bool loaded;
    void* version;
    bool reports154;
  } cases[] = {
      {"library not loaded", false, nullptr, false},
      {"no version entry", true, nullptr, true},
      {"version 121", true, reinterpret_cast<void*>(&Version121), true},
      {"version 122", true, reinterpret_cast<void*>(&Version122), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row must see only its own reports.
    Log.Records.clear();
    Host.IsLoaded = c.loaded;
    Host.Procs.erase("TasksVersion");
    if (c.version) Host.Procs["TasksVersion"] = c.version;
    base::CheckTasksVersion(122);
    EXPECT_EQ(ReportedCodes(), c.reports154 ? std::vector<int32_t>{154} : std::vector<int32_t>{});
  }
  Host.IsLoaded = true;
  Host.Procs.erase("TasksVersion");
  Log.Records.clear();
  EXPECT_THROW(base::RunInTrustedTask([](const base::tDynIntegerArray&) {}, "t", {}), base::TTasksException);
  ASSERT_EQ(ReportedCodes(), std::vector<int32_t>{154});
  // The recorded text still has its %d; that a value came along with it is seen from ParamsSeen.
  EXPECT_EQ(RecordingFaultLog::Format(Log.Last()), "Version of taskhost32.dll too low, %d needed");
  EXPECT_EQ(Log.ParamsSeen, 1);
}

TEST_F(WithFakes, NoTaskMadeRaisesTheTasksException) {
  // A sufficient version keeps the version check quiet, so the exception comes from the failed
  // NewTask.
  Host.Procs["TasksVersion"] = reinterpret_cast<void*>(&Version122);
  bool ran = false;
  const auto proc = [&](const base::tDynIntegerArray&) { ran = true; };
  // Longer than the 255 characters a task comment may have: 300 go in and 255 must reach NewTask,
  // while the short "no wait" arrives unchanged.
  const std::string longName(300, 'n');
  try {
    base::RunInTrustedTask(proc, longName, {});
    FAIL() << "no raise";
  } catch (const base::TTasksException& e) {
    EXPECT_EQ(e.Message(), "RunInTrustedTask: Can not create trusted task.");
  }
  try {
    base::RunInTrustedTaskNoWait(proc, "no wait", {});
    FAIL() << "no raise";
  } catch (const base::TTasksException& e) {
    EXPECT_EQ(e.Message(), "RunInTrustedTaskNoWait: Can not create trusted task.");
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(Host.NewTaskComments, (std::vector<std::string>{std::string(255, 'n'), "no wait"}));
}

TEST_F(WithFakes, InsideATaskTheProcedureRunsInPlace) {
  Host.BecomeTrustedTask();
  const std::thread::id caller = std::this_thread::get_id();
  const std::vector<int32_t> ints{4, 5};
  std::thread::id ranOn;
  base::tDynIntegerArray got;
  base::RunInTrustedTask(
      [&](const base::tDynIntegerArray& ar) {
        ranOn = std::this_thread::get_id();
        got = ar;
      },
      "in place", ints);
  EXPECT_EQ(ranOn, caller);
  EXPECT_EQ(got, ints);
  // The exception leaves the call directly, with its own type, as from an ordinary function call.
  EXPECT_THROW(base::RunInTrustedTask([](const base::tDynIntegerArray&) { throw rtl::EConvertError("direct"); },
                                      "in place", {}),
               rtl::EConvertError);
  // Procs has no "TasksVersion", so a version check would have reported 154. The empty list of
  // codes shows that none was made.
  EXPECT_TRUE(Host.NewTaskComments.empty());
  EXPECT_TRUE(ReportedCodes().empty()) << "no 147, no version check";
}

// ---- Over the real taskhost32 ----------------------------------------------------------

class OverTaskHost32 : public ::testing::Test {
protected:
  // The error module starts before the task module and ends after it. No fake is installed, so
  // these tests run on the real host.
  void SetUp() override {
    base::InitModule_errors();
    base::InitModule_tasks();
  }
  void TearDown() override {
    base::DoneModule_tasks();
    base::DoneModule_errors();
  }
};

TEST_F(OverTaskHost32, AnOrdinaryThreadWaitsForANewTask) {
  EXPECT_FALSE(base::IsInTrustedThread());
  const std::thread::id caller = std::this_thread::get_id();
  struct Seen {
    std::thread::id thread;
    bool trusted = false;
    // A value that neither input list contains. For the empty list it shows that an empty array
    // was really handed over, not that the field was left untouched.
    base::tDynIntegerArray ar{99};
    void* parameter = nullptr;
  };
  for (const std::vector<int32_t>& ints : {std::vector<int32_t>{1, 2, 3}, std::vector<int32_t>{}}) {
    Seen seen;
    // The procedure may use locals by reference because this call returns only after the procedure
    // has ended.
    base::RunInTrustedTask(
        [&](const base::tDynIntegerArray& ar) {
          seen.thread = std::this_thread::get_id();
          seen.trusted = base::IsInTrustedThread();
          seen.ar = ar;
          seen.parameter = base::GetThisTaskParameter();
        },
        "ordinary caller", ints);
    EXPECT_NE(seen.thread, caller);
    EXPECT_TRUE(seen.trusted);
    EXPECT_EQ(seen.ar, ints);
    EXPECT_NE(seen.parameter, nullptr);
  }
  // Back on the ordinary thread there is no task parameter, although one was seen inside the task.
  EXPECT_EQ(base::GetThisTaskParameter(), nullptr);
}

constinit base::tPERec err3901{3901, 1, 0, 0, 0, 0, "Station %s refused", {}, 0};

TEST_F(OverTaskHost32, TheTasksExceptionIsTheCallersSameObjectAfter147) {
  RecordingFaultLog log;
  base::IFaultLog* previous = base::SetFaultLog(&log);
  const void* raisedAt = nullptr;
  try {
    base::RunInTrustedTask(
        [&](const base::tDynIntegerArray&) {
          try {
            base::ProcessError(err3901, {"K1"});
          } catch (const base::ProcessErrorException& e) {
            // The address is taken on the task's thread and compared on the caller's. Equal
            // addresses mean that the exception object itself crossed over, not a copy of it.
            raisedAt = &e;
            throw;
          }
        },
        "raises", {});
    FAIL() << "no raise";
  } catch (const base::ProcessErrorException& e) {
    EXPECT_EQ(&e, raisedAt);
    EXPECT_EQ(e.ErrorCode, 3901);
    EXPECT_EQ(e.Message(), "ZEMTAERR(3901):last:Station %s refused");
  }
  base::SetFaultLog(previous);
  // Two reports are expected: the failure raised by the procedure and, after it, the 147 about the
  // task.
  ASSERT_EQ(log.Records.size(), 2u);
  EXPECT_EQ(log.Records[1]->Code, 147);
  EXPECT_EQ(RecordingFaultLog::Format(*log.Records[1]), "Error running synchro proc from other thread");
  // OldExceptionText is a length-prefixed string: byte 0 holds the length and the characters start
  // at byte 1.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(log.Records[1]->OldExceptionText + 1),
                        log.Records[1]->OldExceptionText[0]),
            "ZEMTAERR(3901):last:Station %s refused");
}

TEST_F(OverTaskHost32, A147ReportThatRaisesStillReleasesTheCallerWithTheProceduresException) {
  RecordingFaultLog log;
  log.AnswerNeedRaise = true;  // the error layer raises 147 inside the task
  base::IFaultLog* previous = base::SetFaultLog(&log);
  try {
    base::RunInTrustedTask([](const base::tDynIntegerArray&) { throw rtl::EConvertError("the procedure's"); },
                           "147 raises", {});
    // Not FAIL, which would return from the test at once and leave the local log installed.
    ADD_FAILURE() << "no raise";
  } catch (const rtl::EConvertError& e) {
    EXPECT_EQ(e.Message(), "the procedure's");
  } catch (const base::ProcessErrorException& e) {
    ADD_FAILURE() << "the report's own exception reached the caller: " << e.Message();
  }
  base::SetFaultLog(previous);
  ASSERT_EQ(log.Records.size(), 1u);
  EXPECT_EQ(log.Records[0]->Code, 147);
}

TEST_F(OverTaskHost32, AFailureRecordedInTheTaskIsTheCallersAfterwards) {
  // Recorded before the bracket opens, so it must not count among the errors in the stack, and the
  // task's failures replace it as the last error.
  base::ProcessError(610, "the caller's own");
  base::EnterProtocolStack();
  base::RunInTrustedTask(
      [](const base::tDynIntegerArray&) {
        base::ProcessError(217, "first in the task");
        base::ProcessError(232, "Server %s: no answer", {"K2"});
      },
      "records a failure", {});
  // Of the two failures in the task the later one, 232, becomes the caller's last error. Both
  // enter the caller's open bracket, which gives a count of 2 with 217 at position 1.
  EXPECT_EQ(base::LastError(), 232);
  EXPECT_EQ(base::LastErrorMessage(), "Server K2: no answer");
  EXPECT_EQ(base::ErrorsInStack(), 2);
  EXPECT_EQ(base::ErrorInStackPos(1), 217);
  EXPECT_EQ(base::GetErrorInfoPtr()->InProtocolStack, 1) << "the caller's bracket stays open";
  base::LeaveProtocolStack();

  // A task that records nothing leaves the caller's last error alone.
  base::RunInTrustedTask([](const base::tDynIntegerArray&) {}, "records nothing", {});
  EXPECT_EQ(base::LastError(), 232);
}

// The nested call finds itself in a task already and runs its procedure on the same thread. Its
// exception can therefore be caught inside the outer procedure and never reaches the outer caller.
TEST_F(OverTaskHost32, ARunFromInsideATaskStaysInThatTask) {
  std::thread::id outer, inner;
  bool innerRaisedStraight = false;
  base::RunInTrustedTask(
      [&](const base::tDynIntegerArray&) {
        outer = std::this_thread::get_id();
        try {
          base::RunInTrustedTask(
              [&](const base::tDynIntegerArray&) {
                inner = std::this_thread::get_id();
                throw rtl::EConvertError("inner");
              },
              "nested", {});
        } catch (const rtl::EConvertError&) {
          innerRaisedStraight = true;
        }
      },
      "outer", {});
  EXPECT_EQ(inner, outer);
  EXPECT_TRUE(innerRaisedStraight);
}

TEST_F(OverTaskHost32, ManyCallersEachGetTheirOwnOutcome) {
  constexpr int kCallers = 6;
  std::vector<std::thread> callers;
  // Sized before the threads start, and each caller writes only the element with its own index, so
  // the vectors need no lock.
  std::vector<int> results(kCallers, -1);
  std::vector<std::string> failures(kCallers);
  for (int k = 0; k < kCallers; ++k) {
    // The index is captured by value, since the loop changes it while the threads run. Caller 3,
    // for example, must end with the result 30 and the text "caller 3"; an outcome delivered to
    // the wrong caller would show up as another number.
    callers.emplace_back([&, k] {
      const std::vector<int32_t> ints{k};
      base::RunInTrustedTask([&](const base::tDynIntegerArray& ar) { results[k] = ar.at(0) * 10; }, "many", ints);
      try {
        base::RunInTrustedTask(
            [](const base::tDynIntegerArray& ar) { throw rtl::EConvertError("caller " + std::to_string(ar.at(0))); },
            "many", ints);
      } catch (const rtl::EConvertError& e) {
        failures[k] = e.Message();
      }
    });
  }
  for (auto& t : callers) t.join();
  for (int k = 0; k < kCallers; ++k) {
    EXPECT_EQ(results[k], k * 10);
    EXPECT_EQ(failures[k], "caller " + std::to_string(k));
  }
}

// Tells when the dropped exception's 147 has been reported. Static, like
// everything the no-wait task touches: it may outlive the test's frame.
class Watching147 : public RecordingFaultLog {
public:
  rtl::TEvent Reported147;
  void ProcessFormatErrorRec(tNewErrorInfo& rec, bool& needRaise, rtl::ArrayOfConst params) override {
    // The record is stored before the event is set, so whoever wakes on the event finds it in the
    // log.
    RecordingFaultLog::ProcessFormatErrorRec(rec, needRaise, params);
    if (rec.Code == 147) Reported147.SetEvent();
  }
};

TEST_F(OverTaskHost32, TheNoWaitFormRunsOnItsOwnAndDropsItsException) {
  static Watching147 log;
  static std::atomic<int> seen{0};
  // Set when the task frees its record, its last step: the procedure below
  // holds the only other reference to this guard. Until then the task may
  // still use the fault log, so the test waits for it before it restores the
  // previous log (which may be the next test's fake).
  static rtl::TEvent taskEnded;
  // Statics keep their state when the test is run again in the same process, so both events and
  // the counter are reset first.
  log.Reported147.ResetEvent();
  taskEnded.ResetEvent();
  seen = 0;
  // The pointer is null but the deleter still runs when the last reference goes, and that sets the
  // event.
  std::shared_ptr<void> endsWithTheTask(nullptr, [](void*) { taskEnded.SetEvent(); });
  base::IFaultLog* previous = base::SetFaultLog(&log);
  const std::vector<int32_t> ints{7};
  base::RunInTrustedTaskNoWait(
      [endsWithTheTask](const base::tDynIntegerArray& ar) {
        seen = ar.at(0);
        throw rtl::EConvertError("nobody waits for this");
      },
      "no wait", ints);
  // Gives up the test's own reference, so that the procedure's copy is the last one. If it were
  // kept, the event could not be set during the wait below, which would run its full minute.
  endsWithTheTask.reset();
  ASSERT_EQ(taskEnded.WaitFor(60000), rtl::TWaitResult::wrSignaled);
  base::SetFaultLog(previous);
  // No further wait is needed: the report comes before the task frees its record, and that has
  // happened by now.
  EXPECT_TRUE(log.Reported147.IsSet());
  EXPECT_EQ(seen.load(), 7);
}

// The two times lie on either side of the limit of 50 between short and long waits. The flag is
// set only if both calls come back.
TEST_F(OverTaskHost32, SimpleWaitInsideARealTaskReturns) {
  bool waited = false;
  base::RunInTrustedTask(
      [&](const base::tDynIntegerArray&) {
        base::SimpleWait(1);
        base::SimpleWait(60);
        waited = true;
      },
      "waits", {});
  EXPECT_TRUE(waited);
}

}  // namespace
