// rpcmesh: the variant-record stream between callers and servers. Arguments
// are written from the calling module's records (objects with its writer);
// results are read into its records through its callbacks (objects with its
// reader). Every count and length is checked against the bytes that remain.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rpcmesh/rpcmesh.h"

namespace rpcmesh {

struct ModuleProcs {
  RMReadPersistentProc Reader = nullptr;
  RMWritePersistentProc Writer = nullptr;
  RMSetLengthProc SetLength = nullptr;
  RMSetArLengthProc SetArLength = nullptr;
  RMReallocMemProc ReallocMem = nullptr;
  RMGlobalBlockProc GlobalBlock = nullptr;
};

struct Failure {
  std::vector<int32_t> Codes;  // newest first
  std::string Message;
  std::vector<uint8_t> Block;
};

// False with a text when a record cannot be carried.
bool EncodeArgs(const ModuleProcs& procs, const RMVarRec* args, int32_t count, std::vector<uint8_t>& out,
                std::string& error);
// False with a text when the stream is malformed or a callback failed; what
// was built so far stays in the array, cut to the records made. Without an
// array the results are dropped.
bool DecodeResults(const ModuleProcs& procs, const std::vector<uint8_t>& in, void* vars, std::string& error);

}  // namespace rpcmesh
