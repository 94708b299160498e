/*
 * Turns an error code and a text into a record for the fault log and, where called for, into a
 * thrown ProcessErrorException. The descriptor form and the plain forms both fill a tNewErrorInfo,
 * add the OS error and the handled exception for codes from 100 up, and end in CommonProcessing,
 * which logs and decides about raising. SaveErrorInfo and RestoreErrorInfo bracket work that must
 * not disturb the thread's error state; a thread-local depth hides the handled exception in
 * between. The cut counters, the clock and the block releaser are process-wide atomics.
 */
#include "base/errors.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <typeinfo>

#include "rtl/os/Os.h"

namespace base {

int32_t ErrorInfoSize = 0;
int32_t OsCallLevels = 2;

namespace {

// Depth of SaveErrorInfo brackets on this thread: inside one no exception
// counts as being handled.
thread_local int tlsSuppressDepth = 0;

// The log-cut cadence, shared by every reporting thread.
std::atomic<int32_t> gCutCount{0};
std::atomic<uint32_t> gLastCut{0};
std::atomic<TTickSource> gTickSource{&rtl::os::TickCount};

void FreeGlobalBlock(HGLOBAL handle) { rtl::os::GlobalFree(handle); }
std::atomic<TParamBlock::Releaser> gParamReleaser{&FreeGlobalBlock};

// Plain int, not atomic: start-up and shutdown calls must not overlap between threads.
int gInitCount = 0;

constexpr uint32_t kCutEveryMs = 30000;
constexpr int32_t kCutEveryMessages = 100;
constexpr size_t kFullTextThreshold = 256;

// Reads a length-prefixed string: the first byte is the length and no terminator is needed. The
// view points into the caller's buffer and is good only as long as that buffer stays unchanged.
std::string_view ShortText(const uint8_t* s) { return {reinterpret_cast<const char*>(s + 1), s[0]}; }

// Cuts at 255 bytes, the most a one-byte length can hold: a 300-byte text is stored with length
// 255 and its last 45 bytes are dropped. The cut counts bytes, so it can split a multi-byte
// character. The destination needs room for the length byte plus the stored text.
void SetShortText(uint8_t* dst, std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  dst[0] = static_cast<uint8_t>(n);
  if (n) std::memcpy(dst + 1, text.data(), n);
}

// Folds only A to Z, so the result does not depend on the locale.
bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// What error reporting reads of an exception object.
struct ExceptionFacts {
  std::string ClassName;
  std::string Message;
  uint32_t Address = 0;  // opaque and never 0 or 1: there is an exception
};

// Keeps the low 32 bits of the address and moves 0 and 1 up to 2. In ErrAddr, 0 stands for no
// exception and 1 for EAbort, so a real exception must not produce either. The value is a mark,
// not a pointer to follow.
uint32_t OpaqueAddress(const void* object) {
  const auto value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(object));
  return value > 1 ? value : 2;
}

// Rethrows the exception to learn its type, as an exception_ptr cannot be looked into directly.
// Handlers are tried in order, so an exception that offers IExceptionInfo is read through it even
// when it also matches a later handler. Copying the texts can itself throw, which is why both
// callers wrap the call in a try block.
ExceptionFacts Inspect(const std::exception_ptr& p) {
  ExceptionFacts f;
  try {
    std::rethrow_exception(p);
  } catch (const IExceptionInfo& e) {
    f.ClassName = std::string(ShortText(e.ClassNamePtr()));
    const char* message = e.GetErrorMessage();
    f.Message = message ? message : "";
    f.Address = OpaqueAddress(&e);
  } catch (const rtl::Exception& e) {
    f.ClassName = e.ClassName();
    f.Message = e.Message();
    f.Address = OpaqueAddress(&e);
  } catch (const std::exception& e) {
    f.ClassName = typeid(e).name();
    f.Message = e.what();
    f.Address = OpaqueAddress(&e);
  } catch (...) {
    f.Message = "Unknown exception";
    f.Address = OpaqueAddress(nullptr);
  }
  return f;
}

// Every report starts from this; the long buffers stay untouched, faultlog32
// reads them only up to their lengths.
void SetUpRecord(tNewErrorInfo& r, int32_t code) {
  r.Size = static_cast<int32_t>(sizeof(tNewErrorInfo));
  r.State = 0;
  r.Reserved = 0;
  r.OldExceptionText[0] = 0;
  r.ExcEBP = 0;
  r.ErrAddr = 0;
  r.WinErr = 0;
  r.LogLevel = 0;
  r.OldExceptionLongTextLen = 0;
  r.LongLastErrorMessageLen = 0;
  r.ToIgnoreOnce = 0;
  r.WriteTo = 0;
  r.ErrorMessage[0] = 0;
  r.Code = code;
}

// The context of a report of 100 or more: the OS error and what is known of
// the exception being handled. Nothing here may stop the report.
void TakeContext(tNewErrorInfo& r, bool takeOsError, uint32_t osError) {
  if (takeOsError) r.WinErr = osError;
  const std::exception_ptr p = CurrentHandledException();
  if (!p) return;
  try {
    r.ExcEBP = 0;  // no frame walk on this platform
    const ExceptionFacts f = Inspect(p);
    // An EAbort is reported by the mark 1 alone, without its text.
    if (SameTextIgnoringCase(f.ClassName, "EAbort")) {
      r.ErrAddr = 1;
      r.OldExceptionText[0] = 0;
      r.OldExceptionLongTextLen = 0;
    } else {
      r.ErrAddr = f.Address;
      SetShortText(r.OldExceptionText, f.Message);
      // The same message goes in twice: up to 255 bytes in the short field, and up to the size of
      // the long buffer here, with its length kept separately.
      const size_t n = std::min<size_t>(f.Message.size(), sizeof r.OldExceptionLongText);
      std::memcpy(r.OldExceptionLongText, f.Message.data(), n);
      r.OldExceptionLongTextLen = static_cast<int32_t>(n);
    }
    r.LongLastErrorMessageLen = 0;
  } catch (...) {
  }
}

// Asks for a log cut on the 101st report since the last cut, or when more than 30000 ms have
// passed. The signed difference survives the wrap of the 32-bit tick count: last 0xFFFFFF00 and
// now 0x00000100 give 512 ms.
void CutCadence(IFaultLog& fl) {
  const uint32_t now = gTickSource.load()();
  const int32_t count = gCutCount.fetch_add(1) + 1;
  uint32_t last = gLastCut.load();
  if (count > kCutEveryMessages || static_cast<int32_t>(now - last) > static_cast<int32_t>(kCutEveryMs)) {
    fl.CutErrorFileIfNeed();
    gCutCount.store(0);
    gLastCut.store(now);
  } else if (last == 0) {
    // Zero means no start time yet. A first report at tick 5000 only records 5000, so the time
    // limit is passed after tick 35000. The exchange keeps a time that another thread stored
    // first.
    gLastCut.compare_exchange_strong(last, now);
  }
}

// Shared end of all reports; it either returns or throws ProcessErrorException. Formatting and log
// upkeep are wrapped so that their failures cannot replace the error being reported.
void CommonProcessing(tNewErrorInfo& r, rtl::ArrayOfConst params, tRaiseExceptionType kind) {
  IFaultLog& fl = FaultLog();
  const bool toProcess = fl.NeedProcessForCode(r.Code);
  std::string fullText;
  if (toProcess) {
    try {
      fullText = rtl::Format(ShortText(r.ErrorMessage), params);
    } catch (...) {
      fullText.clear();  // faultlog32 formats on its own and falls back to the raw text
    }
  }
  bool needRaise = false;
  // Called even when the code is not to be processed, because needRaise comes from here and the
  // raise decision below depends on it.
  fl.ProcessFormatErrorRec(r, needRaise, params);
  if (toProcess) {
    try {
      if (fullText.size() > kFullTextThreshold) {
        const std::string line = "Full text for " + std::to_string(r.Code) + ": " + fullText;
        fl.OutStringToLog(lgErrors, line.c_str());
      }
      CutCadence(fl);
    } catch (...) {
    }
  }
  // Traces are never raised, whatever the library answers.
  const bool raise = kind == retYes || (kind == retAsNeedRaise && needRaise && r.Code >= 100);
  if (!raise) return;
  std::string message;
  // Read after the record was handled, since that call leaves the final text in the thread's
  // block. Without a block the exception carries an empty text.
  if (tErrorInfo* b = fl.GetErrorInfoPtr()) {
    message = std::string(ShortText(b->FLastErrorMessage));
    b->WasErrorInProtocolStack = b->InProtocolStack;
  }
  throw ProcessErrorException(r.Code, message);
}

void PlainForm(int32_t code, const std::string& format, rtl::ArrayOfConst params) {
  const uint32_t osError = rtl::os::LastOsError();  // before anything can change it
  tNewErrorInfo r;
  SetUpRecord(r, code);
  if (code >= 100) TakeContext(r, true, osError);
  SetShortText(r.ErrorMessage, format);
  r.LogLevel = code >= 100 ? llError : llDebug;
  CommonProcessing(r, params, retAsNeedRaise);
}

}  // namespace

