// The demonstration host: drives the plug-in along the host's road — load,
// INITDLL, the event masks, GetVantorServerInterface with the interface's
// five parameters, a few timer calls, release, DONEDLL — and tells what
// happened at each step, then shows the end of the driver's log.
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "rtl/Format.h"
#include "tools/hostsim/hostsim.h"

namespace fs = std::filesystem;
using namespace vantor;

namespace {

struct TOptions {
  std::string Plugin = BRSK_PLUGIN_PATH;
  std::string Folder = (fs::temp_directory_path() / "vantor-sim").string();
  std::string FilesURL = "http://127.0.0.1:8080/orders/";
  std::string Username = "brisko";
  std::string Password = "demo-password";
  int32_t LogLevel = 1;
  int32_t DeletionMode = 1;
  int32_t Number = 1;
  int TimerCalls = 3;
};

void Usage() {
  std::cout << "usage: vantor-sim [--plugin PATH] [--folder DIR] [--url URL] [--user NAME] [--password TEXT]\n"
               "                  [--loglevel N] [--deletion N] [--number N] [--timer-calls N]\n"
               "Copies the plug-in into DIR (so its log lands there) and runs the host's start-up road.\n";
}

bool Parse(int argc, char** argv, TOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return Usage(), false;
    if (i + 1 >= argc) {
      std::cerr << "vantor-sim: " << arg << " needs a value\n";
      return false;
    }
    const std::string value = argv[++i];
    try {
      if (arg == "--plugin") o.Plugin = value;
      else if (arg == "--folder") o.Folder = value;
      else if (arg == "--url") o.FilesURL = value;
      else if (arg == "--user") o.Username = value;
      else if (arg == "--password") o.Password = value;
      else if (arg == "--loglevel") o.LogLevel = std::stoi(value);
      else if (arg == "--deletion") o.DeletionMode = std::stoi(value);
      else if (arg == "--number") o.Number = std::stoi(value);
      else if (arg == "--timer-calls") o.TimerCalls = std::stoi(value);
      else {
        std::cerr << "vantor-sim: unknown option " << arg << "\n";
        return false;
      }
    } catch (const std::exception&) {
      std::cerr << "vantor-sim: " << arg << " wants a number, not '" << value << "'\n";
      return false;
    }
  }
  return true;
}

void Step(const std::string& what) { std::cout << "host: " << what << "\n"; }

void ShowLogTail(const std::string& path, size_t lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cout << "(no driver log at " << path << ")\n";
    return;
  }
  std::deque<std::string> tail;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    tail.push_back(line);
    if (tail.size() > lines) tail.pop_front();
  }
  std::cout << "\n--- end of the driver log " << path << " ---\n";
  for (const auto& line : tail) std::cout << line << "\n";
}

int Run(const TOptions& o) {
  fs::create_directories(o.Folder);
  const fs::path library = fs::path(o.Folder) / fs::path(o.Plugin).filename();
  fs::copy_file(o.Plugin, library, fs::copy_options::overwrite_existing);
  const std::string logFile = (library.parent_path() / library.stem()).string() + ".LOG";

  hostsim::TCallBack host;
  host.SetSysIntParam(SysParCheckDBVersion, 89);
  host.SetOwnParam(o.Number, 0, o.FilesURL);
  host.SetOwnParam(o.Number, 1, o.Username);
  host.SetOwnParam(o.Number, 2, o.Password);
  host.SetOwnIntParam(o.Number, 3, o.LogLevel);
  host.SetOwnIntParam(o.Number, 4, o.DeletionMode);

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

  auto got = plugin.GetServerInterface(host, o.Number);
  if (got.Result != ierOk) {
    Step("GetVantorServerInterface failed with " + std::to_string(got.Result));
    plugin.DoneDll();
    return 1;
  }
  Step("interface " + std::to_string(o.Number) + " ready (FilesURL " + o.FilesURL + ", user " + o.Username +
       ", password not shown, log level " + std::to_string(o.LogLevel) + ")");
  Step("protocol " + got.Intf.GetInterfaceInfo(iiProtocolVersion).value_or("?") + ", library " +
       got.Intf.GetInterfaceInfo(iiDLLName).value_or("?") + ", timer period " +
       std::to_string(got.Intf.TimerPeriod()) + " ms");

  for (int i = 1; i <= o.TimerCalls; ++i) {
    try {
      got.Intf.TimerProc();
      Step("timer call " + std::to_string(i) + ": done");
    } catch (const std::exception& e) {
      Step("timer call " + std::to_string(i) + " failed: " + e.what());
    }
  }

  got.Intf.Release();
  Step("released interface " + std::to_string(o.Number));
  plugin.DoneDll();
  Step("DONEDLL; host strings still out: " + std::to_string(host.Strings().Live()));
  plugin.Unload();

  ShowLogTail(logFile, 20);
  return 0;
}

}  // namespace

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
