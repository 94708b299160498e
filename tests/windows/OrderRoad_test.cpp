// The whole road of one order in a Windows process: a card event fetches the
// order over WinHTTP, the following timer calls ask the host's XML service
// whether it has the order and call the cash station's server through
// rpcmesh.dll (a new quick check, or opening the order the host has), and the
// order file is deleted on the web server once the station accepted it. A
// station's failure leaves the timer call as a structured exception with the
// station's text, and the file stays.
#include "LoopbackServer_win.h"  // Winsock before <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "HostFixture.h"
#include "StationServer.h"

namespace winhost {
namespace {

using rtl::http::testing::TLoopbackServer;
using rtl::http::testing::TSeenRequest;

constexpr const char* kOrder = "<Order OrderID=\"BR-7\"><Dish Code=\"5\"/></Order>";
constexpr const char* kUserSecret = "Basic dXNlcjpzZWNyZXQ=";  // user:secret
constexpr const char* kStation = "CASH5";

// The order web server: /orders/7001.xml while it is there; DELETE removes it.
class OrderFiles {
public:
  std::string Handle(const TSeenRequest& r) {
    auto auth = r.Headers.find("authorization");
    if (auth == r.Headers.end() || auth->second != kUserSecret)
      return TLoopbackServer::Answer("401 Unauthorized", "", "WWW-Authenticate: Basic realm=\"orders\"\r\n");
    std::lock_guard lock(FLock);
    const bool there = r.Path == "/orders/7001.xml" && FThere;
    if (r.Method == "GET" && there) return TLoopbackServer::Answer("200 OK", kOrder);
    if (r.Method == "DELETE" && there) {
      FThere = false;
      return TLoopbackServer::Answer("204 No Content");
    }
    return TLoopbackServer::Answer("404 Not Found");
  }
  bool There() const {
    std::lock_guard lock(FLock);
    return FThere;
  }

private:
  mutable std::mutex FLock;
  bool FThere = true;
};

std::string Answer(const std::string& status) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorAnswer Status=\"" + status + "\"/>";
}

class OrderRoad : public HostFixture {
protected:
  void SetUp() override {
    HostFixture::SetUp();
    Host.StrOwnParams[0] = Server.BaseUrl() + "/orders/";
    Host.IntOwnParams[4] = 1;  // delete the file once the station accepted the check
    Host.StationNetNames[5] = kStation;
    Host.XmlAnswer = [this](const std::string&) { return Answer(HostHasOrder ? "Ok" : "NotFound"); };
    Intf = Open(1);
    // The plug-in is loaded, and with it the kernel the station registers with.
    Station = std::make_unique<StationServer>(kStation);
  }
  void TearDown() override {
    Station.reset();
    if (Intf) Release(Intf);
  }

  void Card() {
    std::vector<uint8_t> info(eventinfo::kSize, 0);
    void* cardText = Host.NewHostString("7001");
    CallResult r = CallStdcall(Slot(Intf, kGetCardEventInfo), {Arg(Intf), 5u, Arg(cardText), Arg(info.data())});
    Host.FreeHostString(cardText);
    ASSERT_EQ(r.Eax, 0u);
  }
  // A timer call on a thread of its own, as the host's timer thread makes it.
  CallResult Timer() {
    CallResult r;
    std::thread timer([&] { r = CallStdcall(Slot(Intf, kTimerProc), {Arg(Intf)}); });
    timer.join();
    return r;
  }
  // DELETE requests with credentials (the first try of each is challenged).
  size_t Deletions() {
    size_t n = 0;
    for (const auto& r : Server.Seen()) n += r.Method == "DELETE" && r.Headers.count("authorization");
    return n;
  }

  OrderFiles Files;
  TLoopbackServer Server{[this](const TSeenRequest& r) { return Files.Handle(r); }};
  bool HostHasOrder = false;
  std::unique_ptr<StationServer> Station;
  void* Intf = nullptr;
};

TEST_F(OrderRoad, ANewOrderBecomesAQuickCheckAndItsFileIsDeleted) {
  ASSERT_TRUE(Station->Registered());
  Card();
  CallResult sent = Timer();
  EXPECT_FALSE(sent.Raised) << sent.RaisedText;
  EXPECT_EQ(sent.StackRemoved, 4);
  EXPECT_TRUE(sent.SavedRegsKept);

  ASSERT_EQ(Host.XmlQueries().size(), 1u);
  EXPECT_EQ(Host.XmlQueries()[0],
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorQuery><VantorCMD CMD=\"GetOrder\">\r\n"
            "<Order OrderID=\"BR-7\"/></VantorCMD></VantorQuery>");
  const auto calls = Station->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Function, "NewQuickCheck");
  ASSERT_TRUE(calls[0].Decoded);
  const std::vector<StationArg> want = {{11, 0, kOrder}, {0, 7001, ""}, {11, 0, "7001"}};
  EXPECT_EQ(calls[0].Args, want);
  EXPECT_TRUE(Files.There()) << "deleted before the delete task ran";

  CallResult deleted = Timer();
  EXPECT_FALSE(deleted.Raised) << deleted.RaisedText;
  EXPECT_EQ(Deletions(), 1u);
  EXPECT_FALSE(Files.There());
  const std::string log = ReadWholeFile(Dll.Folder() + "brskhttp.LOG");
  EXPECT_NE(log.find("Data successfully sent"), std::string::npos) << log;
  EXPECT_NE(log.find("URL file successfully delete"), std::string::npos) << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);
}

TEST_F(OrderRoad, AnOrderTheHostHasIsOpenedAtTheStation) {
  HostHasOrder = true;
  Card();
  CallResult r = Timer();
  EXPECT_FALSE(r.Raised) << r.RaisedText;
  const auto calls = Station->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Function, "VarRecExecuteXML");
  const std::vector<StationArg> want = {
      {0, 1, ""},
      {11, 0,
       "<VantorQuery><VantorCMD CMD=\"GotoOrder\">\r\n<Order OrderID=\"BR-7\"/></VantorCMD></VantorQuery>"},
      {11, 0, ""},
      {0, 0, ""}};
  EXPECT_EQ(calls[0].Args, want);
  // Nothing is deleted for an order the host already had.
  EXPECT_FALSE(Timer().Raised);
  EXPECT_EQ(Deletions(), 0u);
  EXPECT_TRUE(Files.There());
}

TEST_F(OrderRoad, AStationsFailureReachesTheHostAndTheFileStays) {
  Station->AnswerFailure(4711, "The cash shift is closed");
  Card();
  CallResult r = Timer();
  ASSERT_TRUE(r.Raised);
  EXPECT_EQ(r.RaisedCode, kHostExceptionCode);
  EXPECT_NE(r.RaisedText.find("The cash shift is closed"), std::string::npos) << r.RaisedText;
  EXPECT_EQ(r.RaisedText.find("secret"), std::string::npos);
  // The task is not tried again, and nothing was deleted.
  EXPECT_FALSE(Timer().Raised);
  EXPECT_EQ(Station->Calls().size(), 1u);
  EXPECT_EQ(Deletions(), 0u);
  EXPECT_TRUE(Files.There());
}

}  // namespace
}  // namespace winhost
