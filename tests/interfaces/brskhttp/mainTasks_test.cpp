// The order tasks through the plug-in's exports, as the host drives them: a
// card event fetches the order from a real order web server on loopback, and
// the following timer calls ask the host's XML service whether it has the
// order, call the cash station's server registered with the RPC kernel, and
// delete the order file once the station accepted a new check. The order
// files are real files behind the server, so a test sees which are gone.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "TestFiles.h"
#include "base/VarRecUt.h"
#include "base/errors_storage.h"
#include "interfaces/vantorIntf.h"
#include "orderweb/OrderFolder.h"
#include "orderweb/WebServer.h"
#include "tools/hostsim/hostsim.h"
#include "tools/hostsim/stations.h"

namespace brsk {
namespace {

using namespace vantor;
using testing::ReadFile;
using testing::TTempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

constexpr const char* kUser = "cashier";
constexpr const char* kPassword = "pw-Station-Secret-31";
constexpr int32_t kStation = 5;
constexpr int32_t kStationWithoutServer = 6;
constexpr int32_t kLongNamedStation = 7;
constexpr int32_t kUnknownStation = 99;
const std::string kStationName = "CASH05";
// Longer than the 31 characters by which a station's server is found, so it exercises the
// shortening of the name.
const std::string kLongName = "KITCHEN-TERRACE-CASH-STATION-NUMBER-0040";  // 40 characters

// An order with attributes and children, with the line ends a web server sends.
const std::string kOrder =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<Order OrderID=\"BR-1\" Table=\"4\">\r\n"
    "  <Items><Item Code=\"1021\" Quantity=\"2\"/></Items>\r\n"
    "  <Comment>By the window &amp; quiet</Comment>\r\n"
    "</Order>\r\n";
// The Order element as the queries carry it: its attributes only.
const std::string kOrderElement = "\r\n<Order OrderID=\"BR-1\" Table=\"4\"/>";
// The tests compare whole query strings, so details count: this query starts with an XML
// declaration and the GotoOrder query has none, and both keep the line break in front of the Order
// element.
const std::string kGetOrderQuery = "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorQuery>"
                                   "<VantorCMD CMD=\"GetOrder\">" + kOrderElement + "</VantorCMD></VantorQuery>";
const std::string kGotoOrderQuery =
    "<VantorQuery><VantorCMD CMD=\"GotoOrder\">" + kOrderElement + "</VantorCMD></VantorQuery>";

std::string HostAnswer(const std::string& attrs) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorAnswer" + attrs + "/>";
}

// An argument as the station received it, as text: "int 5", "str abc", "bool 1".
std::string Shown(const base::TVarRec& r) {
  switch (r.VType) {
    case base::vtInteger:
      return "int " + std::to_string(r.VInteger);
    case base::vtBoolean:
      return "bool " + std::to_string(r.VBoolean);
    case base::vtAnsiString:
      return "str " + (r.VAnsiString ? *r.VAnsiString : std::string());
    // An argument of an unexpected type becomes its tag number, so the comparison fails with a
    // readable value instead of passing unnoticed.
    default:
      return "tag " + std::to_string(r.VType);
  }
}

// Arguments that could not be decoded become a single "unreadable" entry with the reason. It
// cannot equal an expected argument list, so the test output shows why decoding failed.
std::vector<std::string> Shown(const hostsim::TStationCall& call) {
  std::vector<std::string> out;
  if (!call.Args) return {"unreadable: " + call.ArgsError};
  for (const auto& r : *call.Args) out.push_back(Shown(r));
  return out;
}

hostsim::TStationAnswer Results(std::initializer_list<base::TVarRec> records) {
  const std::vector<base::TVarRec> list(records);
  return hostsim::TStationAnswer::WithResults(list);
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The level a time-stamped line of `text` was written at (its indentation),
// or -1 when there is no such line.
int LevelOf(const std::string& log, const std::string& text) {
  // The first occurrence decides, so callers looking at one step pass just the part of the log
  // written since that step began.
  const size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  size_t blank = at;
  while (blank > 0 && log[blank - 1] == ' ') --blank;
  // The character before the blanks must be a digit, the end of the time stamp. Otherwise the text
  // was found in the middle of a line or on a line without a stamp, and there is no level to
  // report.
  if (blank == 0 || !std::isdigit(static_cast<unsigned char>(log[blank - 1]))) return -1;
  // One blank separates the stamp from the text and each level adds two more: one blank gives (1 -
  // 1) / 2 = 0, three blanks give (3 - 1) / 2 = 1.
  return static_cast<int>((at - blank - 1) / 2);
}

class OrderTask : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path built(BRSK_PLUGIN_PATH);
    // The plug-in is loaded from a copy in the test's own folder because its log appears beside
    // the module under the same stem. That gives each test a fresh log, and logPath is derived
    // from the same name.
    fs::copy_file(built, dir.Path() / built.filename());
    logPath = (dir.Path() / built.stem()).string() + ".LOG";
    plugin = std::make_unique<hostsim::TPlugin>((dir.Path() / built.filename()).string());
    host.SetSysIntParam(SysParCheckDBVersion, 89);
    host.AddStation(kStation, kStationName);
    host.AddStation(kStationWithoutServer, "CASH06");
    host.AddStation(kLongNamedStation, kLongName);

    fs::create_directories(orders);
    server.RequireAuth(orderweb::TAuth::Basic, kUser, kPassword);
    orderweb::ServeOrderFolder(server, "/orders/", orders, true);
    server.Start();

    station = std::make_unique<hostsim::TStationServer>(kStationName);
    AcceptEverything(*station);
  }
  // The order matters. The interface object's code lives in the plug-in, so it is released before
  // DoneDll and Unload. The count of live host strings comes after that, when the plug-in has had
  // its chance to give them all back, and the log is read last so that shutdown lines are searched
  // for the password too.
  void TearDown() override {
    station.reset();
    intf.Release();
    plugin->DoneDll();
    plugin->Unload();
    server.Stop();
    EXPECT_EQ(host.Strings().Live(), 0) << "a host string was not given back";
    EXPECT_EQ(ReadFile(logPath).find(kPassword), std::string::npos) << "the password reached the log";
  }

