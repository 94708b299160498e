// The timer loop under concurrent timer calls and queueing: every task runs
// once, and never two at a time.
#include "interfaces/brskhttp/main.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestFiles.h"

namespace brsk {
namespace {

// Detects overlap through a shared counter: fetch_add returns the value before the addition, so
// anything but 0 means another task is between its start and its end.
class TCountTask : public ITask {
public:
  TCountTask(std::atomic<int>& running, std::atomic<int>& done, std::atomic<bool>& overlap)
      : FRunning(running), FDone(done), FOverlap(overlap) {}
  void RunTask(TLog& aLog, TTaskList&) override {
    if (FRunning.fetch_add(1) != 0) FOverlap = true;
    aLog.LogTimeIf(llEXP_FUNC_CALL, "working");
    // Gives up the processor while the counter is raised, which makes an overlap likelier to show.
    std::this_thread::yield();
    FRunning.fetch_sub(1);
    FDone.fetch_add(1);
  }

private:
  std::atomic<int>& FRunning;
  std::atomic<int>& FDone;
  std::atomic<bool>& FOverlap;
};

TEST(DriverThreads, ConcurrentTimerCallsRunEachTaskOnceAndOneAtATime) {
  testing::TTempFolder dir;
  constexpr int kTasks = 300;
  std::atomic<int> running{0}, done{0};
  std::atomic<bool> overlap{false}, queued{false};
  {
    auto* driver = new TBriskoInt(1, dir / "driver.LOG");
    // The reference is held by hand until every thread is joined, so no thread can reach a
    // destroyed driver.
    driver->AddRef();
    driver->Log().SetiLevel(1);
    std::thread producer([&] {
      for (int i = 0; i < kTasks; ++i) driver->QueueTask(rtl::MakeRef<TCountTask>(running, done, overlap));
      // Set after the last QueueTask. Without this flag a timer thread could find the queue empty
      // for a moment and leave while tasks are still coming.
      queued = true;
    });
    std::vector<std::thread> timers;
    for (int t = 0; t < 4; ++t) {
      timers.emplace_back([&] {
        while (!queued || driver->Tasks().Count() > 0) driver->TimerProc();
      });
    }
    producer.join();
    for (auto& th : timers) th.join();
    driver->Release();
  }
  // Fewer than 300 would mean a lost task, more a task run twice.
  EXPECT_EQ(done.load(), kTasks);
  EXPECT_FALSE(overlap.load()) << "two timer calls worked tasks at once";
}

}  // namespace
}  // namespace brsk
