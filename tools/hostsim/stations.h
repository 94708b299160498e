// Cash-station servers of the simulated host, registered with rpcmesh as a
// host registers its stations. A test scripts each function of a station: it
// answers with result records, fails with a code stack, a text and a
// server-side parameter object, or stays silent (the caller then fails at its
// time-out). Every call received is recorded with its decoded arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/VarRecUt.h"
#include "platform/rpcmesh/rpcmesh.h"
#include "rtl/rtti/Persistent.h"

namespace hostsim {

// One call as the station received it.
struct TStationCall {
  std::string Function;
  std::vector<uint8_t> RawArgs;  // the variant-record stream
  // The arguments read back in this module (objects with its reader); empty
  // when they could not be read (ArgsError then says why).
  std::shared_ptr<base::TArrayOfConst> Args;
  std::string ArgsError;
};

struct TStationAnswer {
  enum class TKind { Results, Failure, Silent };
  TKind Kind = TKind::Results;
  std::vector<uint8_t> Results;      // a variant-record stream
  std::vector<int32_t> Codes;        // newest first
  std::string Message;
  std::vector<uint8_t> ParamBlock;   // an object in the one-stream form

  // The records as a result stream (objects written with this module's writer).
  static TStationAnswer WithResults(base::TVarRecList records);
  static TStationAnswer WithResults(std::initializer_list<base::TVarRec> records) {
    return WithResults(base::TVarRecList(records.begin(), records.size()));
  }
  // A result stream as it is, also a malformed one.
  static TStationAnswer WithRawResults(std::vector<uint8_t> bytes);
  // Param may be nil: a failure without a parameter block.
  static TStationAnswer Failed(std::vector<int32_t> codes, std::string message, rtl::TPersistent* param = nullptr);
  static TStationAnswer Silent();
};

using TStationFunction = std::function<TStationAnswer(const TStationCall&)>;

class TStationServer {
public:
  // Registers the server with the kernel; raises rtl::Exception when the
  // kernel refuses the name.
  explicit TStationServer(std::string name);
  // Unregisters and waits for a running call to end.
  ~TStationServer();
  TStationServer(const TStationServer&) = delete;
  TStationServer& operator=(const TStationServer&) = delete;

  const std::string& Name() const { return FName; }
  // A function that is not scripted fails with {232} "Unknown function <name>".
  void On(const std::string& function, TStationFunction handler);
  std::vector<TStationCall> Calls() const;

private:
  static void Dispatch(void* context, const char* function, const uint8_t* args, int32_t size, RMAnswer* answer);

  std::string FName;
  mutable std::mutex FLock;
  std::map<std::string, TStationFunction> FFunctions;
  std::vector<TStationCall> FCalls;
};

// An object in the one-stream form, with this module's writer.
std::vector<uint8_t> SerialiseObject(rtl::TPersistent& object);

}  // namespace hostsim
