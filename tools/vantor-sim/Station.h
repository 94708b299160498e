// The demonstration's cash station: a server registered with the RPC kernel
// under the station's network name. It tells what each call brought and
// answers as a station does: a new quick check opens the order in the host's
// order book (so the host has it from then on) and is accepted, or refused
// when the station is set to refuse; a "GotoOrder" query opens the order the
// host already has.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tools/hostsim/hostsim.h"
#include "tools/hostsim/stations.h"

namespace vantorsim {

class TDemoStation {
public:
  TDemoStation(const std::string& name, hostsim::TCallBack& host, bool accepts,
               std::function<void(const std::string&)> say);
  ~TDemoStation();

private:
  std::unique_ptr<hostsim::TStationServer> FServer;
};

// One argument as the station shows it: integers as numbers, texts quoted,
// line ends as \r and \n, a long text cut with its length.
std::string ShowArg(const base::TVarRec& arg);
// A text as ShowArg shows it.
std::string ShowText(const std::string& text);

}  // namespace vantorsim