// ---- Reporting ------------------------------------------------------------------

void ProcessError(tPERec& Rec, rtl::ArrayOfConst Params) {
  const uint32_t osError = rtl::os::LastOsError();
  tNewErrorInfo r;
  SetUpRecord(r, Rec.n);
  const bool isError = Rec.n >= 100;
  if (isError) TakeContext(r, Rec.nw == 0, osError);
  // The level is decided on the countdown as it is before this report.
  const uint16_t countdown = Rec.i.load();
  r.LogLevel = Rec.ll ? Rec.ll : uint8_t{!isError ? llDebug : countdown >= 1 ? llWarning : llError};
  SetShortText(r.ErrorMessage, Rec.s ? Rec.s : "");

  IFaultLog& fl = FaultLog();
  const bool toProcess = fl.NeedProcessForCode(Rec.n);
  // With no raise wanted and no processing due there is nothing left to do. A descriptor with e
  // set goes on, since it may still have to raise.
  if (Rec.e == 0 && !toProcess) return;
  if (isError && Rec.e != 0) fl.ExceptError(Rec.n);
  if (isError && toProcess) {
    uint16_t v = Rec.i.load();
    // The countdown stops at 1 and v keeps the value from before the decrement. With i = 3 the
    // first two reports lower it to 2 and 1, and the third and later ones find 1 and call
    // IgnoreError. With 0 neither happens. The weak exchange reloads v when another thread got in
    // between.
    while (v > 1 && !Rec.i.compare_exchange_weak(v, static_cast<uint16_t>(v - 1))) {
    }
    if (v == 1) fl.IgnoreError(Rec.n);
  }
  r.State = ErrorStateBit(esLogManyTimes);
  if (Rec.ns) r.State |= ErrorStateBit(esNoStackDump);
  if (Rec.ne) r.State |= ErrorStateBit(esNoAdditionToErrorText);
  // Unlike the plain forms, a descriptor decides the raise itself: faultlog32's needRaise answer
  // has no effect here.
  CommonProcessing(r, Params, Rec.e != 0 && isError ? retYes : retNo);
}

