// rpcmesh: the server table, the calls and their answers, and the crossing of
// records between modules. The rules it keeps are listed in rpcmesh.h.
#include "platform/rpcmesh/rpcmesh.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/faultlog32/faultlog32.h"
#include "platform/rpcmesh/Marshal.h"
#include "rtl/Format.h"
#include "rtl/os/GlobalMem.h"

namespace {

using rpcmesh::Failure;
using rpcmesh::ModuleProcs;

// Changes the letters a to z and nothing else, independent of the locale. Server names are
// compared in this form, so other bytes have to match exactly.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Reads a length byte and the characters after it, at most RM_NAME_MAX of them; null gives an
// empty name.
std::string FromShort(const uint8_t* s) {
  if (!s) return {};
  const size_t n = std::min<size_t>(s[0], RM_NAME_MAX);
  return std::string(reinterpret_cast<const char*>(s + 1), n);
}

// ---- Modules ---------------------------------------------------------------

struct ModuleTable {
  // Guards Modules. It is held just for the look-up or the change, not while a callback runs.
  std::mutex Lock;
  std::map<RMModuleHandle, ModuleProcs> Modules;
};

ModuleTable& Modules() {
  static ModuleTable* const table = new ModuleTable;  // outlives every module's shut-down
  return *table;
}

// Returns a copy, so the callbacks can be used after the lock is released. An unknown module gets
// empty callbacks: its plain arguments can still be sent, but objects and results fail in
// Marshal.cpp.
ModuleProcs ProcsOf(RMModuleHandle module) {
  ModuleTable& t = Modules();
  std::lock_guard<std::mutex> lock(t.Lock);
  auto it = t.Modules.find(module);
  return it == t.Modules.end() ? ModuleProcs{} : it->second;
}

// ---- Calls and servers -----------------------------------------------------

enum class CallState { Waiting, Answered, Failed, Abandoned };

// One call, shared by the waiting caller, the server's queue and the answer handle; the last of
// them frees it. Function and Args are complete before the call is queued and are read without the
// lock. Lock guards State, Results and Fail.
struct Call {
  std::string Function;
  std::vector<uint8_t> Args;
  std::mutex Lock;
  std::condition_variable Done;
  // Leaves Waiting once and does not change after that, so the first outcome wins and later ones
  // are dropped.
  CallState State = CallState::Waiting;
  std::vector<uint8_t> Results;
  Failure Fail;
};

// Name, Dispatch and Context are set before the worker starts and then stay as they are. Lock
// guards Queue, Taken and Stop.
struct Server {
  std::string Name;
  RMServerDispatch Dispatch = nullptr;
  void* Context = nullptr;
  std::mutex Lock;
  std::condition_variable Work;
  std::deque<std::shared_ptr<Call>> Queue;
  // Calls handed to the dispatch and perhaps not answered yet.
  std::vector<std::weak_ptr<Call>> Taken;
  // Set by RMUnregisterServer under Lock. From then on no call is queued, and the worker leaves
  // its loop before taking another.
  bool Stop = false;
  std::thread Worker;
};

struct ServerTable {
  std::mutex Lock;
  std::map<std::string, std::shared_ptr<Server>> Servers;
};

ServerTable& Servers() {
  // Not destroyed at exit: destroying a Server whose worker thread is still joinable would end the
  // process through std::terminate.
  static ServerTable* const table = new ServerTable;
  return *table;
}

bool Finish(Call& call, CallState state) {
  // The caller holds call.Lock.
  if (call.State != CallState::Waiting) return false;
  // Results or Fail must be in place before the caller releases the lock, since the woken thread
  // takes them at once.
  call.State = state;
  call.Done.notify_all();
  return true;
}

void FailCall(const std::shared_ptr<Call>& call, const std::string& message) {
  std::lock_guard<std::mutex> lock(call->Lock);
  // Checked before Fail is written, so a call already answered or given up on is left alone.
  if (call->State != CallState::Waiting) return;
  call->Fail = Failure{{RM_neServerError}, message, {}};
  Finish(*call, CallState::Failed);
}

}  // namespace

// The handle a server answers through. It shares the call, so an answer that comes after the
// caller's timeout still finds valid memory.
struct RMAnswer {
  std::shared_ptr<Call> Target;
};

