// What a failure that reaches the host leaves behind in a Windows process:
// the host catches it by unwinding past the plug-in's frames, which runs none
// of their clean-up, so nothing of the failure may still be allocated then,
// and nothing of it may tie the library to the thread it was raised on.
#include "LoopbackServer_win.h"  // Winsock before <windows.h>

#include <gtest/gtest.h>

#include <malloc.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "HostFixture.h"

namespace winhost {
namespace {

using rtl::http::testing::TLoopbackServer;
using rtl::http::testing::TSeenRequest;

// Every request gets the order: the card event queues it, and the timer call
// that runs the queued task fails in this build (or, with stations served,
// at the station no server serves).
std::string AnyOrder(const TSeenRequest&) { return TLoopbackServer::Answer("200 OK", "<Order Id=\"17\"/>"); }

class HostFailure : public HostFixture {
protected:
  void SetUp() override {
    HostFixture::SetUp();
    Host.StrOwnParams[0] = Server.BaseUrl() + "/orders/";
    Host.StationNetNames[5] = "CASH5";
    Intf = Open(1);
  }
  void TearDown() override {
    if (Intf) Release(Intf);
  }

  // A card event, then the timer call that runs its task; whether that call
  // raised, with its text.
  bool FailingTimerCall(std::string* text = nullptr) {
    std::vector<uint8_t> info(eventinfo::kSize, 0);
    void* card = Host.NewHostString("1234");
    const CallResult event = CallStdcall(Slot(Intf, kGetCardEventInfo), {Arg(Intf), 5u, Arg(card), Arg(info.data())});
    Host.FreeHostString(card);
    if (event.Eax != 0u) return false;
    const CallResult timer = CallStdcall(Slot(Intf, kTimerProc), {Arg(Intf)});
    if (text) *text = timer.RaisedText;
    return timer.Raised;
  }

  TLoopbackServer Server{AnyOrder};
  void* Intf = nullptr;
};

// Blocks of the C run-time heap (which the plug-in's C++ run-time allocates
// from too) whose bytes hold `text`.
int HeapBlocksHolding(const std::string& text) {
  int blocks = 0;
  _HEAPINFO entry{};
  entry._pentry = nullptr;
  while (_heapwalk(&entry) == _HEAPOK) {
    if (entry._useflag != _USEDENTRY || entry._size < text.size()) continue;
    const char* bytes = reinterpret_cast<const char*>(entry._pentry);
    if (std::string_view(bytes, entry._size).find(text) != std::string_view::npos) ++blocks;
  }
  return blocks;
}

// A C++ exception still being handled when the host unwinds would stay
// allocated, with its message, once per failing call.
TEST_F(HostFailure, FailingTimerCallsLeaveNoExceptionBehind) {
  std::string text;
  ASSERT_TRUE(FailingTimerCall(&text));
  ASSERT_GE(text.size(), 16u);
  const int settled = HeapBlocksHolding(text);
  for (int k = 0; k < 10; ++k) ASSERT_TRUE(FailingTimerCall());
  EXPECT_LT(HeapBlocksHolding(text) - settled, 3) << "the text of every failure is still allocated";
}

// A per-thread object with a destructor would keep the library loaded until
// the failing call's thread ends: once the host lets go of its objects, its
// FreeLibrary must unload the library.
TEST_F(HostFailure, AFailingTimerCallLeavesTheLibraryFreeToUnload) {
  ASSERT_TRUE(FailingTimerCall());
  Release(std::exchange(Intf, nullptr));
  EXPECT_TRUE(Dll.Unload()) << "the library stays mapped after a failure";
}

}  // namespace
}  // namespace winhost
