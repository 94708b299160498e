// Error reporting: the one way failures and traces travel through the system.
//
// A site reports by code through ProcessError: with its own descriptor (a
// tPERec, module-wide and named err + code), or in the plain forms (a code and
// a text; a code, a format and parameters). The report is one tNewErrorInfo
// record handed to faultlog32, which logs it; a report that must raise raises
// ProcessErrorException with the text faultlog32 left in the thread's block.
// Codes below 100 are traces: no exception context, never raised.
//
// The exceptions of the unit live here too: ProcessErrorException (a code and
// an optional serialised parameter block) and LastErrorException (built from
// the thread's last error).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/errors_faultlog.h"
#include "base/stdtypes.h"
#include "platform/faultlog32/faultlog32.h"
#include "rtl/Format.h"
#include "rtl/os/GlobalMem.h"
#include "rtl/rtti/Object.h"

namespace rtl {
class TPersistent;
}

namespace base {

// ---- Levels, states, log types ---------------------------------------------

enum : uint8_t {
  llUndefined = 0,
  llFatal = 1,
  llSevere = 2,
  llError = 3,
  llWarning = 4,
  llInfo = 5,
  llDebug = 6,
  llTalkative = 7,
};

// Bit numbers of tErrorState.
enum tErrorStateType : uint8_t {
  esIgnoreStack = 0,
  esNeedWriteHeader = 1,
  esNoStackDump = 2,
  esLogManyTimes = 3,
  esNoAdditionToErrorText = 4,
  esNoTranslate = 5,
  esGetWinErrorOn0 = 6,
};
using tErrorState = uint8_t;
constexpr tErrorState ErrorStateBit(tErrorStateType t) { return static_cast<tErrorState>(1u << t); }

enum tLogType : uint8_t { lgErrors = 0, lgDebug = 1, lgTaskDump = 2, lgFatal = 3, lgUser2 = 4, lgUser3 = 5 };

enum tRaiseExceptionType : uint8_t { retYes = 0, retNo = 1, retAsNeedRaise = 2 };

// ---- Records ----------------------------------------------------------------

// The descriptor of one error site. Declared constinit at namespace scope and
// changed at run time only through its countdown `i`, which every thread
// reporting through the descriptor shares:
//   constinit base::tPERec err3485{3485, 1, 0, 0, 0, 0, "Attribute %s not found"};
struct tPERec {
  int32_t n;                 // the code
  uint8_t e;                 // non-zero: a code of 100 or more raises
  uint8_t ns;                // non-zero: no stack dump
  uint8_t ne;                // non-zero: nothing added to the error text
  uint8_t nw;                // non-zero: the OS error code is not taken
  std::atomic<uint16_t> i;   // ignore countdown, 0 = off
  const char* s;             // the message format
  uint8_t reserved[7];
  uint8_t ll;                // log level, 0 = derived
};

using ::tErrorInfo;
using ::tNewErrorInfo;
static_assert(sizeof(tNewErrorInfo) == 6693);
static_assert(offsetof(tNewErrorInfo, OldExceptionText) == 264);
static_assert(offsetof(tNewErrorInfo, OldExceptionLongText) == 544);
static_assert(offsetof(tNewErrorInfo, ToIgnoreOnce) == 6692);
static_assert(sizeof(tErrorInfo) == 320);

// ---- Module state -----------------------------------------------------------

inline constexpr int32_t DefSkipLevels = 1;
inline constexpr char ZemtaErrorFormat[] = "ZEMTAERR(%d):%s";
// The size of the thread's error block as faultlog32 reports it (start-up).
extern int32_t ErrorInfoSize;
// Levels of OS frames the 32-bit frame walk would skip; kept for the record,
// the walk itself is not done (ExcEBP is always 0).
extern int32_t OsCallLevels;

// ---- Reporting ----------------------------------------------------------------

void ProcessError(tPERec& Rec, rtl::ArrayOfConst Params = {});
void ProcessError(tPERec& Rec, std::initializer_list<rtl::TVarRec> Params);
void ProcessError(int32_t Code, const std::string& Text);
void ProcessError(int32_t Code, const std::string& Format, rtl::ArrayOfConst Params);
void ProcessError(int32_t Code, const std::string& Format, std::initializer_list<rtl::TVarRec> Params);

// Declares codes expected: faultlog32 then asks for a raise of them.
void ExceptError(std::span<const int32_t> Codes);
void ExceptError(std::initializer_list<int32_t> Codes);

// "ZEMTAERR(<code>):<text>", or the text without its first character when
// that character is \x01.
std::string ErrorMessageForException(int32_t Code, const std::string& Text);
// The message of the exception being handled ("Unknown exception" when it
// cannot be read); empty when none is being handled.
std::string ExceptObjectMessage();
void OutStringToLog(tLogType LogType, const char* Text);

// The exception being handled now, as error reporting sees it: none between
// SaveErrorInfo and RestoreErrorInfo.
std::exception_ptr CurrentHandledException();

// ---- Saving the thread's error state --------------------------------------------

// A copy of the thread's error block and the exception that was being handled.
// A copy that goes without RestoreErrorInfo (the work inside the bracket
// raised) still ends its bracket, so the thread's later reports take the
// exception context again.
struct TSavedErrorInfo {
  std::vector<uint8_t> Block;
  std::exception_ptr ExceptObject;

