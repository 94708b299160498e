// taskhost32: trusted tasks on std::thread, per-task signal queues and the
// waits; the rules it keeps are listed in taskhost32.h.
#include "platform/taskhost32/taskhost32.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "rtl/os/Os.h"

namespace {

// Runs task bodies on threads of their own and lets them exchange typed signals through per-task
// queues. Most exported functions forward to one Registry, whose mutex guards the task table, the
// queues and the stop flag; two thread-locals tell a thread which task it is. Start creates a
// task, Run brackets its body and marks it Finished, and the record stays in the table until a
// later Start reaps it or Shutdown joins it. Condition variables wake waiters when a signal is
// queued or the library stops.
struct Task {
  int32_t Handle = 0;
  TTaskInfo Info{};
  TTaskBody Body = nullptr;
  std::thread Thread;
  std::deque<TSignal> Queue;       // guarded by the registry lock
  std::condition_variable Wakeup;  // waits on the registry lock
  bool Finished = false;
};

class Registry {
public:
  ~Registry() { Shutdown(); }

  // Returns -1 when the registry is stopping or no thread could be made. FNextHandle moves on only
  // after the thread exists, so a failed start uses up no handle.
  int32_t Start(TTaskBody body, const uint8_t* comment, void* parameter) {
    std::unique_lock lock(FMutex);
    if (FStopping) return -1;
    ReapFinished(lock);
    auto task = std::make_unique<Task>();
    Task* t = task.get();
    t->Handle = FNextHandle;
    t->Body = body;
    t->Info.Used = 1;
    t->Info.ParentTask = CurrentHandle;
    t->Info.parameter = parameter;
    if (comment) {
      // Byte 0 holds the length and Info.Comment has 60 bytes, so a text of 200 characters is cut
      // to 59; the rest of the field stays zero from Info{}.
      const uint8_t n = std::min<uint8_t>(comment[0], 59);
      t->Info.Comment[0] = n;
      std::memcpy(t->Info.Comment + 1, comment + 1, n);
    }
    try {
      t->Thread = std::thread([this, t] { Run(t); });
    } catch (...) {
      return -1;
    }
    FNextHandle = FNextHandle == INT32_MAX ? 1 : FNextHandle + 1;
    FTasks.emplace(t->Handle, std::move(task));
    return t->Handle;
  }

  // The pointer leads into the Task itself, which the table holds by unique_ptr, so adding other
  // tasks does not move it. It lasts until the ended task is reaped or shut down.
  TTaskInfo* Info(int32_t handle) {
    std::lock_guard lock(FMutex);
    auto it = FTasks.find(handle);
    return it == FTasks.end() || it->second->Finished ? nullptr : &it->second->Info;
  }

  bool Wait(int32_t type, TSignal* out, uint32_t timeout) {
    Task* self = CurrentTask;
    if (!self) {
      // An ordinary thread has no queue: the wait is a plain sleep.
      if (timeout != TH_INFINITE) rtl::os::SleepMs(timeout);
      return false;
    }
    std::unique_lock lock(FMutex);
    // The predicate also holds when stopping, so a woken task may find no matching signal; the
    // second search below decides the result. Signals of other types keep their place: with types
    // 5, 7, 5 queued, a wait for 7 leaves 5, 5.
    auto found = [&] {
      return FStopping || std::any_of(self->Queue.begin(), self->Queue.end(),
                                      [&](const TSignal& s) { return s.Value == type; });
    };
    if (timeout == TH_INFINITE) {
      self->Wakeup.wait(lock, found);
    } else if (!self->Wakeup.wait_for(lock, std::chrono::milliseconds(timeout), found)) {
      return false;
    }
    auto it = std::find_if(self->Queue.begin(), self->Queue.end(), [&](const TSignal& s) { return s.Value == type; });
    if (it == self->Queue.end()) return false;
    if (out) *out = *it;
    self->Queue.erase(it);
    UpdateSignalExists();
    return true;
  }

  bool Send(int32_t handle, int32_t type, int32_t wParam, int32_t lParam) {
    if (type == TH_sgIllegalSignal) return false;
    std::lock_guard lock(FMutex);
    auto it = FTasks.find(handle);
    // An ended task may still be in the table, but nobody would take its signals, and a queued one
    // would keep FSignalExists set.
    if (it == FTasks.end() || it->second->Finished) return false;
    it->second->Queue.push_back(TSignal{CurrentHandle, type, wParam, lParam});
    UpdateSignalExists();
    it->second->Wakeup.notify_all();
    return true;
  }

  // Leaves the flag as it is: only taking signals or the end of a task clears it. Shutdown also
  // counts as set, so the result can be true with no signal queued.
  bool WaitSignalExists(uint32_t timeout) {
    std::unique_lock lock(FMutex);
    auto set = [this] { return FSignalExists || FStopping; };
    if (timeout == TH_INFINITE) {
      FSignalExistsCond.wait(lock, set);
      return true;
    }
    return FSignalExistsCond.wait_for(lock, std::chrono::milliseconds(timeout), set);
  }

  bool Stopping() {
    std::lock_guard lock(FMutex);
    return FStopping;
  }

