// The demonstration host: starts an order web server on loopback with a few
// sample orders and a cash station's server registered with the RPC kernel,
// then drives the plug-in along the host's road — load, INITDLL, the event
// masks, GetVantorServerInterface with the interface's five parameters, a
// card presented at the station, timer calls, release, DONEDLL — telling
// what happens at each step, and shows the end of the driver's log.
//
// In the first round the host does not have the order, so it reaches the
// station as a new quick check (and the station opens it in the host's order
// book) and its file is deleted on the web server. In the second round the
// order is published again and the same card presented: the host now has the
// order, and the station is told to open it.
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OrderSite.h"
#include "Station.h"
#include "rtl/Format.h"
#include "tools/hostsim/hostsim.h"

namespace fs = std::filesystem;
using namespace vantor;

namespace {

// Demo settings: the credentials below are the embedded server's defaults,
// not secrets of any real installation.
struct TOptions {
  // The three paths are only starting values. Parse overwrites them, and Run loads a copy of the
  // plug-in made in Folder, not this file itself.
  std::string Plugin = BRSK_PLUGIN_PATH;
  std::string Folder = (fs::temp_directory_path() / "vantor-sim").string();
  std::string Orders = VANTOR_SIM_ORDERS;
  std::string FilesURL;  // empty: the embedded server's address
  int Port = 0;
  bool Https = false;
  std::string Username = "brisko";
  std::string Password = "demo-password";
  // Changes only the wording of the "interface ready" line; the password in use is in the field
  // above.
  bool PasswordGiven = false;
  // Unset means the interface gets Password, so both sides agree. Once set, only the interface's
  // side changes: with --password a --interface-password b the embedded server expects a and the
  // interface sends b.
  std::optional<std::string> InterfacePassword;  // what the interface is configured with
  std::string Card = "1234567890";
  int32_t Station = 1;
  std::string StationName = "CASH01";
  int32_t LogLevel = 1;
  int32_t DeletionMode = 1;
  int32_t Number = 1;
  int TimerCalls = 3;
  bool OneRound = false;
  bool StationRefuses = false;
};

// Apart from the work folder, the defaults named in this text are typed by hand and repeat the
// initialisers of TOptions, so a changed default has to be changed in both places.
void Usage() {
  std::cout <<
      "usage: vantor-sim [options]\n"
      "Starts an order web server on 127.0.0.1 with the sample orders, loads the plug-in (a copy in\n"
      "the work folder, so its log lands there), presents a card at a cash station and drives the timer.\n"
      "\n"
      "  --card TEXT          card presented (default 1234567890; samples: 1234567890, 4000123412341234,\n"
      "                       7001; 5555 has the wrong root, 8888 is not XML, any other is not found)\n"
      "  --station N          cash station identifier (default 1)\n"
      "  --station-name NAME  its network name (default CASH01)\n"
      "  --orders DIR         folder of order documents to serve (default: the samples)\n"
      "  --port N             port of the order server (default: any free port)\n"
      "  --https              serve over HTTPS with a certificate made on the spot\n"
      "  --url URL            use this FilesURL instead of the embedded server\n"
      "  --user NAME          user name of the order server (demo default brisko)\n"
      "  --password TEXT      its password (demo default; never printed)\n"
      "  --interface-password TEXT  configure the interface with another password (to see a refusal)\n"
      "  --loglevel N         driver log level (default 1)\n"
      "  --deletion N         DeletionMode: 1 delete on load, 0 keep (default 1)\n"
      "  --number N           interface number (default 1)\n"
      "  --timer-calls N      timer calls after each card (default 3)\n"
      "  --once               one round only: the card presented once\n"
      "  --station-refuses    the station does not accept new checks (the order file then stays)\n"
      "  --folder DIR         work folder (default " << (fs::temp_directory_path() / "vantor-sim").string() << ")\n"
      "  --plugin PATH        the plug-in library (default: the one built)\n";
}

// Fills o from left to right, so a repeated option keeps its last value. A false return means the
// message or the help text is already printed and the caller has only to leave.
bool Parse(int argc, char** argv, TOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(), false;
    // Options without a value are taken before the check for a following argument; otherwise a
    // closing --once would be told that it needs a value. The conditional chain selects which of
    // the three flags is set.
    if (arg == "--https" || arg == "--once" || arg == "--station-refuses") {
      (arg == "--https" ? o.Https : arg == "--once" ? o.OneRound : o.StationRefuses) = true;
      continue;
    }
    if (i + 1 >= argc) {
      std::cerr << "vantor-sim: " << arg << " needs a value\n";
      return false;
    }
    // The next argument is consumed whatever it looks like, so --card --once presents a card named
    // "--once" and leaves OneRound alone.
    const std::string value = argv[++i];
    // std::stoi throws both for text without a number and for a number too large for an int;
    // either ends in the one handler below, which names the option and the value.
    try {
      if (arg == "--plugin") o.Plugin = value;
      else if (arg == "--folder") o.Folder = value;
      else if (arg == "--orders") o.Orders = value;
      else if (arg == "--url") o.FilesURL = value;
      else if (arg == "--port") o.Port = std::stoi(value);
      else if (arg == "--user") o.Username = value;
      else if (arg == "--password") o.Password = value, o.PasswordGiven = true;
      else if (arg == "--interface-password") o.InterfacePassword = value;
      else if (arg == "--card") o.Card = value;
      else if (arg == "--station") o.Station = std::stoi(value);
      else if (arg == "--station-name") o.StationName = value;
      else if (arg == "--loglevel") o.LogLevel = std::stoi(value);
      else if (arg == "--deletion") o.DeletionMode = std::stoi(value);
      else if (arg == "--number") o.Number = std::stoi(value);
      else if (arg == "--timer-calls") o.TimerCalls = std::stoi(value);
      else {
        std::cerr << "vantor-sim: unknown option " << arg << " (see --help)\n";
        return false;
      }
    } catch (const std::exception&) {
      std::cerr << "vantor-sim: " << arg << " wants a number, not '" << value << "'\n";
      return false;
    }
  }
  // Checked once after the loop, on the value that finally counts: 70000 is a good int for
  // std::stoi but is turned down here, while 0 passes as "any free port".
  if (o.Port < 0 || o.Port > 65535) {
    std::cerr << "vantor-sim: --port must be between 0 and 65535\n";
    return false;
  }
  return true;
}

