// The rpcmesh kernel on its own, through its C interface: the server table's
// rules, and calls whose server goes away or answers too late.
#include "platform/rpcmesh/rpcmesh.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/faultlog32/faultlog32.h"

namespace {

// Gives its answer before it returns. The tests read it back as one record whose VInteger is 42,
// and the late-answer test calls it directly to fill an answer it has held back.
void Answer42(void*, const char*, const uint8_t*, int32_t, RMAnswer* answer) {
  const uint8_t results[] = {1, 0, 0, 0, 0, 42, 0, 0, 0};
  RMAnswerResults(answer, results, sizeof results);
}

// A server that keeps the answer of its one call until the test gives it.
struct HeldAnswer {
  // Guards Answer, which Dispatch sets and the test thread reads.
  std::mutex Lock;
  std::condition_variable Taken;
  RMAnswer* Answer = nullptr;

  // The context is the pointer given at registration, so the HeldAnswer has to outlive the
  // server's entry in the table. Returning without an answer leaves the caller waiting.
  static void Dispatch(void* context, const char*, const uint8_t*, int32_t, RMAnswer* answer) {
    auto* self = static_cast<HeldAnswer*>(context);
    std::lock_guard<std::mutex> lock(self->Lock);
    self->Answer = answer;
    self->Taken.notify_all();
  }
  RMAnswer* WaitTaken() {
    std::unique_lock<std::mutex> lock(Lock);
    // The condition is checked before sleeping, so a Dispatch that ran earlier is not missed.
    Taken.wait(lock, [&] { return Answer != nullptr; });
    return Answer;
  }
};

// Length byte first, then the text without a terminator. The length has to fit one byte: 256
// characters would store 0.
std::vector<uint8_t> Short(const std::string& s) {
  std::vector<uint8_t> b(s.size() + 1);
  b[0] = static_cast<uint8_t>(s.size());
  if (!s.empty()) std::memcpy(b.data() + 1, s.data(), s.size());
  return b;
}

// A module whose result array is a plain vector of records.
uint8_t SetArLength(void* a, int32_t len, RMVarRec** first) {
  // The pointer is the vector that Call passes as its result array. Using assign instead of resize
  // clears records left from an earlier call when the same vector is used again; a negative length
  // counts as 0, and an empty array gives a null first record.
  auto* v = static_cast<std::vector<RMVarRec>*>(a);
  v->assign(static_cast<size_t>(len < 0 ? 0 : len), RMVarRec{});
  *first = v->empty() ? nullptr : v->data();
  return 1;
}

// SetUp and Call must use the same handle, since it ties the calls to the SetArLength set for it.
constexpr RMModuleHandle kModule = 0x5000;

// With the default timeout the call blocks until the server answers or goes away, so a test that
// holds the answer must make the call on another thread or pass a limit.
uint8_t Call(const std::string& server, std::vector<RMVarRec>& vars, uint32_t timeout = RM_INFINITE) {
  const std::vector<uint8_t> s = Short(server), f = Short("F");
  return RPCExecWArgsVarRec(kModule, s.data(), f.data(), nullptr, 0, &vars, timeout, nullptr);
}

// The last error is kept per thread, so this has to run on the thread that made the call.
std::string LastText() {
  char buffer[256];
  LastErrorMessage(buffer, sizeof buffer);
  return buffer;
}

class Kernel : public ::testing::Test {
protected:
  void SetUp() override { SetReadWritePersistentProcs(kModule, nullptr, nullptr, nullptr, &SetArLength, nullptr); }
};

TEST_F(Kernel, ServerNamesAreUniqueWithoutRegardToCaseAndAtMost31Bytes) {
  ASSERT_TRUE(RMRegisterServer("Station", &Answer42, nullptr));
  EXPECT_FALSE(RMRegisterServer("STATION", &Answer42, nullptr));
  EXPECT_FALSE(RMRegisterServer("", &Answer42, nullptr));
  // 32 bytes is one more than a name may have.
  EXPECT_FALSE(RMRegisterServer(std::string(32, 'x').c_str(), &Answer42, nullptr));
  EXPECT_FALSE(RMRegisterServer("NoDispatch", nullptr, nullptr));
  std::vector<RMVarRec> vars;
  ASSERT_TRUE(Call("station", vars));
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].Value.VInteger, 42);
  EXPECT_TRUE(RMUnregisterServer("STATION"));
  EXPECT_FALSE(RMUnregisterServer("Station"));
  EXPECT_FALSE(Call("Station", vars));
  EXPECT_EQ(LastError(), RM_neServerError);
  EXPECT_EQ(LastText(), "RPC server \"Station\" is not registered");
}

TEST_F(Kernel, ACallWhoseServerGoesAwayFails) {
  HeldAnswer held;
  ASSERT_TRUE(RMRegisterServer("Leaving", &HeldAnswer::Dispatch, &held));
  // Starts at 1, so the 0 expected later must come from the failed call.
  uint8_t result = 1;
  std::string text;
  std::thread caller([&] {
    std::vector<RMVarRec> vars;
    result = Call("Leaving", vars);
    text = LastText();
  });
  // Waiting until the server holds the call fixes the order. If the server were unregistered
  // earlier, the call could fail as "not registered" instead of "stopped".
  RMAnswer* answer = held.WaitTaken();
  EXPECT_TRUE(RMUnregisterServer("Leaving"));
  // The join comes before result and text are read, because the caller thread writes both without
  // a lock.
  caller.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, "RPC server \"Leaving\" stopped");
  // The call has already failed, yet its answer object is still finished here, and the kernel must
  // accept that.
  RMAnswerNone(answer);
}

TEST_F(Kernel, AnAnswerAfterTheTimeOutIsDropped) {
  HeldAnswer held;
  ASSERT_TRUE(RMRegisterServer("Late", &HeldAnswer::Dispatch, &held));
  std::vector<RMVarRec> vars;
  EXPECT_EQ(Call("Late", vars, 1), 0);
  EXPECT_NE(LastText().find("did not answer F within 1 ms"), std::string::npos) << LastText();
  // WaitTaken covers the case where the 1 ms ran out before Dispatch had stored the answer. The
  // results then arrive with nobody waiting, and vars must stay empty.
  Answer42(nullptr, "F", nullptr, 0, held.WaitTaken());
  EXPECT_TRUE(vars.empty());
  EXPECT_TRUE(RMUnregisterServer("Late"));
}

}  // namespace
