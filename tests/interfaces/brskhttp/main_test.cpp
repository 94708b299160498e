// The driver object in-process: its parameters and its timer loop over the
// task queue, with the host simulator as the host and a log of its own.
#include "interfaces/brskhttp/main.h"

#include <gtest/gtest.h>

#include <regex>

#include "TestDriverClass.h"
#include "TestFiles.h"
#include "rtl/Exceptions.h"
#include "tools/hostsim/hostsim.h"

namespace brsk {
namespace {

using namespace vantor;
using testing::ReadFile;
using testing::TTempFolder;
using testing::TTestDriverClass;


// A task that notes when it ran, and fails when told to.
class TNoteTask : public ITask {
public:
  // Takes ran by reference, so the caller's vector has to outlive the task, including any time the
  // task spends in the driver's queue.
  TNoteTask(std::vector<std::string>& ran, std::string name, bool fail = false)
      : FRan(ran), FName(std::move(name)), FFail(fail) {}
  void RunTask(TLog& aLog, TTaskList&) override {
    // The name is noted before the throw below, so a failing task still appears in the list of
    // runs.
    FRan.push_back(FName);
    aLog.LogIf(llEXP_FUNC_CALL, "ran " + FName);
    if (FFail) throw rtl::Exception("task " + FName + " failed");
  }

private:
  std::vector<std::string>& FRan;
  std::string FName;
  bool FFail;
};

// Fixture for one driver object at a time. A test sets the host's parameters, calls Start, then
// works through two handles on the same object: intf as the host would, and the returned
// TBriskoInt reference for its queue, log and parameters.
class Driver : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_intfcom();
    InitModule_main();
    driverClass.LogFile = dir / "driver.LOG";
    SetInterfaceClass(driverClass);
    // 89 is the lowest value the version check accepts; with less, GetServerInterface gives
    // ierCheckDBVersionTooLow and Start has no object to return.
    host.SetSysIntParam(SysParCheckDBVersion, 89);
  }
  void TearDown() override {
    // The object goes first, then the library's shutdown, then the modules in the reverse order of
    // SetUp. The string count is read last, so a host string held by any of them up to its end is
    // still noticed.
    intf.Release();
    DoneDLL();
    DoneModule_main();
    DoneModule_intfcom();
    EXPECT_EQ(host.Strings().Live(), 0);
  }

  // Parameters have to be set on the host before this call, because the object reads them while it
  // is being created. The number is pending only during GetServerInterface, since BindInterface
  // can name the object only once p is filled.
  TBriskoInt& Start(int32_t number = 1) {
    int32_t version = 22;
    iVantorServerInterface* p = nullptr;
    host.SetPendingNumber(number);
    EXPECT_EQ(GetServerInterface(&version, host.Interface(), number, &p), ierOk);
    host.SetPendingNumber(-1);
    host.BindInterface(p, number);
    intf = hostsim::TServerInterface(p, &host);
    // The cast on a reference throws if the object is of another class. The result is valid only
    // as long as intf holds the object, so it must not be used after intf.Release().
    return dynamic_cast<TBriskoInt&>(*OwnerOf(p));
  }

  // A timer call whose failure the test catches. On Windows a failure leaves
  // the host's slot as a structured exception, which a C++ test cannot catch,
  // so there the driver's own operation is called.
  void FailableTimerCall(TBriskoInt& driver) {
#if defined(_WIN32)
    driver.TimerProc();
#else
    (void)driver;
    intf.TimerProc();
#endif
  }

  // Counts matches over the whole text rather than line by line, so a pattern may span several
  // lines. It sees the file only: lines still waiting in the log's buffer are not counted.
  size_t LogLines(const std::string& pattern) {
    const std::string text = ReadFile(driverClass.LogFile);
    const std::regex re(pattern);
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
  }

  // Declared first and therefore destroyed last, after the host and the interface that the other
  // members hold.
  TTempFolder dir;
  TTestDriverClass driverClass;
  hostsim::TCallBack host;
  hostsim::TServerInterface intf;
  std::vector<std::string> ran;
};