  static void AcceptEverything(hostsim::TStationServer& s) {
    s.On("NewQuickCheck", [](const hostsim::TStationCall&) { return Results({base::TVarRec(true)}); });
    s.On("VarRecExecuteXML", [](const hostsim::TStationCall&) { return Results({base::TVarRec(true)}); });
  }

  // The host's order book holds BR-1 or nothing, and the station takes every
  // call but `failing` (when given), which fails with the station's text.
  void PrepareStation(bool hostHasOrder, const char* failing, const std::string& message) {
    host.Orders().Clear();
    if (hostHasOrder) host.Orders().Book({{"OrderID", "BR-1"}});
    // Resets both functions first, so a failure installed by the previous case does not leak into
    // this one. The handler for the failing function then takes the place of the accepting one.
    AcceptEverything(*station);
    if (failing) {
      station->On(failing, [message](const hostsim::TStationCall&) {
        return hostsim::TStationAnswer::Failed({232, 4711}, message);
      });
    }
  }

  // A fresh interface object with these settings (the previous one released).
  void Configure(int32_t deletionMode = 1) {
    // Tests call this once per case, so an earlier object is released and the plug-in shut down
    // before new settings are written. The settings go in before GetServerInterface, so the new
    // object cannot start with the previous case's values.
    if (intf) {
      intf.Release();
      plugin->DoneDll();
    }
    host.SetOwnParam(1, 0, server.BaseUrl() + "/orders/");
    host.SetOwnParam(1, 1, kUser);
    host.SetOwnParam(1, 2, kPassword);
    host.SetOwnIntParam(1, 3, 1);
    host.SetOwnIntParam(1, 4, deletionMode);
    auto r = plugin->GetServerInterface(host, 1);
    // A failed ASSERT leaves just this helper, not the calling test, and intf then stays empty.
    ASSERT_EQ(r.Result, ierOk);
    intf = std::move(r.Intf);
  }

  void PutOrder(const std::string& card, const std::string& document = kOrder) {
    WriteFile((orders / (card + ".xml")).string(), document);
  }
  bool OrderThere(const std::string& card) const { return fs::exists(orders / (card + ".xml")); }