void ProcessError(tPERec& Rec, std::initializer_list<rtl::TVarRec> Params) {
  ProcessError(Rec, rtl::ArrayOfConst(Params.begin(), Params.size()));
}

void ProcessError(int32_t Code, const std::string& Text) { PlainForm(Code, Text, {}); }

void ProcessError(int32_t Code, const std::string& Format, rtl::ArrayOfConst Params) {
  PlainForm(Code, Format, Params);
}

void ProcessError(int32_t Code, const std::string& Format, std::initializer_list<rtl::TVarRec> Params) {
  PlainForm(Code, Format, rtl::ArrayOfConst(Params.begin(), Params.size()));
}

void ExceptError(std::span<const int32_t> Codes) {
  IFaultLog& fl = FaultLog();
  for (int32_t code : Codes) fl.ExceptError(code);
}

void ExceptError(std::initializer_list<int32_t> Codes) {
  ExceptError(std::span<const int32_t>(Codes.begin(), Codes.size()));
}

std::string ErrorMessageForException(int32_t Code, const std::string& Text) {
  if (!Text.empty() && Text[0] == '\x01') return Text.substr(1);
  // Code 3485 with the text "abc" gives "ZEMTAERR(3485):abc".
  return rtl::Format(ZemtaErrorFormat, {Code, Text});
}

std::string ExceptObjectMessage() {
  const std::exception_ptr p = CurrentHandledException();
  if (!p) return {};
  try {
    return Inspect(p).Message;
  } catch (...) {
    return "Unknown exception";
  }
}

void OutStringToLog(tLogType LogType, const char* Text) { FaultLog().OutStringToLog(LogType, Text ? Text : ""); }

std::exception_ptr CurrentHandledException() {
  if (tlsSuppressDepth > 0) return nullptr;
  return std::current_exception();
}

// ---- Saving the thread's error state ------------------------------------------------

std::unique_ptr<TSavedErrorInfo> SaveErrorInfo() {
  auto saved = std::make_unique<TSavedErrorInfo>();
  IFaultLog& fl = FaultLog();
  if (const tErrorInfo* b = fl.GetErrorInfoPtr()) {
    // Falls back to asking faultlog32 when InitModule_errors has not set the size yet.
    const int32_t size = ErrorInfoSize > 0 ? ErrorInfoSize : fl.GetErrorInfoSize();
    const auto* bytes = reinterpret_cast<const uint8_t*>(b);
    saved->Block.assign(bytes, bytes + std::max<int32_t>(size, 0));
  }
  // Must come before the depth is raised, or it would return null. For the same reason a bracket
  // nested in another one saves no exception.
  saved->ExceptObject = CurrentHandledException();
  ++tlsSuppressDepth;
  saved->FBracketDepth = &tlsSuppressDepth;
  return saved;
}