  TSavedErrorInfo() = default;
  TSavedErrorInfo(const TSavedErrorInfo&) = delete;
  TSavedErrorInfo& operator=(const TSavedErrorInfo&) = delete;
  ~TSavedErrorInfo() { EndBracket(); }

private:
  friend std::unique_ptr<TSavedErrorInfo> SaveErrorInfo();
  friend void RestoreErrorInfo(std::unique_ptr<TSavedErrorInfo> Saved, bool RaiseNew);
  void EndBracket() noexcept;
  // The bracket depth of the thread that opened it; null once ended.
  int* FBracketDepth = nullptr;
};

// Copies the thread's block and takes the handled exception along; until the
// matching RestoreErrorInfo no exception counts as being handled, so reports
// made meanwhile carry no exception context.
std::unique_ptr<TSavedErrorInfo> SaveErrorInfo();
// Puts the copy back and releases it; raises the saved exception when RaiseNew
// is true and one was saved (with none saved, nothing is raised).
void RestoreErrorInfo(std::unique_ptr<TSavedErrorInfo> Saved, bool RaiseNew);

// Save in the constructor, restore without raising in the destructor.
class ErrorStateGuard {
public:
  ErrorStateGuard() : FSaved(SaveErrorInfo()) {}
  ~ErrorStateGuard() {
    if (FSaved) RestoreErrorInfo(std::move(FSaved), false);
  }
  ErrorStateGuard(const ErrorStateGuard&) = delete;
  ErrorStateGuard& operator=(const ErrorStateGuard&) = delete;
  // Restores now and raises the saved exception again.
  void RestoreAndRaise() { RestoreErrorInfo(std::move(FSaved), true); }

private:
  std::unique_ptr<TSavedErrorInfo> FSaved;
};

// ---- Pass-throughs of faultlog32 -----------------------------------------------

int32_t LastError();
std::string LastErrorMessage();
void EnterProtocolStack();
void LeaveProtocolStack();
int32_t ErrorsInStack();
int32_t ErrorInStackPos(int32_t Pos);
tErrorInfo* GetErrorInfoPtr();
void IgnoreError(int32_t Code);
// Sites that build costly trace texts ask first.
bool NeedProcessForCode(int32_t Code);

// The millisecond clock of the log-cut cadence (the OS tick count unless a
// test puts its own in); gives the previous one.
using TTickSource = uint32_t (*)();
TTickSource SetErrorsTickSource(TTickSource source);

// ---- Exceptions -------------------------------------------------------------------

// A handle of a movable global memory block.
using HGLOBAL = rtl::os::HGLOBAL;

// The serialised parameter object of an exception: a global memory block.
// Every copy of the exception shares one TParamBlock, so the block is freed
// exactly once, when the last copy goes.
class TParamBlock {
public:
  using Releaser = void (*)(HGLOBAL handle);
  explicit TParamBlock(HGLOBAL handle) : FHandle(handle) {}
  ~TParamBlock();
  TParamBlock(const TParamBlock&) = delete;
  TParamBlock& operator=(const TParamBlock&) = delete;

