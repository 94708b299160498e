/*
 * Registers a station with two scripted functions, each of which reports the call as text through
 * the callback and answers with one boolean record. An accepted new check also books its order in
 * the host's order book, while the other function leaves the host untouched. The text helpers turn
 * arguments into short single-line descriptions for those reports.
 */
#include "Station.h"

namespace vantorsim {
namespace {

constexpr size_t kShownText = 320;

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  // The limit counts bytes of the source text, so an escaped line end counts as one although it
  // prints as two characters. A text of 500 bytes shows its first 320, followed by "... (500
  // bytes)".
  for (size_t i = 0; i < text.size() && i < kShownText; ++i) {
    if (text[i] == '\r') out += "\\r";
    else if (text[i] == '\n') out += "\\n";
    else out += text[i];
  }
  out += "\"";
  if (text.size() > kShownText) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// An argument of another type, or a null string pointer, reads as empty text, so callers need no
// check of their own.
std::string Text(const base::TVarRec& arg) {
  return arg.VType == base::vtAnsiString && arg.VAnsiString ? *arg.VAnsiString : std::string();
}

hostsim::TStationAnswer Answer(bool value) {
  // A local array is enough, because WithResults writes the records into bytes before it returns.
  const base::TVarRec results[] = {base::TVarRec(value)};
  return hostsim::TStationAnswer::WithResults(results);
}

std::string Call(const std::string& function, const hostsim::TStationCall& call) {
  std::string text = function + "(";
  if (!call.Args) return text + "arguments not readable: " + call.ArgsError + ")";
  for (size_t i = 0; i < call.Args->size(); ++i) text += (i ? ", " : "") + ShowArg((*call.Args)[i]);
  return text + ")";
}

}  // namespace

std::string ShowText(const std::string& text) { return Quoted(text); }

std::string ShowArg(const base::TVarRec& arg) {
  switch (arg.VType) {
    case base::vtInteger:
      return std::to_string(arg.VInteger);
    case base::vtBoolean:
      return arg.VBoolean ? "True" : "False";
    case base::vtAnsiString:
      return Quoted(Text(arg));
    default:
      return "(a value of type " + std::to_string(arg.VType) + ")";
  }
}

TDemoStation::TDemoStation(const std::string& name, hostsim::TCallBack& host, bool accepts,
                           std::function<void(const std::string&)> say)
    : FServer(std::make_unique<hostsim::TStationServer>(name)) {
  // The host is captured by reference and must outlive this station; the flag and the callback are
  // copied.
  FServer->On("NewQuickCheck", [&host, accepts, say](const hostsim::TStationCall& call) {
    say("received " + Call("NewQuickCheck", call));
    // A refusal returns before the document is parsed, so the order book stays unchanged.
    if (!accepts) {
      say("refuses the new check");
      return Answer(false);
    }
    // The new check is an order of the host's from now on, known by its number.
    const std::string document = call.Args && !call.Args->empty() ? Text((*call.Args)[0]) : std::string();
    const hostsim::TQueryParts parts = hostsim::ParseQuery(document);
    hostsim::TOrderBook::TAttrs key = parts.OrderAttrs;
    // When an OrderID is present it alone identifies the order: {OrderID=7, Table=3} is reduced to
    // {OrderID=7}. Otherwise all the attributes form the key.
    if (const auto id = key.find("OrderID"); id != key.end()) key = {*id};
    // A document without an order, or with an order that has no attributes, books nothing, yet the
    // answer is still True.
    if (parts.HasOrder && !key.empty()) host.Orders().Book(key);
    say("opened a new quick check" + (key.count("OrderID") ? " for order " + key["OrderID"] : std::string()) +
        "; answers True");
    return Answer(true);
  });
  FServer->On("VarRecExecuteXML", [say](const hostsim::TStationCall& call) {
    say("received " + Call("VarRecExecuteXML", call));
    say("opened the order the host has; answers True");
    return Answer(true);
  });
}

TDemoStation::~TDemoStation() = default;

}  // namespace vantorsim
