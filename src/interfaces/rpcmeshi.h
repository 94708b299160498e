// The RPC client glue: calls of functions on the cash stations' servers
// through rpcmesh, the platform's RPC kernel.
//
// At start-up the glue hands the kernel this module's object reader and
// writer and its string, array and memory callbacks, so that objects, strings
// and result arrays cross a call and are freed by this module. A call runs in
// the calling thread when that is a trusted task, otherwise in a new trusted
// task while the caller waits. A failed call raises ERPCRunCdeclException,
// whose message is the server's translated error text after the server's
// name. Result arrays are released with FreeDinamicArray.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "base/VarRecUt.h"
#include "base/errors.h"
#include "base/stdtypes.h"
#include "platform/rpcmesh/rpcmesh.h"

namespace vantor {

// Server and function names reach the kernel as short strings of at most 31
// bytes; longer names are cut to their first 31 bytes.
inline constexpr size_t SNStringMax = 31;
using SNString = std::string;
using FNString = std::string;
SNString CutName(const std::string& name);

using base::TArrayOfConst;
using base::TVarRec;
using base::TVarRecList;

// Passed to the kernel as it comes (the driver passes nil).
using tFindObjectFunc = RMFindObjectFunc;
inline constexpr uint32_t RPCInfiniteTimeout = 0xFFFFFFFFu;

// Calls Func on Server with Args; the result records land in *Vars (release
// them with FreeDinamicArray; records already there are released first, and
// Vars may be nil when no results are wanted). Result objects belong to the
// caller, who frees them. Strings, blocks and objects that Args point to
// stay the caller's and must live until the call returns. A failed call
// raises ERPCRunCdeclException; an exception raised inside the kernel or the
// task machinery passes unchanged.
void RPCExecWArgsVarRecE(const SNString& Server, const FNString& Func, TVarRecList Args, TArrayOfConst* Vars,
                         uint32_t AnswerTimeout = RPCInfiniteTimeout, tFindObjectFunc FindReturn = nullptr);
inline void RPCExecWArgsVarRecE(const SNString& Server, const FNString& Func, std::initializer_list<TVarRec> Args,
                                TArrayOfConst* Vars, uint32_t AnswerTimeout = RPCInfiniteTimeout,
                                tFindObjectFunc FindReturn = nullptr) {
  RPCExecWArgsVarRecE(Server, Func, TVarRecList(Args.begin(), Args.size()), Vars, AnswerTimeout, FindReturn);
}

// Releases a result array and empties it.
void FreeDinamicArray(TArrayOfConst& Vars);

// The server's own error code in the calling thread's code stack: the first
// code that is neither 217 (neException) nor 232 (neServerError), or the last
// position when all are; 0 for an empty stack.
int32_t GetServerErrorCode();

inline constexpr int32_t neException = 217;
inline constexpr int32_t neServerError = 232;

// A failed RPC call, built from the thread's last error and the call's
// parameter block.
class ERPCRunCdeclException : public base::LastErrorException {
public:
  // CreateWithServerName.
  explicit ERPCRunCdeclException(const SNString& Server);

  const char* ClassName() const noexcept override { return "ERPCRunCdeclException"; }
  void AutoCreate() override;

  int32_t ServerError = 0;
  bool MessageFromServer = false;
  SNString FServer;
};

// One RPC call prepared to run in a trusted task.
class TRPCVarRecRunner {
public:
  TRPCVarRecRunner(const SNString& Server, const FNString& Func, TVarRecList Args, TArrayOfConst* Vars,
                   uint32_t AnswerTimeout, tFindObjectFunc FindReturn);
  // Runs the call in a new trusted task and gives the kernel's result; the
  // failure information of a failed call is the calling thread's afterwards.
  bool Execute();
  // "RPC call <function> in <server> from independent thread".
  std::string TaskName() const;

private:
  void InternalExec(const base::tDynIntegerArray&);

  SNString fServer;
  FNString fServerFunction;
  TArrayOfConst* fPVars;
  TArrayOfConst fConst;
  uint32_t fAnswerTimeout;
  tFindObjectFunc fFindReturn;
  bool fRes = false;
  // The parameter block of a failed call, taken in the task.
  uint32_t fParamMem = 0;
  int32_t fParamSize = 0;
};

// Registers this module's reader, writer and callbacks with the kernel.
void SetTypeInfoProcs(RMReadPersistentProc Reader, RMWritePersistentProc Writer);
// The module handle the glue registered under (0 before start-up).
RMModuleHandle GlueModuleHandle();

void InitModule_rpcmeshi();
void DoneModule_rpcmeshi();

}  // namespace vantor