// Say is also handed to the order server, the station and the XML service as their way to report,
// so a line may come from their side while the host prints. The lock keeps name, text and line end
// together.
std::mutex gOut;
void Say(const std::string& who, const std::string& what) {
  std::lock_guard lock(gOut);
  std::cout << who << ": " << what << std::endl;
}
void Step(const std::string& what) { Say("host", what); }

void ShowLogTail(const std::string& path, size_t lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cout << "(no driver log at " << path << ")\n";
    return;
  }
  std::deque<std::string> tail;
  for (std::string line; std::getline(in, line);) {
    // The stream is binary, so the carriage return of a CR LF line end is still there and would
    // upset the terminal output.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Drops a UTF-8 byte order mark, which would otherwise show up as stray characters before the
    // text.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    tail.push_back(line);
    if (tail.size() > lines) tail.pop_front();
  }
  std::cout << "\n--- end of the driver log " << path << " ---\n";
  for (const auto& line : tail) std::cout << line << "\n";
}

// The server error fields are read only for the result that announces them; other results show
// just the number and the option bits, as eight hex digits.
std::string EventOutcome(int32_t result, const tInterfaceEventInfo& info) {
  std::string text = "result " + std::to_string(result);
  if (result == ierOk) text += " (order queued for the station)";
  if (result == ierEventInfoServerError)
    text += ", ServerError " + std::to_string(info.ServerError) + ", \"" + info.ServerErrorText.str() + "\"";
  text += rtl::Format(", Options $%.8x", {info.Options});
  return text;
}