  // A card presented at the station; the event must queue the order.
  void Card(const std::string& card, int32_t stationId = kStation) {
    tInterfaceEventInfo info{};
    // The record is zeroed and then states its own size, which has to be set before the call.
    info.RecordSize = sizeof info;
    ASSERT_EQ(intf.GetCardEventInfo(stationId, card, info), ierOk) << info.ServerErrorText.str();
  }

  // One timer call; the failure's text when it failed.
  std::optional<std::string> Timer() {
    // An empty optional means success. A failure with an empty text would still hold a value, so
    // tests check for presence first and look at the text afterwards.
    try {
      intf.TimerProc();
      return std::nullopt;
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
  }

  // The DELETE requests that carried credentials (the unanswered first try
  // of each is the server's challenge).
  std::vector<std::string> Deleted() const {
    std::vector<std::string> targets;
    for (const auto& r : server.Requests())
      if (r.Method == "DELETE" && !r.Authorization.empty()) targets.push_back(r.Target);
    return targets;
  }

  std::string Log() const { return ReadFile(logPath); }

  // Declared first on purpose: orders is initialised from its path, and since members are
  // destroyed in reverse order, the folder outlives the server and the plug-in that use files in
  // it.
  TTempFolder dir;
  fs::path orders = dir.Path() / "orders";
  std::string logPath;
  hostsim::TCallBack host;
  std::unique_ptr<hostsim::TPlugin> plugin;
  hostsim::TServerInterface intf;
  orderweb::TWebServer server;
  std::unique_ptr<hostsim::TStationServer> station;
};

TEST_F(OrderTask, TheHostsAnswerChoosesBetweenOpeningTheOrderAndANewCheck) {
  struct Case {
    const char* name;
    std::function<void(hostsim::TCallBack&)> service;  // nil: the host offers none
    bool opened;
  };
  // Builds a case's setup step: a function that, given the host, installs an XML service returning
  // this fixed text whatever the query is.
  const auto answering = [](std::string answer) {
    return [answer](hostsim::TCallBack& h) { h.EnableXmlService([answer](const std::string&) { return answer; }); };
  };
  // Opening the order needs a well-formed answer whose Status is exactly "Ok", case included.
  // Everything else, even a query that throws or a host without the service, falls back to a new
  // check, so doubt about the host's answer does not lose the order.
  const Case cases[] = {
      {"Status Ok", answering(HostAnswer(" Status=\"Ok\"")), true},
      {"Status ok", answering(HostAnswer(" Status=\"ok\"")), false},
      {"Status OK", answering(HostAnswer(" Status=\"OK\"")), false},
      {"no Status", answering(HostAnswer(" Result=\"Ok\"")), false},
      {"empty answer", answering(""), false},
      {"answer not XML", answering("<VantorAnswer Status=\"Ok\""), false},
      {"the host's query fails",
       [](hostsim::TCallBack& h) {
         // The return type is spelled out because a lambda that just throws would be deduced as
         // returning void and would not fit the service's signature.
         h.EnableXmlService([](const std::string&) -> std::string { throw std::runtime_error("query failed"); });
       },
       false},
      {"booked in the host's order book",
       [](hostsim::TCallBack& h) {
         h.EnableOrderBook();
         h.Orders().Book({{"OrderID", "BR-1"}});
       },
       true},
      {"not in the host's order book",
       [](hostsim::TCallBack& h) {
         h.EnableOrderBook();
         h.Orders().Book({{"OrderID", "BR-2"}});
       },
       false},
      {"no XML service", nullptr, false},
  };
  // Station, log and fixture live through the whole loop, so calls and log lines add up across
  // cases. These counters hold the expected running totals.
  int calls = 0;
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Wipes what the previous case left on the host: its service, the recorded queries and the
    // booked orders. Without this, a case that offers no service would still find the earlier one.
    host.DisableXmlService();
    host.ClearXmlQueries();
    host.Orders().Clear();
    if (c.service) c.service(host);
    Configure(0);  // nothing deleted: every case finds the same file
    PutOrder("7001");
    Card("7001");
    EXPECT_EQ(Timer(), std::nullopt);
    // Exactly one query is expected whenever a service exists, including the case where that query
    // throws, and none without a service.
    EXPECT_EQ(host.XmlQueries(), c.service ? std::vector<std::string>{kGetOrderQuery} : std::vector<std::string>{});

    const auto received = station->Calls();
    ASSERT_EQ(received.size(), static_cast<size_t>(++calls));
    const auto& call = received.back();
    if (c.opened) {
      EXPECT_EQ(call.Function, "VarRecExecuteXML");
      // Opening sends the GotoOrder query with the order's attributes, not the document: the host
      // already has the order, so its items are not sent again.
      EXPECT_EQ(Shown(call), (std::vector<std::string>{"int 1", "str " + kGotoOrderQuery, "str ", "int 0"}));
    } else {
      EXPECT_EQ(call.Function, "NewQuickCheck");
      // The whole document as it came from the server, children and all.
      EXPECT_EQ(Shown(call), (std::vector<std::string>{"str " + kOrder, "int 7001", "str 7001"}));
    }
    if (!c.opened) ++sent;
    EXPECT_EQ(Count(Log(), "Data successfully sent"), sent) << "only a new check is logged as sent";
  }
}

