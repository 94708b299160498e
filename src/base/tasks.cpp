#include "base/tasks.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/errors.h"
#include "rtl/os/Os.h"

namespace base {

namespace {

using IsInTrustedThreadFn = uint8_t (*)();
using TasksVersionFn = int32_t (*)();

std::atomic<IsInTrustedThreadFn> gIsInTrustedThread{nullptr};
int gInitCount = 0;

constexpr uint32_t kShortWaitMs = 50;
constexpr int32_t kTasksVersionNeeded = 122;

// After the procedure: keep the failure the task recorded, for the caller.
void TakeErrorInfo(tDispatcherRec& rec) {
  const tErrorInfo* b = GetErrorInfoPtr();
  if (!b || b->ErrorStackSize <= 0) return;
  rec.ErrorInfo = *b;
  rec.HasErrorInfo = true;
}

// In the caller, after the wait: the task's last error, its text and its code
// stack become the caller's; the caller's own bracket state stays.
void MergeErrorInfo(const tDispatcherRec& rec) {
  if (!rec.HasErrorInfo) return;
  tErrorInfo* b = GetErrorInfoPtr();
  if (!b) return;
  std::memcpy(b->FLastErrorMessage, rec.ErrorInfo.FLastErrorMessage, sizeof b->FLastErrorMessage);
  b->WasErrorInProtocolStack = rec.ErrorInfo.WasErrorInProtocolStack;
  const int32_t size = rec.ErrorInfo.ErrorStackSize;  // by value: the record is packed
  b->ErrorStackSize = size < 0 ? 0 : size > 10 ? 10 : size;
  std::memcpy(b->ErrorStack, rec.ErrorInfo.ErrorStack, sizeof b->ErrorStack);
}

// The body of every task made here.
void TTDispatcher() {
  auto* rec = static_cast<tDispatcherRec*>(GetThisTaskParameter());
  if (!rec) return;
  try {
    EnterProtocolStack();
    try {
      rec->proc(rec->ar);
      rec->Exception = nullptr;
      TakeErrorInfo(*rec);
      LeaveProtocolStack();
    } catch (...) {
      TakeErrorInfo(*rec);
      LeaveProtocolStack();
      try {
        // Reported while the procedure's exception is current, so it carries its text.
        ProcessError(147, "Error running synchro proc from other thread");
      } catch (...) {
      }
      rec->Exception = std::current_exception();
    }
  } catch (...) {
    // Whatever happens, the waiting caller is released below.
    if (!rec->Exception) rec->Exception = std::current_exception();
  }
  if (rec->ReadyEvent) {
    const std::shared_ptr<rtl::TEvent> ready = rec->ReadyEvent;
    ready->SetEvent();  // from here on the record is the caller's again
  } else {
    delete rec;  // nobody waits for it
  }
}

std::string TaskName(const std::string& comment) { return comment.substr(0, 255); }

}  // namespace

// Binds the optional entry point of the task library in use (tasks_host.cpp
// calls it when the table changes).
void BindTaskHostEntries() {
  ITaskHost& host = TaskHost();
  IsInTrustedThreadFn fn = nullptr;
  if (host.Loaded()) fn = reinterpret_cast<IsInTrustedThreadFn>(host.FindProc("IsInTrustedThread"));
  gIsInTrustedThread.store(fn);
}

bool IsInTrustedThread() {
  if (IsInTrustedThreadFn fn = gIsInTrustedThread.load()) return fn() != 0;
  ITaskHost& host = TaskHost();
  const int32_t handle = host.GetTaskHandle();
  const TTaskInfo* info = host.GetTaskInfo(handle);
  // A thread without a task record is no task.
  if (!info) return false;
  if (info->ThreadID == rtl::os::CurrentThreadId()) return true;
  return info->ThreadID == 0 && handle == 0;
}

void CheckNoSwitch() {
  ITaskHost& host = TaskHost();
  if (host.GetNoSwitchMode() && !host.IsInitializeFinalize())
    ProcessError(140, "Try to switch tasks in \"NoSwitch\" mode.");
}

void CheckTasksVersion(int32_t Need) {
  ITaskHost& host = TaskHost();
  if (!host.Loaded()) return;
  auto version = reinterpret_cast<TasksVersionFn>(host.FindProc("TasksVersion"));
  if (version && version() >= Need) return;
  ProcessError(154, "Version of taskhost32.dll too low, %d needed", {Need});
}

void SimpleWait(uint32_t timeout) {
  ITaskHost& host = TaskHost();
  if (!IsInTrustedThread()) {
    host.Sleep(timeout);
    return;
  }
  CheckNoSwitch();
  const uint32_t period = host.GetSystemSleepTime();
  if (timeout <= kShortWaitMs && period > 0) {
    host.WaitForHandle(host.GetSignalExistsHandle(), std::min(timeout, period));
    return;
  }
  TSignal signal{};
  host.WaitSignal(sgIllegalSignal, &signal, timeout);
}

void SimpleWaitFor(rtl::TEvent& done, uint32_t timeout) {
  if (IsInTrustedThread()) {
    SimpleWait(timeout);
    return;
  }
  done.WaitFor(timeout);
}

void* GetThisTaskParameter() {
  ITaskHost& host = TaskHost();
  const TTaskInfo* info = host.GetTaskInfo(host.GetTaskHandle());
  return info ? info->parameter : nullptr;
}

void RunInTrustedTask(const tSynchroProc& Proc, const std::string& TaskComment, std::span<const int32_t> ar) {
  tDispatcherRec rec;
  rec.ar.assign(ar.begin(), ar.end());
  if (IsInTrustedThread()) {
    Proc(rec.ar);
    return;
  }
  CheckTasksVersion(kTasksVersionNeeded);
  rec.ReadyEvent = std::make_shared<rtl::TEvent>(true, false);
  rec.proc = Proc;
  const int32_t task = TaskHost().NewTask(&TTDispatcher, DefaultTaskStackSize, true, TaskName(TaskComment), &rec, 0);
  if (task < 0) {
    rec.ReadyEvent.reset();
    throw TTasksException("RunInTrustedTask: Can not create trusted task.");
  }
  rec.ReadyEvent->WaitFor(rtl::INFINITE);
  rec.ReadyEvent.reset();
  MergeErrorInfo(rec);
  if (rec.Exception) std::rethrow_exception(rec.Exception);
}

void RunInTrustedTaskNoWait(const tSynchroProc& Proc, const std::string& TaskComment, std::span<const int32_t> ar) {
  auto rec = std::make_unique<tDispatcherRec>();
  rec->ar.assign(ar.begin(), ar.end());
  CheckTasksVersion(kTasksVersionNeeded);
  rec->proc = Proc;
  const int32_t task =
      TaskHost().NewTask(&TTDispatcher, DefaultTaskStackSize, true, TaskName(TaskComment), rec.get(), 0);
  if (task < 0) throw TTasksException("RunInTrustedTaskNoWait: Can not create trusted task.");
  rec.release();  // the task owns it now
}

void InitModule_tasks() {
  if (gInitCount++ > 0) return;
  ExceptError({110, 141, 154});
  BindTaskHostEntries();
}

void DoneModule_tasks() {
  if (gInitCount == 0 || --gInitCount > 0) return;
  gIsInTrustedThread.store(nullptr);
  ReleaseTaskHost32();
}

}  // namespace base
