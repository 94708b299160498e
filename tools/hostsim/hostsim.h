// A host of our own for the plug-in: loads the library by path, calls its
// exports the way the Vantor server does, and implements the host's callback
// (own and system parameters, host objects with properties along paths,
// reference lists, host strings with an account of every string handed out
// and given back) and, when asked to, the host's XML query service (a
// scripted answer per query and a record of the queries). Used by the tests
// and by the demonstration host. The XML query service can also answer from
// an order book of the host's own.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/ComRef.h"
#include "interfaces/vantorIntf.h"
#include "interfaces/vnClass.h"

namespace hostsim {

// ---- Host strings ------------------------------------------------------------------
// Every host string handed out is on the account until it is released.
class THostStrings {
public:
  void* Allocate(int32_t len);
  void* Make(std::string_view text);
  // False (and counted as a bad release) when p is not a live host string.
  bool Release(void* p);
  int32_t Length(void* p) const;  // -1 when p is not a live host string
  std::string Text(void* p) const;
  int Live() const;        // handed out and not yet released
  int Allocations() const;  // all ever handed out
  int BadReleases() const;

private:
  mutable std::mutex FLock;
  std::map<void*, std::unique_ptr<std::string>> FLive;
  int FAllocations = 0;
  int FBadReleases = 0;
};

// ---- The host's order book ------------------------------------------------------------
// The orders the host already has, each known by its attributes. The XML
// query service answers "GetOrder" from it: the query's Order element names a
// booked order when it carries every attribute of that order with the same
// value (further attributes of the query do not matter).
class TOrderBook {
public:
  using TAttrs = std::map<std::string, std::string>;
  void Book(TAttrs attrs);
  void Clear();
  bool Has(const TAttrs& query) const;
  int Count() const;
  // The answer to one query text (the envelope with one VantorCMD):
  //   <?xml version="1.0" encoding="utf-8"?><VantorAnswer Status="Ok"/>
  // Status "Ok" for a booked order, "NotFound" for another, "Error" for a
  // query without an Order element or of another command.
  std::string Answer(const std::string& query) const;

private:
  mutable std::mutex FLock;
  std::vector<TAttrs> FOrders;
};

// The command (the CMD attribute of VantorCMD) and the attributes of the
// first Order element of a query text; an empty command and no attributes
// when there are none. Entities in values are decoded.
struct TQueryParts {
  std::string Command;
  bool HasOrder = false;
  TOrderBook::TAttrs OrderAttrs;
};
TQueryParts ParseQuery(const std::string& query);

// ---- Host objects ---------------------------------------------------------------------
// A host object: string properties and object properties. The plug-in sees
// an object as an opaque pointer; ordinal properties carry object pointers
// in 32 bits, so objects are known by small handles that fit.
struct THostObject {
  std::map<std::string, std::string> Strings;
  std::map<std::string, int32_t> Ordinals;
  void* Handle = nullptr;
};

// One callback call as the plug-in made it.
struct TCall {
  std::string Op;         // the slot's name, e.g. "GetStrOwnParameter"
  int32_t Number = -1;    // interface number of the calling object; -1 for nil
  std::string Name;       // parameter or property name
  int32_t Param = 0;      // own parameter number, station, list number
  int32_t BufferSize = 0; // the buffer size the plug-in offered
};

class TCallBack {
public:
  TCallBack();
  ~TCallBack();
  TCallBack(const TCallBack&) = delete;
  TCallBack& operator=(const TCallBack&) = delete;

  vantor::iVantorInterfaceCallBack* Interface() { return &FFace; }
  // References the plug-in holds on the callback (and on the XML service).
  int RefCount() const { return FRefs; }

  // Own parameters of interface `number`.
  void SetOwnParam(int32_t number, int32_t paramNo, std::string value);
  void SetOwnIntParam(int32_t number, int32_t paramNo, int32_t value);
  void ClearOwnParams(int32_t number);
  // System parameters (the same for every station).
  void SetSysParam(const std::string& name, std::string value);
  void SetSysIntParam(const std::string& name, int32_t value);

  // Host objects and reference lists.
  THostObject& NewObject();
  void AddRefItem(int32_t refList, int32_t ident, THostObject& item);
  // A cash station in the stations' list with its network name.
  THostObject& AddStation(int32_t cashId, const std::string& netName);
  // Links `owner`.`prop` to `target` (an object property).
  void LinkObject(THostObject& owner, const std::string& prop, THostObject& target);

  // The XML query service; `answer` gives the answer text of each query.
  void EnableXmlService(std::function<std::string(const std::string& query)> answer);
  void DisableXmlService();
  // The XML query service answering from the host's order book.
  void EnableOrderBook();
  TOrderBook& Orders() { return FOrderBook; }
  std::vector<std::string> XmlQueries() const;
  void ClearXmlQueries();