TEST_F(OrderTask, AnOrderWithoutAttributesIsSentWithoutAskingTheHost) {
  const std::string bare = "<Order>\r\n  <Items><Item Code=\"7\"/></Items>\r\n</Order>";
  host.EnableOrderBook();
  host.Orders().Book({});  // a book entry that any order would match
  Configure(0);
  PutOrder("7001", bare);
  Card("7001");
  EXPECT_EQ(Timer(), std::nullopt);
  // The booked entry would match any order, so asking the host would have led to VarRecExecuteXML.
  // An empty query list together with NewQuickCheck proves that the question was skipped.
  EXPECT_TRUE(host.XmlQueries().empty());
  const auto received = station->Calls();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Function, "NewQuickCheck");
  EXPECT_EQ(Shown(received[0]), (std::vector<std::string>{"str " + bare, "int 7001", "str 7001"}));
}

TEST_F(OrderTask, TheCardTravelsAsANumberAndAsItsText) {
  // The number is a signed 32-bit reading of the whole text, with 0 for whatever does not fit:
  // "$1F" is hexadecimal, 1 * 16 + 15 = 31, while 2147483648 is one past the maximum and gives 0.
  // Leading zeros are lost in the number, which is why the text travels unchanged beside it.
  const std::pair<std::string, int32_t> cards[] = {
      {"0012345", 12345}, {"A12", 0},   {"12A", 0}, {"-42", -42}, {"$1F", 31},
      {"2147483647", 2147483647}, {"2147483648", 0}, {"1234 5678", 0},
  };
  Configure(0);
  size_t calls = 0;
  for (const auto& [card, number] : cards) {
    SCOPED_TRACE(card);
    PutOrder(card);
    Card(card);
    EXPECT_EQ(Timer(), std::nullopt);
    const auto received = station->Calls();
    ASSERT_EQ(received.size(), ++calls);
    EXPECT_EQ(Shown(received.back()),
              (std::vector<std::string>{"str " + kOrder, "int " + std::to_string(number), "str " + card}));
  }
}

