// The driver: TBriskoInt, the interface object the framework makes once per
// interface number. It reads its five own parameters, keeps its log, answers
// the DLL information and error texts, and works its queue of pending tasks
// off one task per host timer call. Card events fill the queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "interfaces/brskhttp/uLog.h"
#include "interfaces/intfcom.h"
#include "rtl/Ref.h"
#include "rtl/Sync.h"

namespace brsk {

enum TDeletionMode : uint8_t { dmDontDelete = 0, dmDeleteOnLoad = 1 };

// The driver's configuration, copied into every task and fetch thread so each
// works with the values of the moment it was made. The password is a
// configured secret: it is never logged nor put into any text.
struct TBriskoParams {
  std::string FilesURL;  // own parameter 0
  std::string Username;  // 1
  std::string Password;  // 2
  int32_t LogLevel = 0;  // 3
  TDeletionMode DeletionMode = dmDeleteOnLoad;  // 4, low 8 bits; only 1 deletes
};

class TTaskList;

// One pending operation, counted: it lives while the queue or a running timer
// call holds it. RunTask writes to the log and may queue follow-up tasks.
class ITask : public rtl::TRefCounted {
public:
  virtual void RunTask(TLog& aLog, TTaskList& aTasks) = 0;
};

// The queue of pending tasks: first in, first out, safe for concurrent use.
class TTaskList {
public:
  void Add(rtl::Ref<ITask> task);
  // The first task, removed from the queue; empty when there is none.
  rtl::Ref<ITask> ExtractFirst();
  int Count() const;
  void Clear();

private:
  mutable std::mutex FLock;
  std::deque<rtl::Ref<ITask>> FItems;
};

// Brings one order to a cash station.
class TOpenOrderAtCashTask : public ITask {
public:
  TOpenOrderAtCashTask(const TBriskoParams* aParams, std::string aNetName, std::string aCardID,
                       std::string aOrderXML);
  void RunTask(TLog& aLog, TTaskList& aTasks) override;
  const std::string& OrderXML() const { return FOrderXML; }
  const std::string& CardID() const { return FCardID; }
  const std::string& NetName() const { return FNetName; }

private:
  TBriskoParams FParams;
  std::string FOrderXML;
  std::string FCardID;
  std::string FNetName;
};

// Deletes an order document on the web server once its check was accepted.
class TDeleteURLTask : public ITask {
public:
  TDeleteURLTask(const TBriskoParams* aParams, std::string aCardID);
  void RunTask(TLog& aLog, TTaskList& aTasks) override;
  const std::string& CardID() const { return FCardID; }

private:
  TBriskoParams FParams;
  std::string FCardID;
};

class TBriskoIntClass final : public vantor::tInterfaceClass {
public:
  constexpr TBriskoIntClass() = default;
  void FillDLLInfo(vantor::tDLLInfo* DLLInfo) const override;
  int32_t CurrentDLLVersion() const override;
  vantor::tInterfaceCommon* Create(int32_t aNumber) const override;
};
const TBriskoIntClass& BriskoIntClass();

class TBriskoInt : public vantor::tInterfaceCommon {
public:
  explicit TBriskoInt(int32_t aNumber);
  // The same with the log in a file of the caller's choosing.
  TBriskoInt(int32_t aNumber, std::string logFileName);
  ~TBriskoInt() override;  // flushes the log; queued tasks are dropped unrun

  const vantor::tInterfaceClass& ClassType() const override { return BriskoIntClass(); }
  bool ImplementsServerInterface() const override { return true; }

  int32_t Initialize() override;
  void GetErrorMessageFormat(int32_t err, char* Buffer, int32_t MaxLen) override;
  uint32_t TimerPeriod() override { return 50; }
  void TimerProc() override;

  // A card at a cash station: fetches the card's order document, waiting for
  // the fetch thread, and queues it for the station (0) or reports the
  // failure in the event record (12).
  int32_t GetCardEventInfo(int32_t CashID, void* CardID, vantor::tInterfaceEventInfo* EventInfo) override;
  // Checks that the text is an XML document with the root Order and queues
  // it for the station's server; false, after logging why, when it is not.
  bool AddOrder(int32_t AiCashID, const std::string& AsXMLorder, const std::string& aCardID);

  std::string GetStrParam(int32_t ParamNo);
  int32_t GetIntParam(int32_t ParamNo);

  // Appends a task to the queue under the driver's lock.
  void QueueTask(rtl::Ref<ITask> task);

  const TBriskoParams& Params() const { return FParams; }
  TLog& Log() { return *FLog; }
  TTaskList& Tasks() { return FTasks; }

protected:
  std::atomic<bool> LockTimer{false};
  TTaskList FTasks;
  rtl::TCriticalSection cs;
  TBriskoParams FParams;  // before FLog: the log opens with its level
  rtl::Owned<TLog> FLog;
};

// Makes TBriskoInt the class the framework instantiates.
void InitModule_main();
void DoneModule_main();

}  // namespace brsk