  THostStrings& Strings() { return FStrings; }
  std::vector<TCall> Calls() const;
  int CountCalls(std::string_view op) const;
  void ClearCalls();

  // Which interface number the calling object has: the object being made
  // during GetVantorServerInterface, then the object the host received.
  void SetPendingNumber(int32_t number) { FPendingNumber = number; }
  void BindInterface(const void* intf, int32_t number);

private:
  struct tFace : vantor::iVantorInterfaceCallBack {
    TCallBack* Owner;
  };
  struct tXmlFace : vantor::iVantorXMLRPCServer {
    TCallBack* Owner;
  };
  struct tParam {
    std::optional<std::string> Str;
    std::optional<int32_t> Int;
  };
  friend struct TCallBackSlots;

  int32_t NumberOf(const void* intf) const;
  THostObject* ObjectOf(void* handle);
  void Record(TCall call);

  tFace FFace;
  tXmlFace FXmlFace;
  std::atomic<int> FRefs{0};
  mutable std::mutex FLock;
  std::map<std::pair<int32_t, int32_t>, tParam> FOwn;
  std::map<std::string, tParam> FSys;
  std::vector<std::unique_ptr<THostObject>> FObjects;
  std::map<std::pair<int32_t, int32_t>, THostObject*> FRefLists;
  std::map<const void*, int32_t> FNumbers;
  std::atomic<int32_t> FPendingNumber{-1};
  std::function<std::string(const std::string&)> FXmlAnswer;
  std::vector<std::string> FXmlQueries;
  std::vector<TCall> FCalls;
  THostStrings FStrings;
  TOrderBook FOrderBook;
};

// ---- The plug-in's interface objects as the host holds them -------------------------------
class TServerInterface {
public:
  TServerInterface() = default;
  TServerInterface(vantor::iVantorServerInterface* adopted, TCallBack* host);

  explicit operator bool() const { return static_cast<bool>(FIntf); }
  vantor::iVantorServerInterface* get() const { return FIntf.get(); }
  void Release() { FIntf.reset(); }
  bool Supports(const vantor::tGUID& iid) const;

  uint32_t TimerPeriod() const;
  void TimerProc() const;
  // The format the object answers, read from a buffer of maxLen + 1 bytes.
  std::string GetErrorMessageFormat(int32_t err, int32_t maxLen = 255) const;
  std::array<const char*, 5> GetLastErrorParams() const;
  // The text handed over as a host string (which is then given back), or
  // nullopt when the object wrote nothing.
  std::optional<std::string> GetInterfaceInfo(int32_t param) const;
  // A card event: the card text travels as a host string, released afterwards.
  int32_t GetCardEventInfo(int32_t cashId, const std::string& card, vantor::tInterfaceEventInfo& info) const;

private:
  vantor::tComRef<vantor::iVantorServerInterface> FIntf;
  TCallBack* FHost = nullptr;
};

struct TGetResult {
  int32_t Result = -1;
  int32_t Version = 0;  // the version value after the call
  TServerInterface Intf;
};

// ---- The plug-in library ------------------------------------------------------------------
class TPlugin {
public:
  // Loads the library; throws std::runtime_error with the loader's text.
  explicit TPlugin(std::string path);
  ~TPlugin();
  TPlugin(const TPlugin&) = delete;
  TPlugin& operator=(const TPlugin&) = delete;

  const std::string& Path() const { return FPath; }
  bool Loaded() const { return FLibrary != nullptr; }

  bool InitDll(int32_t typeNeeded, vantor::tDLLInfo* info, int32_t* error);
  vantor::tInterfaceEvents ServerEvents(int32_t number);
  vantor::tInterfaceEvents ClientEvents(int32_t number);
  TGetResult GetServerInterface(TCallBack& host, int32_t number,
                                int32_t version = vantor::CurrentInterfaceProtocolVersion);
  void DoneDll();
  // Frees the host's load of the library.
  void Unload();

private:
  std::string FPath;
  void* FLibrary = nullptr;
  vantor::tINITDLL FInitDll = nullptr;
  vantor::tDONEDLL FDoneDll = nullptr;
  vantor::tInterfaceEventsProc FServerEvents = nullptr;
  vantor::tInterfaceEventsProc FClientEvents = nullptr;
  vantor::tGetVantorServerInterface FGetServerInterface = nullptr;
};

// A DLL information record as the host prepares it: every byte set to `fill`.
vantor::tDLLInfo PreparedDllInfo(uint8_t fill = 0xA5);

}  // namespace hostsim