TEST_F(Driver, ParametersAndTheirDefaults) {
  struct Case {
    std::optional<int32_t> deletion;
    TDeletionMode expected;
  };
  // Only the low byte of own parameter 4 counts, and only 1 means delete.
  const Case cases[] = {{std::nullopt, dmDeleteOnLoad}, {0, dmDontDelete}, {1, dmDeleteOnLoad},
                        {2, static_cast<TDeletionMode>(2)}, {257, dmDeleteOnLoad}, {256, dmDontDelete}};
  // Each case gets a number of its own, so an own parameter set for one case is not seen by the
  // next; the first case depends on parameter 4 being absent.
  int32_t number = 10;
  for (const Case& c : cases) {
    if (c.deletion) host.SetOwnIntParam(number, 4, *c.deletion);
    const TBriskoParams& p = Start(number).Params();
    // Worked through: 257 is 0x101 with low byte 1, so it deletes; 256 is 0x100 with low byte 0,
    // so it does not; 2 stays 2 and is not folded into either named mode.
    EXPECT_EQ(int{p.DeletionMode}, int{c.expected}) << c.deletion.value_or(-1);
    EXPECT_EQ(p.FilesURL, "");
    EXPECT_EQ(p.Username, "");
    EXPECT_EQ(p.Password, "");
    EXPECT_EQ(p.LogLevel, 0);
    intf.Release();
    ++number;
  }

  // Own parameters by index: 0 is the address, 1 the user, 2 the password, 3 the log level.
  host.SetOwnParam(1, 0, "https://orders.example/cards/");
  host.SetOwnParam(1, 1, "shop");
  host.SetOwnParam(1, 2, "pa55word");
  host.SetOwnIntParam(1, 3, 1);
  const TBriskoParams& p = Start(1).Params();
  EXPECT_EQ(p.FilesURL, "https://orders.example/cards/");
  EXPECT_EQ(p.Username, "shop");
  EXPECT_EQ(p.Password, "pa55word");
  EXPECT_EQ(p.LogLevel, 1);
  // The start lines are already in the file here, because level-0 lines are written at once, so a
  // password among them would be found.
  EXPECT_EQ(ReadFile(driverClass.LogFile).find("pa55word"), std::string::npos);
}

TEST_F(Driver, TasksRunInOrderOnePerTimerCall) {
  // Level 1 is needed for the timer's and the tasks' lines; at the default level 0 neither would
  // reach the log.
  host.SetOwnIntParam(1, 3, 1);
  TBriskoInt& driver = Start();
  for (const char* name : {"first", "second", "third"}) driver.QueueTask(rtl::MakeRef<TNoteTask>(ran, name));
  for (size_t call = 1; call <= 3; ++call) {
    intf.TimerProc();
    EXPECT_EQ(ran.size(), call);
    EXPECT_EQ(driver.Log().BufferFill(), 0) << "each timer call ends with a flush";
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
  // The pattern is not anchored and leaves the date before the time unchecked. What it fixes is
  // that the task's own line directly follows the timer's line.
  EXPECT_EQ(LogLines(R"(\d\d:\d\d:\d\d\.\d\d\d   Try to sent data\r\nran first\r\n)"), 1u);
  EXPECT_EQ(LogLines("Try to sent data"), 3u);

  // An empty queue: no line and no flush.
  const std::string before = ReadFile(driverClass.LogFile);
  // This line waits in the buffer as a probe: had the idle timer call flushed, the buffer would be
  // empty and the file longer.
  driver.Log().LogIf(llEXP_FUNC_CALL, "pending");
  intf.TimerProc();
  EXPECT_GT(driver.Log().BufferFill(), 0);
  EXPECT_EQ(ReadFile(driverClass.LogFile), before);
}

TEST_F(Driver, LevelZeroKeepsTheTimerQuiet) {
  TBriskoInt& driver = Start();
  driver.QueueTask(rtl::MakeRef<TNoteTask>(ran, "only"));
  intf.TimerProc();
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(LogLines("Try to sent data"), 0u);
  // The opening and parameter lines appear even at level 0, the value used when own parameter 3 is
  // absent.
  EXPECT_EQ(LogLines(R"(=========== Start Brisko HTTP driver Version 7\.0\.0\.23 LogLevel 0 ============)"), 1u);
  EXPECT_EQ(LogLines("Params: FilesURL=\r\n"), 1u);
}

TEST_F(Driver, FailingTaskLeavesTheQueueAndReachesTheHost) {
  host.SetOwnIntParam(1, 3, 1);
  TBriskoInt& driver = Start();
  driver.QueueTask(rtl::MakeRef<TNoteTask>(ran, "bad", true));
  driver.QueueTask(rtl::MakeRef<TNoteTask>(ran, "good"));
  try {
    FailableTimerCall(driver);  // through the interface's slot, as the host calls it
    FAIL() << "the task's failure did not reach the host";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "task bad failed");
  }
  EXPECT_EQ(driver.Log().BufferFill(), 0) << "the log is flushed also after a failure";
  EXPECT_EQ(LogLines("ran bad\r\n"), 1u);
  // One task is left, the good one: the failing task was taken off the queue although it threw.
  EXPECT_EQ(driver.Tasks().Count(), 1) << "the failed task is not tried again";
  intf.TimerProc();  // the timer is free again
  EXPECT_EQ(ran, (std::vector<std::string>{"bad", "good"}));
}

