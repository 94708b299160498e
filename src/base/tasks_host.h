// The seam between the task layer and taskhost32.
//
// The task layer reaches the task library, and the two system waits it needs
// beside it, only through ITaskHost. The table over the real taskhost32 is in
// place from the start; a test installs a scripted fake (SetTaskHost) to play
// tasks, sleep periods and library versions that the real one never shows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/taskhost32/taskhost32.h"

namespace base {

class ITaskHost {
public:
  virtual ~ITaskHost() = default;
  // Whether the task library is loaded in this process.
  virtual bool Loaded() = 0;
  // An entry point of the loaded library by name; nullptr when it has none.
  virtual void* FindProc(const char* name) = 0;

  // Comment: the task's name, at most 255 characters.
  virtual int32_t NewTask(TTaskBody body, int32_t stackSize, bool flag, const std::string& comment,
                          void* parameter, int32_t reserved) = 0;
  virtual int32_t GetTaskHandle() = 0;
  virtual TTaskInfo* GetTaskInfo(int32_t task) = 0;
  virtual bool WaitSignal(int32_t signalType, TSignal* signal, uint32_t timeout) = 0;
  virtual uint32_t GetSystemSleepTime() = 0;
  virtual TTaskHostHandle GetSignalExistsHandle() = 0;
  virtual bool GetNoSwitchMode() = 0;
  virtual bool IsInitializeFinalize() = 0;

  // The system waits: on a handle of the task library, and a plain sleep.
  virtual void WaitForHandle(TTaskHostHandle handle, uint32_t timeout) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
};

// The table in use. Never null.
ITaskHost& TaskHost();
// Installs a table (nullptr: the real library's again) and binds its optional
// entry point IsInTrustedThread afresh; gives the previous table.
ITaskHost* SetTaskHost(ITaskHost* host);

// Lets go of what the real table holds of the library (start-up's counterpart).
void ReleaseTaskHost32();

}  // namespace base
