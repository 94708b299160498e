// A card event end to end in a Windows process: the host's card text read
// through StringLength, the order fetched over WinHTTP from a server on
// loopback that challenges for the configured credentials, the event record
// written only where the contract allows, and a failing queued task reaching
// the host's timer call as a structured exception.
#include "LoopbackServer_win.h"  // Winsock before <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "HostFixture.h"

namespace winhost {
namespace {

using rtl::http::testing::TLoopbackServer;
using rtl::http::testing::TSeenRequest;

constexpr uint8_t kFill = 0x3C;
constexpr const char* kOrder = "<Order Id=\"17\"><Dish Code=\"5\"/></Order>";
constexpr const char* kUserSecret = "Basic dXNlcjpzZWNyZXQ=";  // user:secret

std::string Orders(const TSeenRequest& r) {
  auto auth = r.Headers.find("authorization");
  if (auth == r.Headers.end() || auth->second != kUserSecret)
    return TLoopbackServer::Answer("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"orders\"\r\n");
  if (r.Path == "/orders/12%2034%2Fx.xml") return TLoopbackServer::Answer("200 OK", kOrder);
  return TLoopbackServer::Answer("404 Not Found");
}

class CardEvent : public HostFixture {
protected:
  void SetUp() override {
    HostFixture::SetUp();
    Host.StrOwnParams[0] = Server.BaseUrl() + "/orders/";
    Host.StationNetNames[5] = "CASH5";
    Intf = Open(1);
  }
  void TearDown() override { Release(Intf); }

  // GetCardEventInfo as the host calls it, with a host string for the card.
  CallResult Event(const std::string& card, std::vector<uint8_t>& info) {
    void* cardText = Host.NewHostString(card);
    CallResult r = CallStdcall(Slot(Intf, kGetCardEventInfo), {Arg(Intf), 5u, Arg(cardText), Arg(info.data())});
    Host.FreeHostString(cardText);
    return r;
  }

  static uint32_t Options(const std::vector<uint8_t>& info) {
    uint32_t v;
    std::memcpy(&v, &info[eventinfo::kOptions], 4);
    return v;
  }
  // Every byte outside ServerError, ServerErrorText and Options as the host left it.
  static void ExpectUntouchedOutsideTheWrittenFields(const std::vector<uint8_t>& info) {
    for (size_t i = 0; i < eventinfo::kSize; ++i) {
      bool writable = (i >= eventinfo::kServerError && i < eventinfo::kServerErrorText + 256) ||
                      (i >= eventinfo::kOptions && i < eventinfo::kOptions + 4);
      if (!writable) {
        ASSERT_EQ(info[i], kFill) << "byte " << i;
      }
    }
  }

  TLoopbackServer Server{Orders};
  void* Intf = nullptr;
};

TEST_F(CardEvent, FetchesTheOrderAnsweringTheChallenge) {
  std::vector<uint8_t> info(eventinfo::kSize, kFill);
  CallResult r = Event("12 34/x", info);
  EXPECT_EQ(r.StackRemoved, 16);
  EXPECT_TRUE(r.SavedRegsKept);
  EXPECT_EQ(r.Eax, 0u);
  EXPECT_EQ(Options(info), 0x3C3C3C3Cu | eventinfo::kDontShowCardInfo);
  ExpectUntouchedOutsideTheWrittenFields(info);

  // The card text became one path segment; the credentials went only with
  // the answer to the challenge.
  auto seen = Server.Seen();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back().Path, "/orders/12%2034%2Fx.xml");
  EXPECT_EQ(seen.front().Headers.count("authorization"), 0u);
  EXPECT_EQ(seen.back().Headers["authorization"], kUserSecret);

  bool lengthAsked = false;
  for (const auto& call : Host.RegisterCalls()) {
    SCOPED_TRACE(call.Slot);
    EXPECT_EQ(call.Self, Host.Callback());
    lengthAsked |= call.Slot == "StringLength";
  }
  EXPECT_TRUE(lengthAsked);
}

TEST_F(CardEvent, AMissingOrderGivesTheStatusLineToTheHost) {
  std::vector<uint8_t> info(eventinfo::kSize, kFill);
  CallResult r = Event("nobody", info);
  EXPECT_EQ(r.StackRemoved, 16);
  EXPECT_EQ(r.Eax, 12u);  // ierEventInfoServerError
  int32_t error;
  std::memcpy(&error, &info[eventinfo::kServerError], 4);
  EXPECT_EQ(error, 12);
  EXPECT_EQ(ShortString(&info[eventinfo::kServerErrorText]), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Options(info), 0x3C3C3C3Cu | eventinfo::kDontShowCardInfo);
  ExpectUntouchedOutsideTheWrittenFields(info);
}

// A queued task's failure leaves the host's timer call as a structured
// exception with the failure's text; the task is not tried again. Here no
// server serves the station CASH5, so the call to it fails. The timer calls
// come from a thread of their own, as the host's timer thread makes them.
TEST_F(CardEvent, AFailingTaskReachesTheTimerCallAsAStructuredException) {
  std::vector<uint8_t> info(eventinfo::kSize, kFill);
  ASSERT_EQ(Event("12 34/x", info).Eax, 0u);

  CallResult timer, again, period;
  std::thread host([&] {
    timer = CallStdcall(Slot(Intf, kTimerProc), {Arg(Intf)});
    again = CallStdcall(Slot(Intf, kTimerProc), {Arg(Intf)});
    period = CallStdcall(Slot(Intf, kTimerPeriod), {Arg(Intf)});
  });
  host.join();
  ASSERT_TRUE(timer.Raised);
  EXPECT_EQ(timer.RaisedCode, kHostExceptionCode);
  EXPECT_FALSE(timer.RaisedText.empty());
  EXPECT_EQ(timer.RaisedText.find("secret"), std::string::npos);
  EXPECT_FALSE(again.Raised);
  EXPECT_EQ(again.StackRemoved, 4);
  EXPECT_EQ(period.Eax, 50u);
}

}  // namespace
}  // namespace winhost
