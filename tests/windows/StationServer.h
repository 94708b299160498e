// A cash station's server in the Windows test host: registered by name with
// the rpcmesh.dll that the loaded plug-in imports (the same module, found by
// name once the plug-in is loaded), it notes every call with its arguments
// decoded from the kernel's variant-record stream and answers as the test
// says: a Boolean result or a failure with a code and a text.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace winhost {

// One argument as it arrived: its tag and its value (integers and Booleans
// in Int, texts in Text).
struct StationArg {
  uint8_t Tag = 0;
  int32_t Int = 0;
  std::string Text;
  bool operator==(const StationArg&) const = default;
};

struct StationCall {
  std::string Function;
  std::vector<StationArg> Args;
  bool Decoded = true;  // false when the argument stream was not understood
};

class StationServer {
public:
  // Registers `name` with the rpcmesh.dll loaded in the process; the test
  // fails when there is none or the name is taken.
  explicit StationServer(const std::string& name);
  ~StationServer();  // unregisters, waiting for a running call
  StationServer(const StationServer&) = delete;
  StationServer& operator=(const StationServer&) = delete;

  bool Registered() const { return FRegistered; }
  // How the next calls are answered.
  void AnswerBoolean(bool value);
  void AnswerFailure(int32_t code, std::string message);

  std::vector<StationCall> Calls() const;

private:
  static void Dispatch(void* context, const char* function, const uint8_t* args, int32_t size, void* answer);

  std::string FName;
  HMODULE FKernel = nullptr;
  bool FRegistered = false;
  mutable std::mutex FLock;
  std::vector<StationCall> FCalls;
  bool FFail = false;
  bool FValue = true;
  int32_t FCode = 0;
  std::string FMessage;
};

// Texts and integers of a variant-record stream (a 32-bit count, then per
// record a tag byte and its payload); false for a tag the test host does not read.
bool DecodeArgs(const uint8_t* bytes, int32_t size, std::vector<StationArg>& out);

}  // namespace winhost
