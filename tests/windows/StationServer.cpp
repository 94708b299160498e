/*
 * Plays the station's side of a call, so a test can choose the reply and see what arrived. The
 * constructor binds the kernel's entry points by name and registers Dispatch with the object
 * itself as context. The kernel then calls Dispatch, which decodes the arguments, records the call
 * and sends the answer last chosen. FLock guards the recorded calls and that answer, which the
 * test and Dispatch share.
 */
#include "StationServer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace winhost {
namespace {

// The kernel's server-side entry points, bound by name from the loaded module.
using tDispatch = void (*)(void*, const char*, const uint8_t*, int32_t, void*);
using tRegister = uint8_t (*)(const char*, tDispatch, void*);
using tUnregister = uint8_t (*)(const char*);
using tAnswerResults = void (*)(void*, const uint8_t*, int32_t);
using tAnswerFailure = void (*)(void*, const int32_t*, int32_t, const char*, const uint8_t*, int32_t);

template <class Fn>
Fn Bind(HMODULE kernel, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// Compares with the bytes left before copying, so a short read fails with p and out unchanged.
bool Take(const uint8_t*& p, const uint8_t* end, void* out, size_t n) {
  if (static_cast<size_t>(end - p) < n) return false;
  std::memcpy(out, p, n);
  p += n;
  return true;
}

}  // namespace

// The bytes 1 0 0 0, 0, 5 0 0 0 decode to one argument with Tag 0 and Int 5. On failure, the
// records decoded so far stay in out.
bool DecodeArgs(const uint8_t* bytes, int32_t size, std::vector<StationArg>& out) {
  const uint8_t* p = bytes;
  // A negative size counts as an empty stream, which then fails at the count.
  const uint8_t* end = bytes + (size > 0 ? size : 0);
  int32_t count = 0;
  if (!Take(p, end, &count, 4) || count < 0) return false;
  for (int32_t i = 0; i < count; ++i) {
    StationArg arg;
    if (!Take(p, end, &arg.Tag, 1)) return false;
    switch (arg.Tag) {
      case 0:  // integer
        if (!Take(p, end, &arg.Int, 4)) return false;
        break;
      case 1:  // Boolean, character
      case 2: {
        uint8_t b = 0;
        if (!Take(p, end, &b, 1)) return false;
        arg.Int = b;
        break;
      }
      case 6:  // zero-terminated text, 8-bit string: a 32-bit length and the bytes
      case 11: {
        int32_t len = 0;
        if (!Take(p, end, &len, 4) || len < 0 || end - p < len) return false;
        arg.Text.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
        p += len;
        break;
      }
      default:
        return false;
    }
    out.push_back(std::move(arg));
  }
  // Bytes left over after the last record make the stream invalid too.
  return p == end;
}

StationServer::StationServer(const std::string& name) : FName(name) {
  // The module the plug-in imports; pinned for the server's life.
  HMODULE loaded = GetModuleHandleA("rpcmesh.dll");
  char path[MAX_PATH] = {};
  // GetModuleHandleA takes no reference; loading by full path does, and the destructor gives it
  // back.
  if (loaded && GetModuleFileNameA(loaded, path, MAX_PATH)) FKernel = LoadLibraryA(path);
  if (!FKernel) {
    ADD_FAILURE() << "rpcmesh.dll is not loaded in the test host";
    return;
  }
  auto reg = Bind<tRegister>(FKernel, "RMRegisterServer");
  // Dispatch may run once this succeeds, so FKernel must already be set.
  FRegistered = reg && reg(FName.c_str(), &StationServer::Dispatch, this) != 0;
  if (!FRegistered) ADD_FAILURE() << "the station " << FName << " could not register";
}

StationServer::~StationServer() {
  // Unregistering comes first, as Dispatch uses both this object and the module.
  if (FRegistered) {
    if (auto unreg = Bind<tUnregister>(FKernel, "RMUnregisterServer")) unreg(FName.c_str());
  }
  if (FKernel) FreeLibrary(FKernel);
}

void StationServer::AnswerBoolean(bool value) {
  std::lock_guard lock(FLock);
  FFail = false;
  FValue = value;
}

void StationServer::AnswerFailure(int32_t code, std::string message) {
  std::lock_guard lock(FLock);
  FFail = true;
  FCode = code;
  FMessage = std::move(message);
}

std::vector<StationCall> StationServer::Calls() const {
  std::lock_guard lock(FLock);
  return FCalls;
}

void StationServer::Dispatch(void* context, const char* function, const uint8_t* args, int32_t size, void* answer) {
  auto& self = *static_cast<StationServer*>(context);
  StationCall call;
  call.Function = function ? function : "";
  call.Decoded = DecodeArgs(args, size, call.Args);
  bool fail;
  bool value;
  int32_t code;
  std::string message;
  {
    // The answer is copied under the lock and sent after its release, so no kernel call runs with
    // FLock held.
    std::lock_guard lock(self.FLock);
    self.FCalls.push_back(std::move(call));
    fail = self.FFail;
    value = self.FValue;
    code = self.FCode;
    message = self.FMessage;
  }
  if (fail) {
    // The test's code goes second: 4711 is sent as 232, 4711.
    const int32_t codes[] = {232, code};
    Bind<tAnswerFailure>(self.FKernel, "RMAnswerFailure")(answer, codes, 2, message.c_str(), nullptr, 0);
    return;
  }
  // One Boolean result: count 1, tag 1, the byte.
  const uint8_t results[] = {1, 0, 0, 0, 1, static_cast<uint8_t>(value ? 1 : 0)};
  Bind<tAnswerResults>(self.FKernel, "RMAnswerResults")(answer, results, sizeof results);
}

}  // namespace winhost