TEST_F(Driver, SecondTimerCallStaysOutWhileATaskRuns) {
  TBriskoInt& driver = Start();
  // Calls the timer from inside a running task, on the same thread. The inner call has to return
  // at once; if it waited for the outer one to finish, neither would ever end.
  struct TReentrant : ITask {
    TBriskoInt& driver;
    std::vector<std::string>& ran;
    TReentrant(TBriskoInt& d, std::vector<std::string>& r) : driver(d), ran(r) {}
    void RunTask(TLog&, TTaskList&) override {
      ran.push_back("outer");
      driver.TimerProc();  // must not take the next task
      ran.push_back("outer done");
    }
  };
  driver.QueueTask(rtl::MakeRef<TReentrant>(driver, ran));
  driver.QueueTask(rtl::MakeRef<TNoteTask>(ran, "next"));
  intf.TimerProc();
  // Had the inner call taken a task, "next" would stand between the two entries.
  EXPECT_EQ(ran, (std::vector<std::string>{"outer", "outer done"}));
  intf.TimerProc();
  EXPECT_EQ(ran.back(), "next");
}

TEST_F(Driver, QueuedTasksThatFailLeaveTheQueueWithTheirFailure) {
  TBriskoInt& driver = Start();
  // The tasks are given a pointer to this object, so it stays in scope until the loop below has
  // run both.
  TBriskoParams params;
  params.Password = "never-shown";
  auto open = rtl::MakeRef<TOpenOrderAtCashTask>(&params, "NO-SUCH-CASH", "4711", "<Order/>");
  EXPECT_EQ(open->NetName(), "NO-SUCH-CASH");
  EXPECT_EQ(open->CardID(), "4711");
  EXPECT_EQ(open->OrderXML(), "<Order/>");
  // No station of that name serves: the call to it fails.
  driver.QueueTask(open);
  // With no address configured the delete task fails too.
  driver.QueueTask(rtl::MakeRef<TDeleteURLTask>(&params, "4711"));
  for (int i = 0; i < 2; ++i) {
    try {
      FailableTimerCall(driver);
      // ADD_FAILURE rather than FAIL, so that the loop still goes on to the second task.
      ADD_FAILURE() << "a task pretended to work";
    } catch (const std::exception& e) {
      // The failure text goes to the host, so it must not carry the password from the parameters.
      EXPECT_EQ(std::string(e.what()).find("never-shown"), std::string::npos);
    }
  }
  EXPECT_EQ(driver.Tasks().Count(), 0);
}

TEST_F(Driver, ReleasingTheObjectDropsQueuedTasksUnrun) {
  TBriskoInt& driver = Start();
  auto task = rtl::MakeRef<TNoteTask>(ran, "dropped");
  driver.QueueTask(task);
  // One reference is the test's own and one the queue's; the drop to 1 after the release shows
  // that the queue let go.
  EXPECT_EQ(task->RefCount(), 2);
  intf.Release();
  EXPECT_EQ(task->RefCount(), 1);
  EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace brsk
