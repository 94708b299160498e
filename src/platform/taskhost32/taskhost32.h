/* taskhost32: the platform's task library, as a shared library of its own.
 *
 * A trusted task is a thread that this library creates: it has a task handle
 * and a task record, and it waits for signals through WaitSignal. Any other
 * thread is an ordinary thread: GetTaskHandle gives -1 there and GetTaskInfo
 * has no record for it.
 *
 * How this library works inside:
 *  - every task runs on a std::thread of its own; the handle lives in a
 *    thread-local, and the records in a table behind one lock;
 *  - the stack size asked of NewTask is a hint: tasks get the system's default
 *    thread stack, never less, because a task that serialises objects needs
 *    far more than the 32 KB callers traditionally ask for;
 *  - signals are queued per task; WaitSignal takes the first queued signal of
 *    the type asked for, or returns 0 when the time-out passes; the signal
 *    type 0x7FFFFFFF is never sent, so a wait for it is a plain timed wait
 *    that other tasks' work goes on during;
 *  - the signal-exists handle is set while any task has a signal queued;
 *    WaitForHandle waits on it as WaitForSingleObject would;
 *  - the sleep period (GetSystemSleepTime) is 0 unless SetSystemSleepTime
 *    changes it; the no-switch mode is off unless SetNoSwitchMode sets it;
 *  - IsInitializeFinalize is true while the library shuts down; shut-down wakes
 *    every waiting task and joins every task thread;
 *  - TasksVersion is 122.
 */
#ifndef TASKHOST32_H
#define TASKHOST32_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(TASKHOST32_BUILD)
#    define TASKHOST32_API __declspec(dllexport)
#  else
#    define TASKHOST32_API __declspec(dllimport)
#  endif
#else
#  define TASKHOST32_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*TTaskBody)(void);
/* A handle of this library (the signal-exists handle). */
typedef uintptr_t TTaskHostHandle;

#define TH_TASKS_VERSION 122
#define TH_sgIllegalSignal 0x7FFFFFFF
#define TH_INFINITE 0xFFFFFFFFu

#pragma pack(push, 1)

/* A task's record. Fields the layer above never reads are kept 0; pointers it
 * never reads are 32-bit, so on 32-bit targets the record is 124 bytes with
 * `parameter` at 84 and `ThreadID` at 112. On 64-bit targets `parameter` is a
 * full pointer and what follows it moves by 4 bytes. */
typedef struct TTaskInfo {
  int32_t ParentTask;        /* 0 */
  uint8_t Used;              /* 4 */
  uint8_t Started;           /* 5 */
  uint8_t Stop;              /* 6 */
  uint8_t WaitFlags;         /* 7: wfInWaiting 0, wfIgnoreOther 1 */
  int32_t WaitSignalType;    /* 8 */
  uint32_t WaitUntil;        /* 12 */
  uint32_t Proc;             /* 16 */
  uint32_t TotalRunTime;     /* 20 */
  uint8_t Comment[60];       /* 24: length byte + up to 59 characters */
  void* parameter;           /* 84: the parameter given to NewTask */
  int32_t LocalQueueSize;
  int32_t LocalQueueAllocated;
  uint32_t LocalQueue;
  uint32_t ErrorInfo;
  int32_t InternalInfo[2];
  uint32_t ThreadID;         /* the system's identifier of the task's thread */
  uint32_t ThreadVarInfo;
  int32_t ThreadVarSize;
} TTaskInfo;

typedef struct TSignal {
  int32_t Task;   /* the sender's handle, -1 from an ordinary thread */
  int32_t Value;  /* the signal type */
  int32_t wParam;
  int32_t lParam;
} TSignal;

#pragma pack(pop)

/* Starts a task running Body on a thread of its own; Comment is a short string
 * (length byte and up to 255 characters) naming it, of which the record keeps
 * 59. Gives the new handle, or a negative value when no task was made. */
TASKHOST32_API int32_t NewTask(TTaskBody Body, int32_t StackSize, uint8_t Flag, const uint8_t* Comment,
                               void* Parameter, int32_t Reserved);
TASKHOST32_API int32_t GetTaskHandle(void);
TASKHOST32_API TTaskInfo* GetTaskInfo(int32_t Task);
TASKHOST32_API uint8_t WaitSignal(int32_t SignalType, TSignal* Signal, uint32_t Timeout);
TASKHOST32_API uint32_t GetSystemSleepTime(void);
TASKHOST32_API TTaskHostHandle GetSignalExistsHandle(void);
TASKHOST32_API uint8_t GetNoSwitchMode(void);
TASKHOST32_API uint8_t IsInitializeFinalize(void);
TASKHOST32_API int32_t TasksVersion(void);
TASKHOST32_API uint8_t IsInTrustedThread(void);

/* Administration of this implementation. */
/* Queues a signal for a task; 0 when there is no such task or the type is
 * 0x7FFFFFFF. */
TASKHOST32_API uint8_t SendSignal(int32_t Task, int32_t SignalType, int32_t wParam, int32_t lParam);
TASKHOST32_API void SetSystemSleepTime(uint32_t Milliseconds);
TASKHOST32_API void SetNoSwitchMode(uint8_t On);
/* Waits for a handle of this library up to Timeout ms; 1 when it is set, 0 on
 * a time-out or an unknown handle. */
TASKHOST32_API uint8_t WaitForHandle(TTaskHostHandle Handle, uint32_t Timeout);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(offsetof(TTaskInfo, Comment) == 24);
static_assert(offsetof(TTaskInfo, parameter) == 84);
static_assert(sizeof(TSignal) == 16);
static_assert(offsetof(TTaskInfo, ThreadID) == (sizeof(void*) == 4 ? 112 : 116));
static_assert(sizeof(TTaskInfo) == (sizeof(void*) == 4 ? 124 : 128));
#endif

#endif /* TASKHOST32_H */
