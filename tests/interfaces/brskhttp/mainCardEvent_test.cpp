// Card events through the plug-in's exports, as the host makes them, against
// real order web servers on loopback (HTTP and HTTPS). The plug-in is a copy
// in a folder of the test's own, so its log lands there.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "TestFiles.h"
#include "interfaces/vantorIntf.h"
#include "orderweb/Certificate.h"
#include "orderweb/WebServer.h"
#include "tools/hostsim/hostsim.h"
#include "xml/xmltree.h"

namespace brsk {
namespace {

using namespace vantor;
using testing::ReadFile;
using testing::TTempFolder;
namespace fs = std::filesystem;

constexpr const char* kUser = "cashier";
constexpr const char* kPassword = "pw-Order-Secret-77";
constexpr int32_t kStation = 5;
constexpr int32_t kOtherStation = 6;
constexpr int32_t kUnknownStation = 99;
// Shorter than the product's 60 s, so that the silent-server case ends soon.
constexpr int kRequestLimitMs = 1500;

const std::string kOrder =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Order OrderID=\"BR-1\" Table=\"4\"><Items><Item Code=\"1021\" Quantity=\"2\"/></Items></Order>";

// The event record as a host prepares it: every byte set.
tInterfaceEventInfo PreparedEvent() {
  tInterfaceEventInfo info;
  std::memset(&info, 0xA5, sizeof info);
  info.RecordSize = sizeof info;
  info.Options = 0x00000401;  // bits of the host's own
  return info;
}

// Every byte outside Options, ServerError and ServerErrorText is as prepared,
// and Options differs only by bit 13.
void ExpectOnlyTheEventFieldsWritten(const tInterfaceEventInfo& info, bool errorWritten) {
  const tInterfaceEventInfo before = PreparedEvent();
  const auto* a = reinterpret_cast<const uint8_t*>(&before);
  const auto* b = reinterpret_cast<const uint8_t*>(&info);
  const size_t errFrom = offsetof(tInterfaceEventInfo, ServerError);
  const size_t errTo = offsetof(tInterfaceEventInfo, ServerErrorText) + 1 + (errorWritten ? info.ServerErrorText.Len : 0);
  const size_t optFrom = offsetof(tInterfaceEventInfo, Options);
  for (size_t i = 0; i < sizeof info; ++i) {
    if (errorWritten && i >= errFrom && i < errTo) continue;
    if (i >= optFrom && i < optFrom + sizeof(tInterfaceEventOptions)) continue;
    ASSERT_EQ(a[i], b[i]) << "byte " << i << " of the event record was written";
  }
  const tInterfaceEventOptions options = info.Options, prepared = before.Options;  // packed: copied out
  EXPECT_EQ(options, prepared | 0x2000u);
}

class CardEvent : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // ctest runs each case in a process of its own, possibly side by side.
    certDir = fs::temp_directory_path() / ("brsk_cardevent_certs_" + std::to_string(std::random_device{}()));
    fs::create_directories(certDir);
    trusted = orderweb::MakeSelfSignedCertificate(certDir.string(), "trusted");
    stranger = orderweb::MakeSelfSignedCertificate(certDir.string(), "stranger");
    // The plug-in verifies against the system's trust store; for this test
    // process that store is the one certificate made above.
    setenv("SSL_CERT_FILE", trusted.CertFile.c_str(), 1);
    setenv("BRSKHTTP_REQUEST_TIMEOUT_MS", std::to_string(kRequestLimitMs).c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(certDir); }

  void SetUp() override {
    const fs::path built(BRSK_PLUGIN_PATH);
    fs::copy_file(built, dir.Path() / built.filename());
    logPath = (dir.Path() / built.stem()).string() + ".LOG";
    plugin = std::make_unique<hostsim::TPlugin>((dir.Path() / built.filename()).string());
    host.SetSysIntParam(SysParCheckDBVersion, 89);
    host.AddStation(kStation, "CASH05");
    host.AddStation(kOtherStation, "CASH06");
  }
  void TearDown() override {
    for (auto& server : servers) server->Stop();
    intf.Release();
    if (plugin && plugin->Loaded()) {
      plugin->DoneDll();
      plugin->Unload();
    }
    EXPECT_EQ(host.Strings().Live(), 0) << "a host string was not given back";
    EXPECT_EQ(ReadFile(logPath).find(kPassword), std::string::npos) << "the password reached the log";
  }