  void Shutdown() {
    std::unique_lock lock(FMutex);
    FStopping = true;
    for (auto& [handle, task] : FTasks) task->Wakeup.notify_all();
    FSignalExistsCond.notify_all();
    std::vector<std::unique_ptr<Task>> tasks;
    for (auto& [handle, task] : FTasks) tasks.push_back(std::move(task));
    FTasks.clear();
    // Run needs the lock to finish, so joining with it held would deadlock. The tasks live on in
    // the local vector while their threads end.
    lock.unlock();
    for (auto& t : tasks) {
      if (t->Thread.joinable() && t->Thread.get_id() != std::this_thread::get_id()) t->Thread.join();
      else if (t->Thread.joinable()) t->Thread.detach();
    }
  }

  static thread_local int32_t CurrentHandle;
  static thread_local Task* CurrentTask;

  // Atomic because the exported getters and setters use these two without FMutex; here they are
  // only stored and read back.
  std::atomic<uint32_t> SleepTime{0};
  std::atomic<bool> NoSwitch{false};

private:
  void Run(Task* t) {
    CurrentHandle = t->Handle;
    CurrentTask = t;
    {
      // Start holds the lock while it creates the thread, so this waits until the task is in the
      // table and the body can find its own record.
      std::lock_guard lock(FMutex);
      t->Info.ThreadID = rtl::os::CurrentThreadId();
      t->Info.Started = 1;
    }
    try {
      t->Body();
    } catch (...) {
      // A task body that lets an exception out ends its task, not the process.
    }
    std::lock_guard lock(FMutex);
    t->Finished = true;
    t->Info.Used = 0;
    t->Queue.clear();
    UpdateSignalExists();
  }

  // Joins the threads of tasks that have ended; called with the lock held.
  void ReapFinished(std::unique_lock<std::mutex>& lock) {
    std::vector<std::unique_ptr<Task>> done;
    for (auto it = FTasks.begin(); it != FTasks.end();) {
      if (it->second->Finished) {
        done.push_back(std::move(it->second));
        it = FTasks.erase(it);
      } else {
        ++it;
      }
    }
    if (done.empty()) return;
    // The ended tasks are already out of the table, so no other caller can join them again, and
    // other threads can use the registry during the joins.
    lock.unlock();
    for (auto& t : done) t->Thread.join();
    lock.lock();
  }

  // Recomputes the flag over all queues, as another task may still have signals when one queue
  // empties. Waiters are notified only when it turns from false to true. Needs the lock held.
  void UpdateSignalExists() {
    const bool any = std::any_of(FTasks.begin(), FTasks.end(), [](const auto& e) { return !e.second->Queue.empty(); });
    if (any && !FSignalExists) FSignalExistsCond.notify_all();
    FSignalExists = any;
  }

  std::mutex FMutex;
  std::map<int32_t, std::unique_ptr<Task>> FTasks;
  int32_t FNextHandle = 1;
  bool FStopping = false;
  bool FSignalExists = false;
  std::condition_variable FSignalExistsCond;
};

thread_local int32_t Registry::CurrentHandle = -1;
thread_local Task* Registry::CurrentTask = nullptr;

Registry& Tasks() {
  static Registry registry;
  return registry;
}

// The one handle this library gives out.
const char kSignalExistsTag = 0;

}  // namespace

extern "C" {

int32_t NewTask(TTaskBody Body, int32_t /*StackSize*/, uint8_t /*Flag*/, const uint8_t* Comment, void* Parameter,
                int32_t /*Reserved*/) {
  if (!Body) return -1;
  return Tasks().Start(Body, Comment, Parameter);
}

int32_t GetTaskHandle(void) { return Registry::CurrentHandle; }

TTaskInfo* GetTaskInfo(int32_t Task) {
  if (Task < 0) return nullptr;
  return Tasks().Info(Task);
}

uint8_t WaitSignal(int32_t SignalType, TSignal* Signal, uint32_t Timeout) {
  return Tasks().Wait(SignalType, Signal, Timeout) ? 1 : 0;
}

uint32_t GetSystemSleepTime(void) { return Tasks().SleepTime.load(); }

// The tag's address serves as the handle value; it is only compared, never read through.
TTaskHostHandle GetSignalExistsHandle(void) { return reinterpret_cast<TTaskHostHandle>(&kSignalExistsTag); }

uint8_t GetNoSwitchMode(void) { return Tasks().NoSwitch.load() ? 1 : 0; }

uint8_t IsInitializeFinalize(void) { return Tasks().Stopping() ? 1 : 0; }

int32_t TasksVersion(void) { return TH_TASKS_VERSION; }

uint8_t IsInTrustedThread(void) { return Registry::CurrentTask ? 1 : 0; }

uint8_t SendSignal(int32_t Task, int32_t SignalType, int32_t wParam, int32_t lParam) {
  return Tasks().Send(Task, SignalType, wParam, lParam) ? 1 : 0;
}

void SetSystemSleepTime(uint32_t Milliseconds) { Tasks().SleepTime.store(Milliseconds); }

void SetNoSwitchMode(uint8_t On) { Tasks().NoSwitch.store(On != 0); }

uint8_t WaitForHandle(TTaskHostHandle Handle, uint32_t Timeout) {
  if (Handle != GetSignalExistsHandle()) return 0;
  return Tasks().WaitSignalExists(Timeout) ? 1 : 0;
}

}  // extern "C"
