// Trusted tasks and waits over taskhost32.
//
// Code runs either in a trusted task (a thread taskhost32 made and schedules)
// or in an ordinary thread. This unit tells the two apart, waits correctly in
// both, and runs a procedure inside a new trusted task while the caller waits,
// carrying the task's exception, and the failure it recorded, back to the
// caller.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "base/stdtypes.h"
#include "base/tasks_host.h"
#include "platform/faultlog32/faultlog32.h"
#include "rtl/Exceptions.h"
#include "rtl/Sync.h"

namespace base {

// What a trusted task runs: a bound procedure taking the task's own copy of
// the caller's integers.
using tSynchroProc = std::function<void(const tDynIntegerArray&)>;

class TTasksException : public rtl::Exception {
public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "TTasksException"; }
};

// The stack size asked for every task made here (taskhost32 treats it as a
// hint and gives at least the system's default).
inline constexpr int32_t DefaultTaskStackSize = 32764;
inline constexpr int32_t sgIllegalSignal = 0x7FFFFFFF;

// The parameter record of one dispatched task.
struct tDispatcherRec {
  tDynIntegerArray ar;
  tSynchroProc proc;
  // Set for the waiting form; the task signals it last and then leaves the
  // record alone. Shared, so the signal can finish after the caller woke.
  std::shared_ptr<rtl::TEvent> ReadyEvent;
  std::exception_ptr Exception;
  // The task's error block as the procedure left it, when it recorded a failure.
  bool HasErrorInfo = false;
  tErrorInfo ErrorInfo{};
};

bool IsInTrustedThread();
// Waits `timeout` ms: a sleep in an ordinary thread, a task wait in a task.
void SimpleWait(uint32_t timeout);
// The same wait, cut short in an ordinary thread as soon as `done` is set, so
// a caller that waits in steps for another thread's end wakes at that end and
// not at the step's. A task waits as SimpleWait does, letting other tasks run.
void SimpleWaitFor(rtl::TEvent& done, uint32_t timeout);
// Runs Proc with a copy of ar in a new trusted task (at once, in this thread,
// when it already is one) and returns when it has ended. Proc's exception is
// raised again here, the same object; the last error, its text and the code
// stack it recorded are this thread's afterwards.
void RunInTrustedTask(const tSynchroProc& Proc, const std::string& TaskComment, std::span<const int32_t> ar);
// The same in a new task, without waiting and without bringing anything back.
void RunInTrustedTaskNoWait(const tSynchroProc& Proc, const std::string& TaskComment, std::span<const int32_t> ar);
// The parameter of the calling task's record, nullptr when it has none.
void* GetThisTaskParameter();

// Reports 140 when a task would wait while switching is forbidden.
void CheckNoSwitch();
// Reports 154 when the loaded task library is older than Need.
void CheckTasksVersion(int32_t Need);

void InitModule_tasks();
void DoneModule_tasks();

}  // namespace base