  // An order server with Basic authentication: /orders/<name> answers the
  // document of that name, as set in `documents`.
  orderweb::TWebServer& Serve(const orderweb::TCertificate* tls = nullptr) {
    servers.push_back(std::make_unique<orderweb::TWebServer>(tls));
    orderweb::TWebServer& server = *servers.back();
    server.RequireAuth(orderweb::TAuth::Basic, kUser, kPassword);
    server.Routes().Get("/orders/(.+)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(documentsLock);
      auto it = documents.find(req.matches[1]);
      if (it == documents.end()) {
        res.status = 404;
        return;
      }
      res.set_content(it->second, "text/xml");
    });
    server.Start();
    return server;
  }

  void Configure(const std::string& filesURL, const std::string& password = kPassword) {
    host.SetOwnParam(1, 0, filesURL);
    host.SetOwnParam(1, 1, kUser);
    host.SetOwnParam(1, 2, password);
    host.SetOwnIntParam(1, 3, 1);
    host.SetOwnIntParam(1, 4, 1);
    auto r = plugin->GetServerInterface(host, 1);
    ASSERT_EQ(r.Result, ierOk);
    intf = std::move(r.Intf);
  }

  int32_t Event(int32_t station, const std::string& card, tInterfaceEventInfo& info) {
    info = PreparedEvent();
    return intf.GetCardEventInfo(station, card, info);
  }

  // Timer calls until the queue is empty; how many tasks were worked.
  int DrainQueue() {
    const auto count = [&] { return Count(ReadFile(logPath), "Try to sent data"); };
    const size_t before = count();
    for (int i = 0; i < 10; ++i) {
      try {
        intf.TimerProc();
      } catch (...) {
        // the order task's own failure (no cash station answers here)
      }
    }
    return static_cast<int>(count() - before);
  }

  // True when some line begins with `text` after a time stamp at level 0:
  // the stamp's last digit and one blank, no indentation.
  static bool StampedAtLevel0(const std::string& log, const std::string& text) {
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
      if (at >= 5 && log[at - 1] == ' ' && std::isdigit(static_cast<unsigned char>(log[at - 2])) && log[at - 5] == '.')
        return true;
    }
    return false;
  }

  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  static inline fs::path certDir;
  static inline orderweb::TCertificate trusted, stranger;

  TTempFolder dir;
  std::string logPath;
  hostsim::TCallBack host;
  std::unique_ptr<hostsim::TPlugin> plugin;
  hostsim::TServerInterface intf;
  std::vector<std::unique_ptr<orderweb::TWebServer>> servers;
  std::mutex documentsLock;
  std::map<std::string, std::string> documents{{"1234567890.xml", kOrder}};
};

