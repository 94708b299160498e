// A card event for a 2 KB order through the plug-in's exports, as the host
// makes it, beside a bare libcurl GET of the same document from the same
// order web server on loopback, in one run. The difference is what the card
// road adds to the download: the fetch thread, the wait for it, the parse and
// the queueing of the order task. The summary at the end prints it.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "interfaces/vantorIntf.h"
#include "orderweb/WebServer.h"
#include "tools/hostsim/hostsim.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUser = "cashier";
constexpr const char* kPassword = "bench-secret";
constexpr int32_t kStation = 5;

// An order of about 2 KB.
std::string Order2K() {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Order OrderID=\"BR-1\" Table=\"4\"><Items>";
  for (int i = 0; s.size() < 2000; ++i)
    s += "<Item Code=\"" + std::to_string(1000 + i) + "\" Quantity=\"2\" Name=\"Dish number " + std::to_string(i) +
         "\"/>";
  return s + "</Items></Order>";
}

// The server, the plug-in in a folder of its own (its log lands there) and
// one configured interface object, made once for the whole run.
struct Rig {
  Rig() {
    folder = fs::temp_directory_path() / ("brsk_cardevent_bench_" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    const fs::path built(BRSK_PLUGIN_PATH);
    fs::copy_file(built, folder / built.filename());
    plugin = std::make_unique<hostsim::TPlugin>((folder / built.filename()).string());

    server = std::make_unique<orderweb::TWebServer>();
    server->RequireAuth(orderweb::TAuth::Basic, kUser, kPassword);
    server->Routes().Get("/orders/order.xml", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(order, "text/xml");
    });
    server->Start();

    host.SetSysIntParam(vantor::SysParCheckDBVersion, 89);
    host.AddStation(kStation, "CASH05");
    host.SetOwnParam(1, 0, server->BaseUrl() + "/orders/");
    host.SetOwnParam(1, 1, kUser);
    host.SetOwnParam(1, 2, kPassword);
    host.SetOwnIntParam(1, 3, 1);
    host.SetOwnIntParam(1, 4, 0);
    hostsim::TGetResult r = plugin->GetServerInterface(host, 1);
    if (r.Result != vantor::ierOk) std::fprintf(stderr, "the plug-in gave no interface object\n");
    intf = std::move(r.Intf);
  }
  ~Rig() {
    server->Stop();
    intf.Release();
    plugin->DoneDll();
    plugin->Unload();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  std::string Url() const { return server->BaseUrl() + "/orders/order.xml"; }

  const std::string order = Order2K();
  fs::path folder;
  std::unique_ptr<hostsim::TPlugin> plugin;
  std::unique_ptr<orderweb::TWebServer> server;
  hostsim::TCallBack host;
  hostsim::TServerInterface intf;
};

Rig& TheRig() {
  static Rig rig;
  return rig;
}

size_t KeepBody(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One client per request, as the plug-in makes it.
void BareGet(benchmark::State& state) {
  Rig& rig = TheRig();
  const std::string url = rig.Url();
  for (auto _ : state) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
    curl_easy_setopt(curl, CURLOPT_USERNAME, kUser);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, kPassword);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    long status = 0;
    if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("the bare GET failed");
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200 || body.size() != rig.order.size()) state.SkipWithError("the bare GET got no order");
    curl_easy_cleanup(curl);
  }
}

void CardEvent(benchmark::State& state) {
  Rig& rig = TheRig();
  for (auto _ : state) {
    vantor::tInterfaceEventInfo info{};
    info.RecordSize = sizeof info;
    if (rig.intf.GetCardEventInfo(kStation, "order", info) != vantor::ierOk)
      state.SkipWithError("the card event failed");
    // The queued task is worked off outside the measurement (no cash station
    // answers here, so it ends with its own failure).
    state.PauseTiming();
    try {
      rig.intf.TimerProc();
    } catch (...) {
    }
    state.ResumeTiming();
  }
}

class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      const double ms = r.GetAdjustedRealTime() / 1e6;  // the unit below is ns
      auto [it, fresh] = best.emplace(r.run_name.function_name, ms);
      if (!fresh && ms < it->second) it->second = ms;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> best;
};

}  // namespace

BENCHMARK(BareGet)->Unit(benchmark::kNanosecond)->Repetitions(3)->MinTime(0.5);
BENCHMARK(CardEvent)->Unit(benchmark::kNanosecond)->Repetitions(3)->MinTime(0.5);

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto get = reporter.best.find("BareGet"), event = reporter.best.find("CardEvent");
  if (get != reporter.best.end() && event != reporter.best.end())
    std::printf("\n== Summary ==\nbare GET %.3f ms, card event %.3f ms: the card event adds %.3f ms (aim <= 5 ms: %s)\n",
                get->second, event->second, event->second - get->second,
                event->second - get->second <= 5 ? "ok" : "over");
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