namespace {

// Body of a server's worker thread: takes calls one at a time in the order they were queued and
// hands each to the dispatch. The dispatch may return before it has answered, so the next call can
// start while earlier ones are still open.
void RunServer(Server* server) {
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::unique_lock<std::mutex> lock(server->Lock);
      server->Work.wait(lock, [&] { return server->Stop || !server->Queue.empty(); });
      // Stop goes before waiting work; what is left in the queue is failed below instead of being
      // run.
      if (server->Stop) break;
      call = std::move(server->Queue.front());
      server->Queue.pop_front();
      // An entry expires when the caller and the answer handle have both let go, so the list does
      // not grow with finished calls.
      std::erase_if(server->Taken, [](const std::weak_ptr<Call>& c) { return c.expired(); });
      // Noted before the dispatch runs, so that a call whose answer handle is dropped or kept back
      // can still be failed when the server stops.
      server->Taken.push_back(call);
    }
    // The handle now belongs to the dispatch, which passes it to one of the RMAnswer functions,
    // once. Function and Args stay valid for as long as the handle is held.
    auto* answer = new RMAnswer{call};
    try {
      server->Dispatch(server->Context, call->Function.c_str(), call->Args.data(),
                       static_cast<int32_t>(call->Args.size()), answer);
    } catch (...) {
      // A dispatch that leaves by an exception has not answered and never will.
      std::lock_guard<std::mutex> lock(call->Lock);
      // The dispatch may have answered before it threw, and that answer stands.
      if (call->State == CallState::Waiting) {
        call->Fail = Failure{{RM_neServerError, RM_neException}, "The server function raised an exception", {}};
        Finish(*call, CallState::Failed);
      }
    }
  }
  // Calls still queued, and calls taken but not answered, fail: the server
  // is gone.
  std::deque<std::shared_ptr<Call>> left;
  std::vector<std::weak_ptr<Call>> taken;
  {
    std::lock_guard<std::mutex> lock(server->Lock);
    // The lists are moved out under the server's lock and failed after it is released, so this
    // lock and a call's lock are not held together.
    left.swap(server->Queue);
    taken.swap(server->Taken);
  }
  for (auto& c : left) FailCall(c, "RPC server \"" + server->Name + "\" stopped");
  for (auto& w : taken)
    if (std::shared_ptr<Call> c = w.lock()) FailCall(c, "RPC server \"" + server->Name + "\" stopped");
}

// The shared pointer keeps the server object valid for the caller even when it is unregistered
// right afterwards.
std::shared_ptr<Server> FindServer(const std::string& name) {
  ServerTable& t = Servers();
  std::lock_guard<std::mutex> lock(t.Lock);
  auto it = t.Servers.find(Upper(name));
  return it == t.Servers.end() ? nullptr : it->second;
}

// ---- The calling thread's failure ---------------------------------------------

struct PendingBlock {
  // Tells which form the block has: a handle with its Size when true, otherwise a copy of the
  // server's bytes in Bytes.
  bool IsHandle = false;  // a handle put back by RestoreParamObjMem
  uint32_t Handle = 0;
  int32_t Size = 0;
  std::vector<uint8_t> Bytes;
};
// Made on a failure and gone when the block is taken or dropped. A plain
// pointer: thread-local objects with destructors are not safe in every
// module of every target (a DLL's thread-exit order).
thread_local PendingBlock* tlsPending = nullptr;

// A handle put back belongs to the module that took it, which takes it again
// right away; the kernel cannot free it for that module.
void DropPending() {
  delete tlsPending;
  tlsPending = nullptr;
}

// Drops the old block first, so a failed allocation leaves nothing pending rather than a block
// from an earlier failure.
PendingBlock& NewPending() {
  DropPending();
  tlsPending = new PendingBlock;
  return *tlsPending;
}