TEST_F(CardEvent, AValidOrderIsQueuedOverHttpAndHttps) {
  struct Case {
    const char* name;
    bool tls;
    const char* scheme;  // replaces the server's own
  };
  const Case cases[] = {{"http", false, "http"}, {"https", true, "https"}, {"HTTPS in capitals", true, "HtTpS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    intf.Release();
    plugin->DoneDll();
    orderweb::TWebServer& server = Serve(c.tls ? &trusted : nullptr);
    const std::string base = server.BaseUrl();
    Configure(c.scheme + base.substr(base.find(':')) + "/orders/");
    const size_t logBefore = ReadFile(logPath).size();

    tInterfaceEventInfo info;
    EXPECT_EQ(Event(kStation, "1234567890", info), ierOk);
    ExpectOnlyTheEventFieldsWritten(info, false);
    const std::string log = ReadFile(logPath).substr(logBefore);
    EXPECT_NE(log.find("  SSL version: OpenSSL"), std::string::npos) << log;
    EXPECT_NE(log.find("  HTTP request success. HTTP.ResponseCode: 200. Received data: " + kOrder + "\r\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("  XML data successfully added\r\n"), std::string::npos) << log;
    EXPECT_EQ(DrainQueue(), 1);
  }
}

TEST_F(CardEvent, EveryFailureReachesTheHostAsResult12WithAText) {
  orderweb::TWebServer& server = Serve();
  orderweb::TWebServer& tlsServer = Serve(&stranger);
  server.Routes().Get("/moved/(.+)", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/orders/redirected.xml");
  });
  documents["redirected.xml"] = kOrder;
  documents["plain.xml"] = "Your order is being prepared.";
  documents["lower.xml"] = "<order Id=\"1\"/>";
  documents["upper.xml"] = "<ORDER Id=\"1\"/>";
  documents["broken.xml"] = "<Order Id=\"1\"><Items></Order>";
  int closedPort;
  {
    orderweb::TWebServer closed;
    closedPort = closed.Start();
  }
  const std::string orders = server.BaseUrl() + "/orders/";
  const std::string invalid = "Invalid XML text: ";
  const std::string noRoot = "Invalid XML text, root element <Order> not found: ";

  struct Case {
    const char* name;
    std::string filesURL;
    std::string card;
    std::string password;
    int32_t serverError;
    std::string text;     // the whole text, or its start when `prefix`
    bool prefix;
    std::string logLine;  // a level-0 line the failure leaves
  };
  const Case cases[] = {
      {"not found", orders, "4711", kPassword, 12, "HTTP/1.1 404 Not Found", false,
       "EXCEPTION IdHTTP.Get: HTTP/1.1 404 Not Found"},
      {"wrong password", orders, "1234567890", "not-the-password", 12, "HTTP/1.1 401 Unauthorized", false,
       "EXCEPTION IdHTTP.Get: HTTP/1.1 401 Unauthorized"},
      {"redirection", server.BaseUrl() + "/moved/", "1234567890", kPassword, 12, "HTTP/1.1 302 Found", false,
       "EXCEPTION IdHTTP.Get: HTTP/1.1 302 Found"},
      {"unreachable", "http://127.0.0.1:" + std::to_string(closedPort) + "/orders/", "1234567890", kPassword, 12,
       "Failed to connect to 127.0.0.1 port " + std::to_string(closedPort), true, "EXCEPTION IdHTTP.Get: Failed to connect"},
      {"untrusted certificate", tlsServer.BaseUrl() + "/orders/", "1234567890", kPassword, 12, "", true,
       "EXCEPTION IdHTTP.Get: "},
      {"plain text", orders, "plain", kPassword, 200, "Incorrect file format: " + orders + "plain.xml", false,
       "Your order is being prepared."},
      {"root order", orders, "lower", kPassword, 200, "Incorrect file format: " + orders + "lower.xml", false,
       noRoot + "\r\n<order Id=\"1\"/>\r\n"},
      {"root ORDER", orders, "upper", kPassword, 200, "Incorrect file format: " + orders + "upper.xml", false,
       noRoot + "\r\n<ORDER Id=\"1\"/>\r\n"},
      {"not XML", orders, "broken", kPassword, 200, "Incorrect file format: " + orders + "broken.xml", false,
       invalid + "\r\n<Order Id=\"1\"><Items></Order>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    intf.Release();
    plugin->DoneDll();
    Configure(c.filesURL, c.password);
    const size_t logBefore = ReadFile(logPath).size();
    tInterfaceEventInfo info;
    EXPECT_EQ(Event(kStation, c.card, info), ierEventInfoServerError);
    ExpectOnlyTheEventFieldsWritten(info, true);
    EXPECT_EQ(int32_t{info.ServerError}, c.serverError);
    const std::string text = info.ServerErrorText.str();
    if (c.prefix) {
      EXPECT_TRUE(text.starts_with(c.text) && !text.empty()) << text;
    } else {
      EXPECT_EQ(text, c.text);
    }
    const std::string log = ReadFile(logPath).substr(logBefore);
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    // The failure's report is an error line: it is written whatever the level.
    EXPECT_TRUE(StampedAtLevel0(log, c.serverError == 12 ? "EXCEPTION IdHTTP.Get: " : "Invalid XML text")) << log;
    EXPECT_EQ(DrainQueue(), 0) << "nothing is queued after a failure";
  }
  // The redirection was not followed.
  for (const auto& r : server.Requests()) EXPECT_NE(r.Target, "/orders/redirected.xml");
}

TEST_F(CardEvent, ALongTextIsCutTo255Characters) {
  orderweb::TWebServer& server = Serve();
  const std::string filesURL = server.BaseUrl() + "/" + std::string(300, 'p') + "/";
  server.Routes().Get("/p+/7001.xml", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("not an order", "text/plain");
  });
  Configure(filesURL);
  tInterfaceEventInfo info;
  EXPECT_EQ(Event(kStation, "7001", info), ierEventInfoServerError);
  const std::string full = "Incorrect file format: " + filesURL + "7001.xml";
  EXPECT_EQ(int{info.ServerErrorText.Len}, 255);
  EXPECT_EQ(info.ServerErrorText.str(), full.substr(0, 255));
  ExpectOnlyTheEventFieldsWritten(info, true);
}

TEST_F(CardEvent, ASilentServerIsCutOffByTheTimeLimit) {
  auto silent = std::make_unique<orderweb::TWebServer>();
  orderweb::TWebServer* raw = silent.get();
  silent->Routes().Get("/orders/(.+)", [raw](const httplib::Request&, httplib::Response&) {
    raw->HoldUntilStopped(std::chrono::seconds(30));
  });
  silent->Start();
  servers.push_back(std::move(silent));
  Configure(raw->BaseUrl() + "/orders/");
  tInterfaceEventInfo info;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Event(kStation, "1234567890", info), ierEventInfoServerError);
  const auto held = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(int32_t{info.ServerError}, 12);
  EXPECT_NE(info.ServerErrorText.str().find("timed out"), std::string::npos) << info.ServerErrorText.str();
  // The limit, one polling step and a generous allowance for a loaded machine.
  EXPECT_LT(held, std::chrono::milliseconds(kRequestLimitMs + 50 + 3000));
}

TEST_F(CardEvent, TheCardTextStaysInsideTheFileName) {
  orderweb::TWebServer& server = Serve();
  Configure(server.BaseUrl() + "/orders/");
  const std::pair<std::string, std::string> cards[] = {
      {"12/34", "12%2F34"}, {"12?x=1", "12%3Fx%3D1"}, {"12#frag", "12%23frag"}, {"../../secret", "..%2F..%2Fsecret"},
      {"A-1_b.c~", "A-1_b.c~"},
  };
  for (const auto& [card, encoded] : cards) {
    SCOPED_TRACE(card);
    tInterfaceEventInfo info;
    EXPECT_EQ(Event(kStation, card, info), ierEventInfoServerError);  // none of them exists
    const auto request = server.Requests().back();
    EXPECT_EQ(request.Target, "/orders/" + encoded + ".xml");
    EXPECT_EQ(request.Path, "/orders/" + card + ".xml");  // one segment, decoded back to the card
  }
}

TEST_F(CardEvent, TwoStationsAtOnceWhileTheTimerRuns) {
  orderweb::TWebServer& server = Serve();
  documents["7001.xml"] = "<Order OrderID=\"BR-2\"/>";
  // Both fetches are held until both have arrived and the timer has been
  // called meanwhile, so the events overlap each other and the timer calls
  // (the wait ends as soon as a fetch does, so nothing else holds them).
  std::mutex lock;
  std::condition_variable cv;
  int arrived = 0;
  std::atomic<int> timerCalls{0};
  server.Routes().Get("/slow/(.+)", [&, this](const httplib::Request& req, httplib::Response& res) {
    {
      std::unique_lock l(lock);
      ++arrived;
      cv.notify_all();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (!(arrived >= 2 && timerCalls.load() >= 2) && std::chrono::steady_clock::now() < until)
        cv.wait_for(l, std::chrono::milliseconds(1));
    }
    std::lock_guard l(documentsLock);
    res.set_content(documents.at(req.matches[1]), "text/xml");
  });
  Configure(server.BaseUrl() + "/slow/");

  std::atomic<bool> eventsDone{false};
  std::thread timer([&] {
    while (!eventsDone.load()) {
      try {
        intf.TimerProc();
      } catch (...) {
      }
      ++timerCalls;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  int32_t results[2] = {-1, -1};
  tInterfaceEventInfo infos[2];
  std::thread first([&] { results[0] = Event(kStation, "1234567890", infos[0]); });
  std::thread second([&] { results[1] = Event(kOtherStation, "7001", infos[1]); });
  first.join();
  second.join();
  eventsDone = true;
  timer.join();

  EXPECT_EQ(results[0], ierOk);
  EXPECT_EQ(results[1], ierOk);
  EXPECT_GT(timerCalls.load(), 1);
  const std::string log = ReadFile(logPath);
  EXPECT_EQ(Count(log, "XML data successfully added"), 2u);
  // Each queued order is worked exactly once, by the timer or by the drain.
  DrainQueue();
  EXPECT_EQ(Count(ReadFile(logPath), "Try to sent data"), 2u);
}

TEST_F(CardEvent, AStationTheHostDoesNotKnowStillQueuesTheOrder) {
  orderweb::TWebServer& server = Serve();
  Configure(server.BaseUrl() + "/orders/");
  tInterfaceEventInfo info;
  EXPECT_EQ(Event(kUnknownStation, "1234567890", info), ierOk);
  EXPECT_EQ(DrainQueue(), 1);
}

// An order body may come as binary XML: it is read as the document it
// holds, so an order with the root Order is queued, while binary data that
// is damaged or has another root is refused like bad text.
TEST_F(CardEvent, AnOrderInBinaryXmlIsReadAsTheDocumentItHolds) {
  auto binary = [](const std::string& root) {
    xml::IXmlDocument doc(new xml::TXmlDocument());
    xml::IXmlElement order = doc->NewDocument("1.0", "utf-8", root);
    order->SetAttr("OrderID", "BR-7");
    order->SetVarAttr("Table", rtl::Variant::Integer(4));
    order->AppendElement("Items")->AppendElement("Item")->SetAttr("Code", "1021");
    return doc->Get_BinaryXML();
  };
  const std::string order = binary("Order");
  ASSERT_TRUE(xml::XmlIsInBinaryFormat(order));
  ASSERT_NE(order.find('\0'), std::string::npos);  // a body with NUL bytes in it
  documents["7001.xml"] = order;
  documents["7002.xml"] = order.substr(0, order.size() - 3);
  documents["7003.xml"] = binary("order");
  orderweb::TWebServer& server = Serve();
  const std::string orders = server.BaseUrl() + "/orders/";
  Configure(orders);

  struct Case {
    const char* card;
    int32_t result;
    const char* logLine;  // the line the event leaves
  };
  const Case cases[] = {
      {"7001", ierOk, "XML data successfully added"},
      {"7002", ierEventInfoServerError, "Invalid XML text: "},
      {"7003", ierEventInfoServerError, "Invalid XML text, root element <Order> not found: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const size_t logBefore = ReadFile(logPath).size();
    tInterfaceEventInfo info;
    EXPECT_EQ(Event(kStation, c.card, info), c.result);
    ExpectOnlyTheEventFieldsWritten(info, c.result != ierOk);
    const std::string log = ReadFile(logPath).substr(logBefore);
    // The body reaches the log whole, NUL bytes included.
    EXPECT_NE(log.find("Received data: " + documents[std::string(c.card) + ".xml"] + "\r\n"), std::string::npos);
    EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
    if (c.result == ierOk) {
      EXPECT_EQ(DrainQueue(), 1);
    } else {
      EXPECT_EQ(int32_t{info.ServerError}, 200);
      EXPECT_EQ(info.ServerErrorText.str(), "Incorrect file format: " + orders + c.card + ".xml");
      EXPECT_EQ(DrainQueue(), 0);
    }
  }
}

}  // namespace
}  // namespace brsk
