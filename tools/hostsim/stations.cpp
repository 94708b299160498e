// Cash-station servers of the simulated host.
#include "tools/hostsim/stations.h"

#include "base/errors_persist.h"
#include "base/errors_varrec.h"
#include "base/mmstream.h"
#include "platform/rpcmesh/rpcmesh.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace hostsim {

namespace {

std::vector<uint8_t> Bytes(base::tHeapMemStream& s) {
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p, p + s.Size());
}

// FreeVarRecArray must run on the records before the array itself is deleted, so a plain delete is
// not enough. Copies of a TStationCall share one array through the pointer, and the last copy to
// go releases it.
std::shared_ptr<base::TArrayOfConst> OwnedArray() {
  return std::shared_ptr<base::TArrayOfConst>(new base::TArrayOfConst, [](base::TArrayOfConst* a) {
    base::FreeVarRecArray(*a);
    delete a;
  });
}

}  // namespace

std::vector<uint8_t> SerialiseObject(rtl::TPersistent& object) {
  base::tHeapMemStream s;
  base::WriteObjectOneStream(&object, *s.AsTransport());
  return Bytes(s);
}

TStationAnswer TStationAnswer::WithResults(base::TVarRecList records) {
  base::tHeapMemStream s;
  base::WriteVarRecList(s, records);
  return WithRawResults(Bytes(s));
}

TStationAnswer TStationAnswer::WithRawResults(std::vector<uint8_t> bytes) {
  TStationAnswer a;
  a.Kind = TKind::Results;
  a.Results = std::move(bytes);
  return a;
}

// The parameter object is turned into bytes at once, so the answer keeps no pointer to it and the
// caller still owns it. With a null param the block stays empty.
TStationAnswer TStationAnswer::Failed(std::vector<int32_t> codes, std::string message, rtl::TPersistent* param) {
  TStationAnswer a;
  a.Kind = TKind::Failure;
  a.Codes = std::move(codes);
  a.Message = std::move(message);
  if (param) a.ParamBlock = SerialiseObject(*param);
  return a;
}

TStationAnswer TStationAnswer::Silent() {
  TStationAnswer a;
  a.Kind = TKind::Silent;
  return a;
}

// The kernel gets this as the context and Dispatch casts it back, so the object must stay at its
// address while registered. If the name is refused, the constructor throws and the destructor does
// not run, so nothing is unregistered.
TStationServer::TStationServer(std::string name) : FName(std::move(name)) {
  if (!RMRegisterServer(FName.c_str(), &TStationServer::Dispatch, this))
    throw rtl::Exception("The station server \"" + FName + "\" could not be registered");
}

TStationServer::~TStationServer() { RMUnregisterServer(FName.c_str()); }

// Setting a name again replaces its handler. A call that has already been looked up finishes with
// the handler it copied.
void TStationServer::On(const std::string& function, TStationFunction handler) {
  std::lock_guard<std::mutex> lock(FLock);
  FFunctions[function] = std::move(handler);
}

std::vector<TStationCall> TStationServer::Calls() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FCalls;
}

void TStationServer::Dispatch(void* context, const char* function, const uint8_t* args, int32_t size,
                              RMAnswer* answer) {
  auto* self = static_cast<TStationServer*>(context);
  TStationAnswer result;
  try {
    TStationCall call;
    call.Function = function ? function : "";
    // A null pointer or a size of zero or less leaves RawArgs empty, and the reader below then
    // runs on an empty stream.
    if (args && size > 0) call.RawArgs.assign(args, args + size);
    call.Args = OwnedArray();
    // A failed read does not fail the call: the text goes to ArgsError and the handler still runs.
    // Args is a non-null pointer either way, so ArgsError is what tells a failed read from a call
    // without arguments.
    try {
      rtl::TStringStream in(std::string(call.RawArgs.begin(), call.RawArgs.end()));
      base::ReadVarRecList(in, *call.Args);
    } catch (const std::exception& e) {
      call.ArgsError = e.what();
    }
    TStationFunction handler;
    {
      std::lock_guard<std::mutex> lock(self->FLock);
      // Recording comes before the lookup, so calls to unknown functions and calls whose handler
      // throws also appear in Calls. The handler is copied out and run without the lock, because
      // one that used On or Calls on this station would otherwise block on FLock.
      self->FCalls.push_back(call);
      auto it = self->FFunctions.find(call.Function);
      if (it != self->FFunctions.end()) handler = it->second;
    }
    result = handler ? handler(call) : TStationAnswer::Failed({RM_neServerError}, "Unknown function " + call.Function);
  } catch (const std::exception& e) {
    // No exception may pass into the kernel that called Dispatch, so each one becomes a failure
    // answer. It carries two codes, while an unknown function carries one.
    result = TStationAnswer::Failed({RM_neServerError, RM_neException}, e.what());
  } catch (...) {
    result = TStationAnswer::Failed({RM_neServerError, RM_neException}, "Unknown exception");
  }
  switch (result.Kind) {
    case TStationAnswer::TKind::Results:
      RMAnswerResults(answer, result.Results.data(), static_cast<int32_t>(result.Results.size()));
      break;
    case TStationAnswer::TKind::Failure:
      RMAnswerFailure(answer, result.Codes.data(), static_cast<int32_t>(result.Codes.size()), result.Message.c_str(),
                      result.ParamBlock.empty() ? nullptr : result.ParamBlock.data(),
                      static_cast<int32_t>(result.ParamBlock.size()));
      break;
    case TStationAnswer::TKind::Silent:
      RMAnswerNone(answer);
      break;
  }
}

}  // namespace hostsim