// Passes the text as the parameter of a "%s" format, so percent signs in a server's message are
// not taken as format fields. The flag in State keeps the text of a handled exception from being
// added to it.
void ReportCode(int32_t code, const std::string& text) {
  tNewErrorInfo rec{};
  rec.Size = FL_NEW_ERROR_INFO_SIZE;
  rec.Code = code;
  const char format[] = "%s";
  // The format is a short string: the length byte 2, then the two characters.
  rec.ErrorMessage[0] = 2;
  std::memcpy(rec.ErrorMessage + 1, format, 2);
  rec.State = static_cast<uint8_t>(1u << FL_esNoAdditionToErrorText);
  rec.LogLevel = 3;
  const rtl::TVarRec param(text.c_str());
  uint8_t needRaise = 0;
  ProcessFormatErrorRec(&rec, &needRaise, nullptr, &param, 1);
}

// Leaves the failure in the calling thread: the code stack (oldest reported
// first, so the newest ends at position 0), the text, and the block.
void RecordFailure(const Failure& f) {
  // Done even when this failure carries no block, so that a caller cannot pick up the block of an
  // earlier one.
  DropPending();
  std::vector<int32_t> codes = f.Codes;
  if (codes.empty()) codes.push_back(RM_neServerError);
  // Codes are newest first, so the cut drops the oldest: of 12 codes, positions 0 to 9 stay.
  if (codes.size() > 10) codes.resize(10);
  // Runs from the last index down to 0. With codes {A, B}, B is reported first with a generic text
  // and then A with the real message, so the message of the newest code is the one reported last.
  for (size_t i = codes.size(); i-- > 0;)
    ReportCode(codes[i], i == 0 ? f.Message : rtl::Format("error %d", {codes[i]}));
  if (f.Block.empty()) return;
  PendingBlock& p = NewPending();
  p.Bytes = f.Block;
  p.Size = static_cast<int32_t>(f.Block.size());
}

// Gives 0 so that an exported function can report and return its failure in one statement.
uint8_t FailHere(const std::string& message) {
  RecordFailure(Failure{{RM_neServerError}, message, {}});
  return 0;
}

// Takes the answer handle and settles its call, when that still waits, with
// what `keep` stores in it (keep returns the state the call ends in). An
// answer that cannot be kept fails the call with `lostText` instead.
template <class Keep>
void SettleCall(RMAnswer* Answer, const char* lostText, Keep keep) {
  if (!Answer) return;
  // Owned from here on, so the handle is freed on every way out, also when the call was already
  // settled.
  std::unique_ptr<RMAnswer> owned(Answer);
  try {
    Call& call = *owned->Target;
    std::lock_guard<std::mutex> lock(call.Lock);
    if (call.State != CallState::Waiting) return;
    // keep fills the call before Finish changes the state; if it throws, the call is still
    // Waiting.
    Finish(call, keep(call));
  } catch (...) {
    // The lock was released when the exception left the block above, so FailCall can take it
    // again. The handle lives outside that block, which keeps the call valid here.
    FailCall(owned->Target, lostText);
  }
}

}  // namespace