// Returns 0 when the last card event was accepted, 3 when it was not, and 1 when the library or
// the interface could not be started. Locals are destroyed in reverse order, so the plug-in goes
// before the station, the host and the order server it works with; keep the declarations in this
// order.
int Run(const TOptions& o) {
  fs::create_directories(o.Folder);

  // Stays null when --url is given; everything below that touches the served files tests it first.
  std::unique_ptr<vantorsim::TOrderSite> site;
  std::string filesURL = o.FilesURL;
  if (filesURL.empty()) {
    vantorsim::TOrderSiteOptions so{o.Orders, o.Folder, o.Port, o.Https, o.Username, o.Password};
    site = std::make_unique<vantorsim::TOrderSite>(so, [](const std::string& line) { Say("order server", line); });
    filesURL = site->FilesURL();
    Say("order server", "serving a copy of " + o.Orders + " at " + filesURL + " (Basic authentication, user " +
                            o.Username + ")");
    // Done before the library is loaded, so the variable is in place whenever the plug-in first
    // looks for the store. The final argument 1 replaces a value inherited from the shell.
    if (o.Https) {
      // The plug-in verifies the server against the trust store; for this
      // process that store is the certificate just made.
      setenv("SSL_CERT_FILE", site->CertificateFile().c_str(), 1);
      Say("order server", "HTTPS with the certificate " + site->CertificateFile() + ", trusted by this host only");
    }
  }

  const fs::path library = fs::path(o.Folder) / fs::path(o.Plugin).filename();
  // The copy of an earlier run is still in the folder, and without overwrite_existing the second
  // run would throw here.
  fs::copy_file(o.Plugin, library, fs::copy_options::overwrite_existing);
  // The log has the library's name with the extension replaced: x.so in the work folder gives
  // x.LOG beside it.
  const std::string logFile = (library.parent_path() / library.stem()).string() + ".LOG";
  // Removing the old log keeps earlier runs out of the tail shown at the end; a file that is not
  // there is no error.
  fs::remove(logFile);

  hostsim::TCallBack host;
  host.SetSysIntParam(SysParCheckDBVersion, 89);
  // Indexes 0 to 4 are filed under the interface number, the same number GetServerInterface is
  // called with below. They are set before that call so that the plug-in finds them when it asks.
  host.SetOwnParam(o.Number, 0, filesURL);
  host.SetOwnParam(o.Number, 1, o.Username);
  host.SetOwnParam(o.Number, 2, o.InterfacePassword.value_or(o.Password));
  host.SetOwnIntParam(o.Number, 3, o.LogLevel);
  host.SetOwnIntParam(o.Number, 4, o.DeletionMode);
  host.AddStation(o.Station, o.StationName);

  // The host's XML query service answers from its order book, and tells so.
  host.EnableXmlService([&host](const std::string& query) {
    const std::string answer = host.Orders().Answer(query);
    Say("host's XML service", "asked " + vantorsim::ShowText(query));
    Say("host's XML service", "answers " + vantorsim::ShowText(answer));
    return answer;
  });
  vantorsim::TDemoStation station(o.StationName, host, !o.StationRefuses,
                                  [&](const std::string& line) { Say("station " + o.StationName, line); });
  Say("station " + o.StationName, "server registered with the RPC kernel; " +
                                      std::string(o.StationRefuses ? "refuses" : "accepts") + " new checks");

  hostsim::TPlugin plugin(library.string());
  Step("loaded " + library.string());

  tDLLInfo info = hostsim::PreparedDllInfo(0);
  int32_t error = 0;
  if (!plugin.InitDll(InterfaceDLLType, &info, &error)) {
    Step("INITDLL refused the library: error " + std::to_string(error));
    return 1;
  }
  Step("INITDLL: type " + std::to_string(info.DLLtype) + ", version " + std::to_string(info.DLLVersion) + ", \"" +
       info.Description.str() + "\"");
  Step(rtl::Format("server events $%.8x, client events %d",
                   {plugin.ServerEvents(o.Number), plugin.ClientEvents(o.Number)}));

  // From here on INITDLL has succeeded, so the failure path calls DoneDll before leaving, which
  // the refusal above does not.
  auto got = plugin.GetServerInterface(host, o.Number);
  if (got.Result != ierOk) {
    Step("GetVantorServerInterface failed with " + std::to_string(got.Result));
    plugin.DoneDll();
    return 1;
  }
  Step("interface " + std::to_string(o.Number) + " ready: FilesURL " + filesURL + ", user " + o.Username +
       ", password " +
       (o.InterfacePassword ? "of its own" : o.PasswordGiven ? "given on the command line" : "the demo default") +
       " (not shown), log level " + std::to_string(o.LogLevel) + ", DeletionMode " + std::to_string(o.DeletionMode));
  Step("timer period " + std::to_string(got.Intf.TimerPeriod()) + " ms");

  // Declared outside the loop because it decides the exit code; it holds the result of the last
  // card presented.
  int32_t result = ierOk;
  const int rounds = o.OneRound ? 1 : 2;
  for (int round = 1; round <= rounds; ++round) {
    if (round == 2) {
      std::cout << "\n";
      // The file cannot be put back on a foreign server. Leaving the loop keeps the first round's
      // result, so the run still counts as a success.
      if (!site) {
        Step("second round skipped: the order file is on a server of its own (--url)");
        break;
      }
      // As when the ordering service publishes the order once more.
      if (site->Republish(o.Card + ".xml", o.Orders))
        Say("order server", "the ordering service published " + o.Card + ".xml again");
      Step("the host's order book holds " + std::to_string(host.Orders().Count()) + " order(s)");
    }
    Step("station " + std::to_string(o.Station) + " (" + o.StationName + "): card \"" + o.Card + "\" presented");
    // A fresh zeroed record for each round, so nothing of the previous answer can be mistaken for
    // the new one.
    tInterfaceEventInfo event{};
    event.RecordSize = sizeof event;
    result = got.Intf.GetCardEventInfo(o.Station, o.Card, event);
    Step("card event: " + EventOutcome(result, event));
    // Without a queued order there is nothing for the timer to carry on, so the remaining calls
    // and rounds are dropped; the release and the log tail below still happen.
    if (result != ierOk) break;

    for (int i = 1; i <= o.TimerCalls; ++i) {
      // Caught per call, so one failure neither stops the later calls nor skips the release; it
      // does not change the exit code either.
      try {
        got.Intf.TimerProc();
        Step("timer call " + std::to_string(i) + ": done");
      } catch (const std::exception& e) {
        Step("timer call " + std::to_string(i) + " failed: " + e.what());
      }
    }
    if (site) {
      // Looks in the served copy, not in the --orders folder.
      const bool there = fs::exists(site->ServedFolder() / (o.Card + ".xml"));
      Say("order server", o.Card + ".xml is " + (there ? "still on the server" : "no longer on the server"));
    }
  }
  std::cout << "\n";

  // The interface is released while its library is still initialised and loaded, then DONEDLL,
  // then the unload. The live strings are counted after DONEDLL, when the plug-in has had its last
  // chance to give them back.
  got.Intf.Release();
  Step("released interface " + std::to_string(o.Number));
  plugin.DoneDll();
  Step("DONEDLL; host strings still out: " + std::to_string(host.Strings().Live()));
  plugin.Unload();
  if (site) site->Stop();

  ShowLogTail(logFile, 40);
  return result == ierOk ? 0 : 3;
}

}  // namespace

// Exit code 2 is kept for the command line; an exception out of Run gives 1, like a failed start.
int main(int argc, char** argv) {
  TOptions options;
  if (!Parse(argc, argv, options)) return 2;
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "vantor-sim: " << e.what() << "\n";
    return 1;
  }
}