TEST_F(OrderTask, OnlyAnAcceptedNewCheckDeletesItsFileAndNothingElse) {
  struct Case {
    const char* name;
    std::function<hostsim::TStationAnswer()> answer;
    int32_t deletionMode;
    bool deleted;
  };
  // A text record refers to its string by pointer, so the string is static and outlives each
  // record built from it.
  static const std::string kYes = "yes";
  // The first result alone decides, and an integer counts by its lowest byte: 1 is accepted,
  // whereas 256 is 0x100 with a lowest byte of 0 and is not. Acceptance is not enough either: the
  // file goes only in deletion mode 1, so modes 0 and 2 keep it.
  const Case cases[] = {
      {"true, delete on load", [] { return Results({base::TVarRec(true)}); }, 1, true},
      {"true, keep", [] { return Results({base::TVarRec(true)}); }, 0, false},
      {"true, mode 2", [] { return Results({base::TVarRec(true)}); }, 2, false},
      {"true and more results", [] { return Results({base::TVarRec(true), base::TVarRec(int32_t{9})}); }, 1, true},
      {"false", [] { return Results({base::TVarRec(false)}); }, 1, false},
      {"no result", [] { return Results({}); }, 1, false},
      {"integer 1", [] { return Results({base::TVarRec(int32_t{1})}); }, 1, true},
      {"integer 256 (lowest byte 0)", [] { return Results({base::TVarRec(int32_t{256})}); }, 1, false},
      {"a text", [] { return Results({base::TVarRec(kYes)}); }, 1, false},
  };
  PutOrder("other");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference points into the cases array, not to a loop copy, so it stays valid for the
    // calls made during this pass.
    station->On("NewQuickCheck", [&c](const hostsim::TStationCall&) { return c.answer(); });
    Configure(c.deletionMode);
    // Written anew for each case, since an earlier one may have deleted it.
    PutOrder("7001");
    const size_t deletedBefore = Deleted().size();
    const size_t sentBefore = Count(Log(), "Data successfully sent");
    Card("7001");
    EXPECT_EQ(Timer(), std::nullopt);
    // "Sent" means that the call went through, not that the station accepted the check: the line
    // is expected even when the answer is false or empty.
    EXPECT_EQ(Count(Log(), "Data successfully sent"), sentBefore + 1);
    // The first timer call fetches and delivers the order and at most queues the deletion. The
    // file must survive until the next call runs that task.
    EXPECT_TRUE(OrderThere("7001")) << "deleted before the delete task ran";
    EXPECT_EQ(Timer(), std::nullopt);  // the delete task, when there is one
    EXPECT_EQ(Timer(), std::nullopt);  // nothing left
    EXPECT_EQ(OrderThere("7001"), !c.deleted);
    EXPECT_TRUE(OrderThere("other"));
    const auto deleted = Deleted();
    // An ASSERT, because back() on an empty list below would be undefined.
    ASSERT_EQ(deleted.size(), deletedBefore + (c.deleted ? 1 : 0));
    if (c.deleted) {
      EXPECT_EQ(deleted.back(), "/orders/7001.xml");
    }
  }
}