extern "C" {

// Encodes the arguments, queues the call, waits for its outcome and decodes the results in the
// calling thread, so the module's callbacks run there. Returns 1 on success; otherwise 0 with the
// failure recorded for this thread. Exceptions are stopped here, as they must not cross the C
// interface.
uint8_t RPCExecWArgsVarRec(RMModuleHandle Module, const uint8_t* Server, const uint8_t* Func, const RMVarRec* Args,
                           int32_t ArgCount, void* Vars, uint32_t AnswerTimeout, RMFindObjectFunc /*FindReturn*/) {
  try {
    const std::string serverName = FromShort(Server);
    const std::string function = FromShort(Func);
    if (serverName.empty()) return FailHere("RPC call of " + function + " without a server name");
    const ModuleProcs procs = ProcsOf(Module);
    auto call = std::make_shared<Call>();
    call->Function = function;
    std::string error;
    if (!rpcmesh::EncodeArgs(procs, Args, ArgCount, call->Args, error))
      return FailHere("RPC call of " + function + " in " + serverName + ": " + error);
    // The parameter Server hides the type of that name, hence the leading colons.
    std::shared_ptr<::Server> server = FindServer(serverName);
    if (!server) return FailHere("RPC server \"" + serverName + "\" is not registered");
    {
      std::lock_guard<std::mutex> lock(server->Lock);
      // Tested under the same lock that guards the queue. A call is either refused here or queued
      // before Stop is set, and then the worker fails it as it ends, so it cannot be left behind
      // unseen.
      if (server->Stop) return FailHere("RPC server \"" + serverName + "\" stopped");
      server->Queue.push_back(call);
    }
    server->Work.notify_one();

    // The answer may have come before this lock is taken; the wait tests the state first, so that
    // notification is not lost.
    std::unique_lock<std::mutex> lock(call->Lock);
    const auto done = [&] { return call->State != CallState::Waiting; };
    if (AnswerTimeout == RM_INFINITE) {
      call->Done.wait(lock, done);
    } else if (!call->Done.wait_for(lock, std::chrono::milliseconds(AnswerTimeout), done)) {
      // Set while the lock is held, so a late answer finds the call settled and is dropped. A call
      // still in the queue is dispatched all the same. A timeout of 0 tests the state and gives up
      // at once when there is no answer.
      call->State = CallState::Abandoned;
      lock.unlock();
      return FailHere(rtl::Format("RPC server \"%s\" did not answer %s within %u ms",
                                  {serverName, function, static_cast<int64_t>(AnswerTimeout)}));
    }
    if (call->State == CallState::Failed) {
      Failure f = std::move(call->Fail);
      lock.unlock();
      RecordFailure(f);
      return 0;
    }
    // Moved out so that decoding, which calls back into the module, runs without the call's lock.
    std::vector<uint8_t> results = std::move(call->Results);
    lock.unlock();
    if (!rpcmesh::DecodeResults(procs, results, Vars, error))
      return FailHere("RPC call of " + function + " in " + serverName + ": " + error);
    // A success also clears the block of an earlier failure, so ReadParamObjMem then gives 0.
    DropPending();
    return 1;
  } catch (...) {
    // Out of memory: the call fails like any other.
    try {
      return FailHere("RPC call failed inside the kernel");
    } catch (...) {
      return 0;
    }
  }
}

// Replaces these five callbacks together, null ones included, and leaves the module's GlobalBlock
// as it is. Calls already under way keep the copy they took at their start.
void SetReadWritePersistentProcs(RMModuleHandle Module, RMReadPersistentProc Reader, RMWritePersistentProc Writer,
                                 RMSetLengthProc SetLength, RMSetArLengthProc SetArLength,
                                 RMReallocMemProc ReallocMem) {
  try {
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> lock(t.Lock);
    ModuleProcs& p = t.Modules[Module];
    p.Reader = Reader;
    p.Writer = Writer;
    p.SetLength = SetLength;
    p.SetArLength = SetArLength;
    p.ReallocMem = ReallocMem;
  } catch (...) {
  }
}

// Sets just this callback; the module's entry is created when it does not exist yet, so the two
// registrations can come in either order.
void SetGlobalBlockProc(RMModuleHandle Module, RMGlobalBlockProc Proc) {
  try {
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> lock(t.Lock);
    t.Modules[Module].GlobalBlock = Proc;
  } catch (...) {
  }
}

// Hands the calling thread's pending block to the caller as a global memory handle and forgets it,
// so a second call gives 0 and 0.
void ReadParamObjMem(uint32_t* Handle, int32_t* Size) {
  // Has to be read in the exported function itself: the return address identifies the module that
  // called, and its GlobalBlock callback is the one to use.
  const void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
  uint32_t handle = 0;
  int32_t size = 0;
  try {
    if (!tlsPending) {
      // nothing pending
    } else if (tlsPending->IsHandle) {
      // A handle put back by RestoreParamObjMem is returned as it is, without another copy.
      handle = tlsPending->Handle;
      size = tlsPending->Size;
    } else if (!tlsPending->Bytes.empty()) {
      const std::vector<uint8_t>& b = tlsPending->Bytes;
      const ModuleProcs procs = ProcsOf(rtl::os::ModuleOfAddress(caller));
      // The module's own callback goes first, and the system allocation serves modules that
      // registered none.
      if (procs.GlobalBlock) {
        handle = procs.GlobalBlock(b.data(), static_cast<int32_t>(b.size()));
      } else if ((handle = rtl::os::GlobalAlloc(rtl::os::kGmemMoveable, b.size())) != 0) {
        void* p = rtl::os::GlobalLock(handle);
        if (p) std::memcpy(p, b.data(), b.size());
        rtl::os::GlobalUnlock(handle);
      }
      size = handle ? static_cast<int32_t>(b.size()) : 0;
    }
  } catch (...) {
    handle = 0;
    size = 0;
  }
  DropPending();
  if (Handle) *Handle = handle;
  if (Size) *Size = size;
}

// Puts a handle back for the next ReadParamObjMem on this thread, replacing whatever was pending.
// A handle of 0 just clears it.
void RestoreParamObjMem(uint32_t Handle, int32_t Size) {
  DropPending();
  if (Handle == 0) return;
  try {
    PendingBlock& p = NewPending();
    p.IsHandle = true;
    p.Handle = Handle;
    p.Size = Size;
  } catch (...) {
  }
}

// Starts a worker for a new server. Gives 0 for an empty or too long name, a null dispatch, a name
// in use, or a failure.
uint8_t RMRegisterServer(const char* Name, RMServerDispatch Dispatch, void* Context) {
  try {
    const std::string name = Name ? Name : "";
    if (name.empty() || name.size() > RM_NAME_MAX || !Dispatch) return 0;
    ServerTable& t = Servers();
    std::lock_guard<std::mutex> lock(t.Lock);
    const std::string key = Upper(name);
    // The key ignores the case of letters, so "Store" and "STORE" are the same server.
    if (t.Servers.count(key)) return 0;
    auto server = std::make_shared<::Server>();
    server->Name = name;
    server->Dispatch = Dispatch;
    server->Context = Context;
    // A plain pointer is enough for the worker, because RMUnregisterServer holds the shared
    // pointer until the thread has been joined.
    server->Worker = std::thread(&RunServer, server.get());
    t.Servers.emplace(key, std::move(server));
    return 1;
  } catch (...) {
    return 0;
  }
}

// Takes the server out of the table, then stops it. It returns after the dispatch in progress has
// ended and the open calls have been failed. The table's lock is released before the wait, so
// other servers stay usable meanwhile.
uint8_t RMUnregisterServer(const char* Name) {
  std::shared_ptr<::Server> server;
  try {
    ServerTable& t = Servers();
    std::lock_guard<std::mutex> lock(t.Lock);
    auto it = t.Servers.find(Upper(Name ? Name : ""));
    if (it == t.Servers.end()) return 0;
    server = std::move(it->second);
    t.Servers.erase(it);
  } catch (...) {
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(server->Lock);
    // Set under the lock the worker waits with; otherwise the worker could test Stop just before
    // the change and miss the wake-up.
    server->Stop = true;
  }
  server->Work.notify_all();
  if (server->Worker.joinable()) server->Worker.join();
  return 1;
}

// Copies the bytes, so the server may free its buffer on return. Null or empty results still count
// as an answer, which the caller reads as an empty list.
void RMAnswerResults(RMAnswer* Answer, const uint8_t* Results, int32_t Size) {
  SettleCall(Answer, "The answer of the server could not be kept", [&](Call& call) {
    if (Results && Size > 0) call.Results.assign(Results, Results + Size);
    return CallState::Answered;
  });
}

void RMAnswerFailure(RMAnswer* Answer, const int32_t* Codes, int32_t CodeCount, const char* Message,
                     const uint8_t* ParamBlock, int32_t ParamSize) {
  SettleCall(Answer, "The failure of the server could not be kept", [&](Call& call) {
    Failure f;
    // Codes come newest first, so the limit keeps the ten newest. With none given, RecordFailure
    // puts RM_neServerError in their place.
    if (Codes && CodeCount > 0) f.Codes.assign(Codes, Codes + std::min(CodeCount, 10));
    f.Message = Message ? Message : "";
    if (ParamBlock && ParamSize > 0) f.Block.assign(ParamBlock, ParamBlock + ParamSize);
    call.Fail = std::move(f);
    return CallState::Failed;
  });
}

// Gives up the handle without settling the call: its caller waits on until the timeout or until
// the server stops.
void RMAnswerNone(RMAnswer* Answer) { delete Answer; }

}  // extern "C"
