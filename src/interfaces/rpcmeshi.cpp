// The RPC client glue: start-up registration with the kernel, the call in
// place or in a trusted task, and the exception of a failed call.
#include "interfaces/rpcmeshi.h"

#include <cstring>
#include <exception>

#include "base/errors_persist.h"
#include "base/errors_storage.h"
#include "base/tasks.h"
#include "interfaces/rpcmeshi_classes.h"
#include "rtl/os/GlobalMem.h"
#include "rtl/os/Os.h"

namespace vantor {

namespace {

// Control crosses the kernel boundary both ways here. RPCExecWArgsVarRecE reaches the kernel
// through CallKernel, directly or by way of TRPCVarRecRunner, and the kernel calls back into the
// ForKernel and Proc functions. An exception must not cross the kernel, so a throwing callback
// answers null or 0 and parks the exception in a thread-local slot, from which CallKernel rethrows
// it. Other failures become ERPCRunCdeclException, built from the calling thread's error state.
// Calls pass gModuleHandle, which is 0 until InitModule_rpcmeshi has run.
constinit RMModuleHandle gModuleHandle = 0;
int gInitCount = 0;

// An exception raised by one of this module's callbacks while the kernel ran
// it; the kernel then fails the call, and the glue raises this instead. A
// plain pointer: thread-local objects with destructors are not safe in every
// module of every target (a DLL's thread-exit order).
thread_local std::exception_ptr* tlsCallbackError = nullptr;

// Must run inside a catch block, where current_exception has a value. The first exception of a
// call wins; later ones are dropped, so the caller sees the cause and not its consequences.
void KeepCallbackError() {
  if (tlsCallbackError) return;
  try {
    tlsCallbackError = new std::exception_ptr(std::current_exception());
  } catch (...) {
    // Without memory the kernel's own failure is what the caller gets.
  }
}

// Empties the slot before returning, so one exception is reported once and the next call on this
// thread starts clean.
std::exception_ptr TakeCallbackError() {
  if (!tlsCallbackError) return nullptr;
  std::exception_ptr e = *tlsCallbackError;
  delete tlsCallbackError;
  tlsCallbackError = nullptr;
  return e;
}

void* ReaderForKernel(void* Obj, void* Structure, void* Data) {
  try {
    return base::CurrentReadPersistent()(static_cast<rtl::TPersistent*>(Obj),
                                         static_cast<base::ITransportStream*>(Structure),
                                         static_cast<base::ITransportStream*>(Data));
  } catch (...) {
    KeepCallbackError();
    return nullptr;
  }
}

uint8_t WriterForKernel(void* Obj, void* Structure, void* Data, const char* Mask) {
  try {
    // dynamic_cast cannot start from void*, so the pointer is first taken as a TObject. A null Obj
    // and an object of another class both end in the EWriteError below.
    auto* obj = dynamic_cast<rtl::TPersistent*>(static_cast<rtl::TObject*>(Obj));
    if (!obj) throw rtl::EWriteError("Only persistent objects can be written");
    base::CurrentWritePersistent()(obj, static_cast<base::ITransportStream*>(Structure),
                                   static_cast<base::ITransportStream*>(Data), Mask ? Mask : "*");
    return 1;
  } catch (...) {
    KeepCallbackError();
    return 0;
  }
}

// *S holds a heap std::string, with null standing for the empty one. Resizing keeps the common
// front part: "abc" with Len 2 becomes "ab", with Len 5 it gains two zero bytes.
uint8_t SetLengthProc(void** S, int32_t Len) {
  try {
    auto* s = static_cast<std::string*>(*S);
    if (Len <= 0) {
      delete s;
      *S = nullptr;
      return 1;
    }
    // The new string is stored in *S before it grows, so it stays reachable if resize throws.
    if (!s) *S = s = new std::string;
    s->resize(static_cast<size_t>(Len));
    return 1;
  } catch (...) {
    KeepCallbackError();
    return 0;
  }
}

// *First points into the array's own storage and goes stale once a later resize moves it. The cast
// relies on TVarRec and RMVarRec sharing one layout.
uint8_t SetArLengthProc(void* A, int32_t Len, RMVarRec** First) {
  try {
    auto* a = static_cast<TArrayOfConst*>(A);
    a->resize(Len < 0 ? 0 : static_cast<size_t>(Len));
    if (First) *First = a->empty() ? nullptr : reinterpret_cast<RMVarRec*>(a->data());
    return 1;
  } catch (...) {
    KeepCallbackError();
    return 0;
  }
}

// *P changes only after the reallocation has returned, so an exception leaves the old block in
// place.
uint8_t ReallocMemProc(void** P, int32_t Len) {
  try {
    if (Len <= 0) {
      base::FreeVarRecBlock(*P);
      *P = nullptr;
      return 1;
    }
    *P = base::ReallocVarRecBlock(*P, static_cast<size_t>(Len));
    return 1;
  } catch (...) {
    KeepCallbackError();
    return 0;
  }
}

// Returns an unlocked handle that the receiver then owns; the block is freed here only when it
// cannot be locked. Failure is reported as 0 alone, with no exception kept.
uint32_t GlobalBlockProc(const void* Bytes, int32_t Size) {
  if (Size < 0) return 0;
  const rtl::os::HGLOBAL h = rtl::os::GlobalAlloc(rtl::os::kGmemMoveable, static_cast<size_t>(Size));
  if (!h) return 0;
  if (void* p = rtl::os::GlobalLock(h)) {
    if (Size > 0 && Bytes) std::memcpy(p, Bytes, static_cast<size_t>(Size));
    rtl::os::GlobalUnlock(h);
    return h;
  }
  rtl::os::GlobalFree(h);
  return 0;
}

// A length byte followed by the characters, without a terminator: "Cash1" is stored as 5 and then
// five bytes. The cut to SNStringMax keeps the copy inside the array.
struct ShortName {
  uint8_t Bytes[SNStringMax + 1];
  explicit ShortName(const std::string& name) {
    const size_t n = std::min(name.size(), SNStringMax);
    Bytes[0] = static_cast<uint8_t>(n);
    std::memcpy(Bytes + 1, name.data(), n);
  }
};

// Returns false for a failure the kernel reports itself, but throws when one of the callbacks
// raised the error.
bool CallKernel(const std::string& server, const std::string& func, TVarRecList args, TArrayOfConst* vars,
                uint32_t timeout, tFindObjectFunc findReturn) {
  const ShortName s(server), f(func);
  // Discards a leftover from earlier callbacks on this thread, which would otherwise be blamed on
  // this call.
  TakeCallbackError();
  const bool ok = RPCExecWArgsVarRec(gModuleHandle, s.Bytes, f.Bytes, reinterpret_cast<const RMVarRec*>(args.data()),
                                     static_cast<int32_t>(args.size()), vars, timeout, findReturn) != 0;
  // Taken after a successful call too, so that nothing lingers in the slot.
  const std::exception_ptr callbackError = TakeCallbackError();
  if (!ok) {
    // Results made before the failure go now, objects too: the caller gets none.
    if (vars) {
      for (TVarRec& r : *vars)
        if (r.VType == base::vtObject) {
          rtl::Free(r.VObject);
          // Cleared so that freeArrayOfConst does not meet a pointer to a freed object.
          r.VObject = nullptr;
        }
      base::freeArrayOfConst(*vars);
    }
    // Rethrown only after the clean-up, so Vars is released on both failure paths.
    if (callbackError) std::rethrow_exception(callbackError);
  }
  return ok;
}

// A destructor does the leaving, so the bracket also closes when the call throws.
struct ProtocolStackBracket {
  ProtocolStackBracket() { base::EnterProtocolStack(); }
  ~ProtocolStackBracket() { base::LeaveProtocolStack(); }
};

}  // namespace

SNString CutName(const std::string& name) { return name.substr(0, std::min(name.size(), SNStringMax)); }

RMModuleHandle GlueModuleHandle() { return gModuleHandle; }

void RPCExecWArgsVarRecE(const SNString& Server, const FNString& Func, TVarRecList Args, TArrayOfConst* Vars,
                         uint32_t AnswerTimeout, tFindObjectFunc FindReturn) {
  ProtocolStackBracket bracket;
  if (Vars) FreeDinamicArray(*Vars);
  bool ok;
  if (base::IsInTrustedThread()) {
    ok = CallKernel(CutName(Server), CutName(Func), Args, Vars, AnswerTimeout, FindReturn);
  } else {
    // The runner copies the argument records but not what they point to; that is enough because
    // this thread waits in Execute.
    TRPCVarRecRunner runner(Server, Func, Args, Vars, AnswerTimeout, FindReturn);
    ok = runner.Execute();
  }
  // The exception reads this thread's parameter block, which Execute has already brought over if
  // the call ran in a task.
  if (!ok) throw ERPCRunCdeclException(Server);
}

void FreeDinamicArray(TArrayOfConst& Vars) { base::freeArrayOfConst(Vars); }

// Looks at no more than the first ten codes. A stack of 217, 232, 1205 gives 1205; a stack of 217,
// 232 stops at its last position and gives 232.
int32_t GetServerErrorCode() {
  const tErrorInfo* b = base::GetErrorInfoPtr();
  if (!b) return 0;
  const int32_t size = b->ErrorStackSize;
  if (size <= 0) return 0;
  const int32_t c = size > 10 ? 10 : size;
  int32_t i = 0;
  while (i + 1 < c && (b->ErrorStack[i] == neException || b->ErrorStack[i] == neServerError)) ++i;
  return b->ErrorStack[i];
}

// ---- ERPCRunCdeclException ---------------------------------------------------

ERPCRunCdeclException::ERPCRunCdeclException(const SNString& Server)
    : base::LastErrorException(TDeferred{}), FServer(CutName(Server)) {
  // Called from the body because AutoCreate puts FServer, set just above, in front of the message.
  ERPCRunCdeclException::AutoCreate();
}

void ERPCRunCdeclException::AutoCreate() {
  base::LastErrorException::AutoCreate();
  ServerError = GetServerErrorCode();
  uint32_t handle = 0;
  int32_t size = 0;
  ReadParamObjMem(&handle, &size);
  SetParamMem(handle);
  SetParamSize(size);
  rtl::TPersistent* obj = GetParamObj();
  // With server "Cash1" and the text "No access" the message is "Cash1: No access". The closing
  // full stop is ensured only when exception text from the storage was appended.
  if (auto* storage = dynamic_cast<base::tVarRecsStorage*>(obj)) {
    std::string message = storage->BuildTranslatedMessage(ServerError);
    if (!FServer.empty()) message = FServer + ": " + message;
    if (!storage->ExcMessage().empty()) {
      message += storage->ExcMessage();
      if (message.empty() || message.back() != '.') message += '.';
    }
    SetMessage(message);
    MessageFromServer = true;
  } else if (!obj) {
    // With no object to read, a storage is made from the local last error. The message stays the
    // base class's and MessageFromServer stays false, as they also do for an object of another
    // class.
    SetParamObj(rtl::Owned<rtl::TPersistent>(
        base::tVarRecsStorage::CreateForClient(base::LastError(), base::LastErrorMessage(), {}).release()));
  }
}

// ---- TRPCVarRecRunner ----------------------------------------------------------

TRPCVarRecRunner::TRPCVarRecRunner(const SNString& Server, const FNString& Func, TVarRecList Args,
                                   TArrayOfConst* Vars, uint32_t AnswerTimeout, tFindObjectFunc FindReturn)
    : fServer(CutName(Server)),
      fServerFunction(CutName(Func)),
      fPVars(Vars),
      fConst(Args.begin(), Args.end()),
      fAnswerTimeout(AnswerTimeout),
      fFindReturn(FindReturn) {}

std::string TRPCVarRecRunner::TaskName() const {
  return "RPC call " + fServerFunction + " in " + fServer + " from independent thread";
}

// Runs on the task's thread, whose error state the waiting caller cannot read directly.
void TRPCVarRecRunner::InternalExec(const base::tDynIntegerArray&) {
  fRes = CallKernel(fServer, fServerFunction, fConst, fPVars, fAnswerTimeout, fFindReturn);
  // The block of a failed call is this task thread's; take it to the caller.
  if (!fRes) ReadParamObjMem(&fParamMem, &fParamSize);
}

bool TRPCVarRecRunner::Execute() {
  fRes = false;
  fParamMem = 0;
  fParamSize = 0;
  base::RunInTrustedTask([this](const base::tDynIntegerArray& ar) { InternalExec(ar); }, TaskName(), {});
  // The exchange clears the field, so the handle is passed on only once.
  if (!fRes && fParamMem) RestoreParamObjMem(std::exchange(fParamMem, 0u), fParamSize);
  return fRes;
}

// ---- Start-up ------------------------------------------------------------------------

void SetTypeInfoProcs(RMReadPersistentProc Reader, RMWritePersistentProc Writer) {
  // Looks up the module by the address of a function in it, which finds the DLL when this code is
  // linked into one.
  gModuleHandle = rtl::os::ModuleOfAddress(reinterpret_cast<const void*>(&SetTypeInfoProcs));
  if (gModuleHandle == 0) throw base::tInterfacedException("Can not register type information functions");
  SetReadWritePersistentProcs(gModuleHandle, Reader, Writer, &SetLengthProc, &SetArLengthProc, &ReallocMemProc);
  SetGlobalBlockProc(gModuleHandle, &GlobalBlockProc);
}

// Counted: only the first call registers, and further calls just raise the count.
void InitModule_rpcmeshi() {
  if (gInitCount++ > 0) return;
  SetTypeInfoProcs(&ReaderForKernel, &WriterForKernel);
  base::ExceptError({330, 331, 334, 335, 336, 339});
  RegisterRpcClasses();
}

// Only the call that matches the first start-up unregisters; a call without a start-up does
// nothing.
void DoneModule_rpcmeshi() {
  if (gInitCount == 0 || --gInitCount > 0) return;
  UnregisterRpcClasses();
  // The kernel outlives this module: it must not call back into code that
  // may be unloaded next.
  if (gModuleHandle != 0) {
    SetReadWritePersistentProcs(gModuleHandle, nullptr, nullptr, nullptr, nullptr, nullptr);
    SetGlobalBlockProc(gModuleHandle, nullptr);
  }
}

}  // namespace vantor