  HGLOBAL Handle() const { return FHandle; }
  // Hands the block to the caller: it is no longer freed here.
  HGLOBAL Detach() { return std::exchange(FHandle, HGLOBAL{0}); }

private:
  HGLOBAL FHandle;
};

// How blocks are freed: rtl::os::GlobalFree unless a test counts them
// (nullptr: GlobalFree again); gives the previous one.
TParamBlock::Releaser SetParamBlockReleaser(TParamBlock::Releaser releaser);

class IExceptionParam {
public:
  virtual HGLOBAL GetParamMem() const = 0;
  // Does not free the block set before: whoever replaces it has taken it.
  virtual void SetParamMem(HGLOBAL handle) = 0;
  virtual int32_t GetParamSize() const = 0;
  virtual void SetParamSize(int32_t size) = 0;

protected:
  ~IExceptionParam() = default;
};

class ProcessErrorException : public tInterfacedException, public IExceptionParam {
public:
  // Message := ErrorMessageForException(Code, Message).
  ProcessErrorException(int32_t Code, const std::string& Message);
  // The same, then SetParamObj(ParamObj); ParamObj may be nil.
  ProcessErrorException(int32_t Code, const std::string& Message, rtl::Owned<rtl::TPersistent> ParamObj);

  const char* ClassName() const noexcept override { return "ProcessErrorException"; }
  int32_t GetErrorCode() const override { return ErrorCode; }

  HGLOBAL GetParamMem() const override { return FParam ? FParam->Handle() : 0; }
  void SetParamMem(HGLOBAL handle) override;
  int32_t GetParamSize() const override { return FParamSize; }
  void SetParamSize(int32_t size) override { FParamSize = size; }
  // The shared block (null when none); copies of this exception hold the same.
  const std::shared_ptr<TParamBlock>& ParamBlock() const { return FParam; }

  // The parameter object read back from the block (once; later calls give the
  // same object), nil without a block. A block that cannot be read raises and
  // stays for a later try. The thread's error state is kept either way.
  rtl::TPersistent* GetParamObj();
  // Replaces the block with Obj in the one-stream form of the object
  // serialisation (mask "*"), or clears it for nil. The exception takes Obj
  // and frees it. A failure to write leaves no block and passes on; the
  // thread's error state is kept either way.
  void SetParamObj(rtl::Owned<rtl::TPersistent> Obj);
  rtl::TPersistent* ParamObj() { return GetParamObj(); }

  int32_t ErrorCode = 0;

protected:
  struct TDeferred {};
  // For classes whose message and code come from a later step.
  explicit ProcessErrorException(TDeferred) {}

private:
  std::shared_ptr<TParamBlock> FParam;
  int32_t FParamSize = 0;
  // The object read from the block; copies made after the reading share it.
  std::shared_ptr<rtl::TPersistent> fParamObj;
};

// A ProcessErrorException built from the thread's last error as faultlog32
// recorded it: the message unchanged (no "ZEMTAERR" form), the code LastError.
class LastErrorException : public ProcessErrorException {
public:
  LastErrorException() : ProcessErrorException(TDeferred{}) { LastErrorException::AutoCreate(); }

  const char* ClassName() const noexcept override { return "LastErrorException"; }
  // The second phase of construction; descendants override it and run their
  // own from their constructors (a C++ constructor cannot dispatch to them).
  virtual void AutoCreate();

  int32_t NetError() const { return ErrorCode; }
  void SetNetError(int32_t code) { ErrorCode = code; }

protected:
  explicit LastErrorException(TDeferred d) : ProcessErrorException(d) {}
};

// ---- Start-up ----------------------------------------------------------------------

void InitModule_errors();
void DoneModule_errors();

}  // namespace base