// Can run twice, from RestoreErrorInfo and again from the destructor; the cleared pointer makes
// the second run do nothing.
void TSavedErrorInfo::EndBracket() noexcept {
  // Only on the thread that opened the bracket: another thread's depth is not ours to lower.
  if (FBracketDepth == &tlsSuppressDepth && tlsSuppressDepth > 0) --tlsSuppressDepth;
  FBracketDepth = nullptr;
}

void RestoreErrorInfo(std::unique_ptr<TSavedErrorInfo> Saved, bool RaiseNew) {
  if (!Saved) return;
  Saved->EndBracket();
  // Moved out so that it outlives the release of Saved and can be raised last, once the block is
  // back in place.
  std::exception_ptr e = std::move(Saved->ExceptObject);
  Saved->ExceptObject = nullptr;
  if (tErrorInfo* b = FaultLog().GetErrorInfoPtr(); b && !Saved->Block.empty()) {
    std::memcpy(b, Saved->Block.data(), Saved->Block.size());
    // The copied block may hold an exception reference from the time of saving; it is cleared, and
    // the exception itself travels in the exception_ptr.
    b->ExceptObject = 0;
  }
  Saved.reset();
  // A bracket opened outside any handler saved no exception: nothing to raise.
  if (RaiseNew && e) std::rethrow_exception(e);
}

// ---- Pass-throughs ------------------------------------------------------------------

int32_t LastError() { return FaultLog().LastError(); }
std::string LastErrorMessage() { return FaultLog().LastErrorMessage(); }
void EnterProtocolStack() { FaultLog().EnterProtocolStack(); }
void LeaveProtocolStack() { FaultLog().LeaveProtocolStack(); }
int32_t ErrorsInStack() { return FaultLog().ErrorsInStack(); }
int32_t ErrorInStackPos(int32_t Pos) { return FaultLog().ErrorInStackPos(Pos); }
tErrorInfo* GetErrorInfoPtr() { return FaultLog().GetErrorInfoPtr(); }
void IgnoreError(int32_t Code) { FaultLog().IgnoreError(Code); }
bool NeedProcessForCode(int32_t Code) { return FaultLog().NeedProcessForCode(Code); }

TTickSource SetErrorsTickSource(TTickSource source) {
  return gTickSource.exchange(source ? source : &rtl::os::TickCount);
}

// ---- Exceptions ---------------------------------------------------------------------

TParamBlock::~TParamBlock() {
  if (FHandle == 0) return;
  // The releaser is looked up when the block is freed, not when it was created, so a replacement
  // also applies to existing blocks.
  if (Releaser release = gParamReleaser.load()) release(FHandle);
}

TParamBlock::Releaser SetParamBlockReleaser(TParamBlock::Releaser releaser) {
  return gParamReleaser.exchange(releaser ? releaser : &FreeGlobalBlock);
}

ProcessErrorException::ProcessErrorException(int32_t Code, const std::string& Message)
    : tInterfacedException(ErrorMessageForException(Code, Message)), ErrorCode(Code) {}

void ProcessErrorException::SetParamMem(HGLOBAL handle) {
  // Setting the same handle again must stop here: a second TParamBlock for it would free the
  // memory twice. The object already read from the block stays valid too.
  if (FParam && FParam->Handle() == handle) return;
  // Other copies keep the block they share (the last of them frees it); a
  // block this copy alone held has been taken by whoever replaces it.
  if (FParam && FParam.use_count() == 1) FParam->Detach();
  FParam = handle ? std::make_shared<TParamBlock>(handle) : nullptr;
  // The cached object belongs to the previous block, so the next GetParamObj must read afresh.
  fParamObj.reset();
}

void LastErrorException::AutoCreate() {
  // SetMessage stores the text directly, bypassing ErrorMessageForException and its prefix.
  SetMessage(base::LastErrorMessage());
  ErrorCode = base::LastError();
}

// ---- Start-up -----------------------------------------------------------------------

void InitModule_errors() {
  // Nested calls are only counted; the first one does the work.
  if (gInitCount++ > 0) return;
  ErrorInfoSize = FaultLog().GetErrorInfoSize();
  // Windows 2000 (5.0) would need one more OS frame level; it is not a target.
  OsCallLevels = 2;
}

void DoneModule_errors() {
  // Releases nothing. Once the count is back at zero, the next InitModule_errors reads the block
  // size again.
  if (gInitCount > 0) --gInitCount;
}

}  // namespace base
