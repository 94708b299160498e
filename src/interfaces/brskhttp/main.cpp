/*
 * Gives the framework its interface object and works off that object's queued tasks. Initialize
 * reads the own parameters into FParams and sets the log level from them. QueueTask appends to
 * FTasks under cs; TimerProc takes the oldest task out under the same lock, then runs it with the
 * lock released. LockTimer keeps two timer calls from running tasks at once, while TTaskList also
 * guards its items with a mutex of its own.
 */
#include "interfaces/brskhttp/main.h"

#include <algorithm>
#include <cstring>

#include "rtl/Format.h"

namespace brsk {

namespace {
constinit const TBriskoIntClass gBriskoIntClass;
}  // namespace

const TBriskoIntClass& BriskoIntClass() { return gBriskoIntClass; }

// ---- The task queue --------------------------------------------------------------
void TTaskList::Add(rtl::Ref<ITask> task) {
  std::lock_guard lock(FLock);
  FItems.push_back(std::move(task));
}

rtl::Ref<ITask> TTaskList::ExtractFirst() {
  std::lock_guard lock(FLock);
  if (FItems.empty()) return nullptr;
  rtl::Ref<ITask> first = std::move(FItems.front());
  FItems.pop_front();
  return first;
}

int TTaskList::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FItems.size());
}

void TTaskList::Clear() {
  std::deque<rtl::Ref<ITask>> dropped;
  {
    std::lock_guard lock(FLock);
    dropped.swap(FItems);
  }  // released outside the lock: a task's destructor may do anything
}

// A null aParams gives the defaults, whose DeletionMode is dmDeleteOnLoad, so such a task can
// still queue a deletion.
TOpenOrderAtCashTask::TOpenOrderAtCashTask(const TBriskoParams* aParams, std::string aNetName, std::string aCardID,
                                           std::string aOrderXML)
    : FParams(aParams ? *aParams : TBriskoParams{}),
      FOrderXML(std::move(aOrderXML)),
      FCardID(std::move(aCardID)),
      FNetName(std::move(aNetName)) {}

TDeleteURLTask::TDeleteURLTask(const TBriskoParams* aParams, std::string aCardID)
    : FParams(aParams ? *aParams : TBriskoParams{}), FCardID(std::move(aCardID)) {}

// ---- Class level -------------------------------------------------------------------
void TBriskoIntClass::FillDLLInfo(vantor::tDLLInfo* DLLInfo) const {
  tInterfaceClass::FillDLLInfo(DLLInfo);
  if (DLLInfo) DLLInfo->Description.assign(sDriverDescription("Brisko interface (HTTP)"));
}

int32_t TBriskoIntClass::CurrentDLLVersion() const { return wDriverVersion(); }

vantor::tInterfaceCommon* TBriskoIntClass::Create(int32_t aNumber) const { return new TBriskoInt(aNumber); }

// ---- The driver object -----------------------------------------------------------------
// The parameters are not read yet, so the opening line shows level 0.
TBriskoInt::TBriskoInt(int32_t aNumber)
    : tInterfaceCommon(aNumber), FLog(rtl::MakeOwned<TLog>(FParams.LogLevel, false)) {}

TBriskoInt::TBriskoInt(int32_t aNumber, std::string logFileName)
    : tInterfaceCommon(aNumber), FLog(rtl::MakeOwned<TLog>(FParams.LogLevel, false, std::move(logFileName))) {}

TBriskoInt::~TBriskoInt() {
  // Members are destroyed in reverse order of declaration, which would end FLog before FTasks;
  // emptying the queue here lets waiting tasks go while the log still exists.
  FTasks.Clear();
  FLog.reset();
}

std::string TBriskoInt::GetStrParam(int32_t ParamNo) { return GetStrOwnParameter(ParamNo, 128).value_or(""); }

int32_t TBriskoInt::GetIntParam(int32_t ParamNo) { return GetIntOwnParameter(ParamNo, 0); }

int32_t TBriskoInt::Initialize() {
  FParams.FilesURL = GetStrParam(0);
  FParams.Username = GetStrParam(1);
  FParams.Password = GetStrParam(2);
  FParams.LogLevel = GetIntParam(3);
  // The cast keeps the low byte: 257 becomes 1 and deletes, 256 becomes 0, and 2 stays 2, which
  // does not delete.
  FParams.DeletionMode = static_cast<TDeletionMode>(static_cast<uint8_t>(GetIntOwnParameter(4, dmDeleteOnLoad)));
  FLog->SetiLevel(FParams.LogLevel);
  FLog->LogIf(llERROR, rtl::Format("Params: FilesURL=%s", {FParams.FilesURL}));
  return vantor::ierOk;
}

void TBriskoInt::GetErrorMessageFormat(int32_t err, char* Buffer, int32_t MaxLen) {
  const char* text = nullptr;
  if (err == vantor::ierBadInterfaceParameters) text = "Bad parameters";
  if (err == vantor::ierExceptionMessage) text = "Order \"%s\" not found";
  if (!text) return tInterfaceCommon::GetErrorMessageFormat(err, Buffer, MaxLen);
  if (!Buffer || MaxLen < 0) return;
  // MaxLen does not count the terminator, so Buffer needs MaxLen + 1 bytes: with MaxLen 5, "Bad p"
  // is copied and the zero goes to Buffer[5].
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(MaxLen));
  std::memcpy(Buffer, text, n);
  Buffer[n] = '\0';
}

void TBriskoInt::QueueTask(rtl::Ref<ITask> task) {
  std::lock_guard lock(cs);
  FTasks.Add(std::move(task));
}

void TBriskoInt::TimerProc() {
  // An idle call ends here, before the guard below exists, so it does not flush the log. This is
  // only a quick look; the exchange on the next line is what claims the timer.
  if (LockTimer.load() || FTasks.Count() == 0) return;
  if (LockTimer.exchange(true)) return;  // another timer call is working a task
  // In every case, also when the task fails: flush, then free the timer.
  struct tUnlock {
    TBriskoInt& self;
    ~tUnlock() {
      self.FLog->FlushLogBuf();
      self.LockTimer.store(false);
    }
  } unlock{*this};

  rtl::Ref<ITask> task;
  {
    // The lock covers the extraction only: RunTask may wait long on the network, and QueueTask
    // would block all that time if cs were still held.
    std::lock_guard lock(cs);
    task = FTasks.ExtractFirst();
  }
  if (!task) return;  // taken by nobody else, but never run a missing task
  FLog->LogTimeIf(llEXP_FUNC_CALL, "Try to sent data");
  // A failure is not caught: the task has left the queue and reaches the host.
  task->RunTask(*FLog, FTasks);
}

void InitModule_main() { vantor::SetInterfaceClass(gBriskoIntClass); }

void DoneModule_main() { vantor::SetInterfaceClass(vantor::tInterfaceCommonClass()); }

}  // namespace brsk