TEST_F(OrderTask, TheDeletionsAnswerIsLoggedAndARefusalReachesTheHost) {
  struct Case {
    const char* name;
    bool goneMeanwhile;  // someone removed the file before the delete task ran
    int level;
    const char* answer;
    const char* outcome;
  };
  const Case cases[] = {
      {"204", false, 1, "Server answer to Delete file: HTTP/1.1 204 No Content",
       "\r\nURL file successfully delete\r\n"},
      {"404", true, 0, "Server answer to Delete file: HTTP/1.1 404 Not Found", "\r\nURL file delete failed\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configure(1);
    PutOrder("7001");
    Card("7001");
    EXPECT_EQ(Timer(), std::nullopt);
    // Removing the file between delivery and deletion makes the server answer 404, a refusal that
    // does not depend on the station.
    if (c.goneMeanwhile) fs::remove(orders / "7001.xml");
    // Taken after the delivery, so the text examined below holds just the delete task's lines and
    // not those of the fetch or of the previous case.
    const size_t logBefore = Log().size();
    const auto failure = Timer();
    const std::string log = Log().substr(logBefore);
    EXPECT_EQ(LevelOf(log, "Try to Delete file: " + server.BaseUrl() + "/orders/7001.xml"), 1) << log;
    EXPECT_EQ(LevelOf(log, c.answer), c.level) << log;
    EXPECT_NE(log.find(c.outcome), std::string::npos) << log;
    EXPECT_EQ(failure.has_value(), c.goneMeanwhile);
    if (failure) {
      EXPECT_NE(failure->find("404"), std::string::npos) << *failure;
    }
    EXPECT_EQ(Timer(), std::nullopt) << "the delete task is not tried again";
  }
}

TEST_F(OrderTask, ALongNetworkNameReachesTheServerByItsFirst31Characters) {
  // The first 31 of the 40 characters are "KITCHEN-TERRACE-CASH-STATION-NU". The server registers
  // under that name while the host knows the full one, so the call arrives only if the plug-in
  // cuts the name at the same place.
  hostsim::TStationServer terrace(kLongName.substr(0, 31));
  AcceptEverything(terrace);
  Configure(0);
  PutOrder("7001");
  Card("7001", kLongNamedStation);
  EXPECT_EQ(Timer(), std::nullopt);
  ASSERT_EQ(terrace.Calls().size(), 1u);
  EXPECT_EQ(terrace.Calls()[0].Function, "NewQuickCheck");
  EXPECT_TRUE(station->Calls().empty());
}

TEST_F(OrderTask, NoOrderIsLostWhenTheStationDoesNotTakeIt) {
  struct Case {
    const char* name;
    int32_t stationId;
    bool hostHasOrder;
    const char* failing;  // the station's function that fails, or nil
    std::string message;  // the station's text
  };
  // Station 99 is unknown to the host; station 6 has a name there but no server is running under
  // it. In the last two cases the station is reached and refuses, and hostHasOrder selects which
  // of its two functions is called.
  const Case cases[] = {
      {"a station the host does not know", kUnknownStation, false, nullptr, ""},
      {"a station without a server", kStationWithoutServer, false, nullptr, ""},
      {"the station refuses the new check", kStation, false, "NewQuickCheck", "The cash shift is closed"},
      {"the station cannot open the order", kStation, true, "VarRecExecuteXML", "Order BR-1 is locked"},
  };
  host.EnableOrderBook();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareStation(c.hostHasOrder, c.failing, c.message);
    Configure(1);
    PutOrder("7001");
    const size_t calls = station->Calls().size();
    const size_t logBefore = Log().size();
    Card("7001", c.stationId);
    const auto failure = Timer();
    ASSERT_TRUE(failure.has_value()) << "the failure reaches the host";
    EXPECT_EQ(failure->find(kPassword), std::string::npos);
    // Calls accumulate over the loop. The first two cases fail before reaching this station and
    // add nothing; the other two add the one call that failed, which also shows that it is not
    // repeated at once.
    EXPECT_EQ(station->Calls().size(), calls + (c.failing ? 1 : 0));
    EXPECT_EQ(Log().find("Data successfully sent", logBefore), std::string::npos);
    EXPECT_EQ(Timer(), std::nullopt) << "the task is not tried again, and nothing follows it";
    EXPECT_TRUE(OrderThere("7001"));
    // Checked over the whole test, not per case: no failed delivery may have led to a deletion,
    // even though Configure(1) switches deletion on.
    EXPECT_TRUE(Deleted().empty());
  }
}

TEST_F(OrderTask, AStationsFailureReachesTheHostWithTheStationsText) {
  struct Case {
    const char* name;
    bool hostHasOrder;
    const char* function;
    const char* message;
  };
  const Case cases[] = {
      {"new check", false, "NewQuickCheck", "The cash shift is closed"},
      {"opening the order", true, "VarRecExecuteXML", "Order BR-1 is locked"},
  };
  host.EnableOrderBook();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrepareStation(c.hostHasOrder, c.function, c.message);
    Configure(1);
    PutOrder("7001");
    Card("7001");
    const auto failure = Timer();
    ASSERT_TRUE(failure.has_value());
    // Looks for the station's text inside the failure, since the plug-in puts more around it; the
    // exact form is pinned down by the next test.
    EXPECT_NE(failure->find(c.message), std::string::npos) << *failure;
  }
}

// A station that sends its message as a format with parameters: the host
// gets it filled in, after the station's name.
TEST_F(OrderTask, AStationsMessageWithParametersArrivesFilledInAfterItsName) {
  station->On("NewQuickCheck", [](const hostsim::TStationCall&) {
    base::tVarRecsStorage storage;
    const base::TVarRec params[] = {base::TVarRec(int32_t{17})};
    // The storage carries the format and its parameter separately, so %d with 17 becomes "Check 17
    // of the shift is closed". With the station's name in front, the host is expected to see
    // "CASH05: Check 17 of the shift is closed".
    storage.FillStorage("Check %d of the shift is closed", params);
    return hostsim::TStationAnswer::Failed({232, 4711}, "Check 17 of the shift is closed", &storage);
  });
  Configure(1);
  PutOrder("7001");
  Card("7001");
  const auto failure = Timer();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(*failure, kStationName + ": Check 17 of the shift is closed");
  EXPECT_TRUE(OrderThere("7001"));
}

}  // namespace
}  // namespace brsk
