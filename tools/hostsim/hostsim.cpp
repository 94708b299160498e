/*
 * Plays the host's side of the plug-in contract in memory. TPlugin loads the library, resolves its
 * exports and asks for interface objects, handing the plug-in the TCallBack face as its way back
 * into the host. Calls arriving there go through static slot functions that find the owning
 * TCallBack, log the call with the caller's interface number, then look the answer up in maps
 * guarded by FLock. That mutex is not recursive, so helpers that lock are called before a slot
 * takes it. Text that changes hands as a host string is kept in THostStrings until released, and
 * XML queries are answered by a replaceable function, which may be the order book.
 */
#include "tools/hostsim/hostsim.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "rtl/os/Os.h"

namespace hostsim {

using namespace vantor;

// ---- Host strings ------------------------------------------------------------------------
void* THostStrings::Allocate(int32_t len) {
  // A negative length counts as zero. The string lives on the heap behind a unique_ptr, so moving
  // the pointer into FLive does not move the characters, even when a short text is stored inside
  // the string object itself.
  auto block = std::make_unique<std::string>(static_cast<size_t>(std::max(len, 0)), '\0');
  // An empty string still gets a distinct address.
  void* p = block->empty() ? static_cast<void*>(block.get()) : static_cast<void*>(block->data());
  std::lock_guard lock(FLock);
  FLive.emplace(p, std::move(block));
  ++FAllocations;
  return p;
}

// The length is kept with the block, so text may contain zero bytes and still come back whole from
// Text and Length. An empty text also yields a live string that has to be released.
void* THostStrings::Make(std::string_view text) {
  void* p = Allocate(static_cast<int32_t>(text.size()));
  if (!text.empty()) std::memcpy(p, text.data(), text.size());
  return p;
}

// Erasing the entry destroys the string, so p is dead afterwards. A second release of the same
// pointer, or a release of null, finds no entry and is counted as bad instead of touching memory.
bool THostStrings::Release(void* p) {
  std::lock_guard lock(FLock);
  if (FLive.erase(p) == 0) {
    ++FBadReleases;
    return false;
  }
  return true;
}

int32_t THostStrings::Length(void* p) const {
  std::lock_guard lock(FLock);
  const auto it = FLive.find(p);
  return it == FLive.end() ? -1 : static_cast<int32_t>(it->second->size());
}

// Returns a copy, so the result outlives a later Release. An unknown pointer gives the same empty
// text as an empty string; Length tells them apart with -1 against 0.
std::string THostStrings::Text(void* p) const {
  std::lock_guard lock(FLock);
  const auto it = FLive.find(p);
  return it == FLive.end() ? std::string() : *it->second;
}

int THostStrings::Live() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FLive.size());
}

int THostStrings::Allocations() const {
  std::lock_guard lock(FLock);
  return FAllocations;
}

int THostStrings::BadReleases() const {
  std::lock_guard lock(FLock);
  return FBadReleases;
}

// ---- The order book ------------------------------------------------------------------------
namespace {

// Decodes in a single pass and never looks at its own output again, so "&amp;lt;" becomes "&lt;"
// and not "<". An ampersand that starts none of the five entities, as in "&#65;", is copied as it
// stands.
std::string DecodeEntities(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool decoded = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) out += text[i++];
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position just after "<name" where a start tag of that element begins,
// or npos.
size_t FindStartTag(const std::string& text, std::string_view name) {
  const std::string open = "<" + std::string(name);
  for (size_t at = text.find(open); at != std::string::npos; at = text.find(open, at + 1)) {
    const size_t end = at + open.size();
    // The character after the name must end it, otherwise a search for "Order" would stop at
    // "<Orders". A closing tag does not match either, since its "<" is followed by a slash.
    if (end < text.size() && (IsBlank(text[end]) || text[end] == '/' || text[end] == '>')) return end;
  }
  return std::string::npos;
}

// The attributes of a start tag from `at` (just after its name) to its end.
TOrderBook::TAttrs TagAttributes(const std::string& text, size_t at) {
  // Walks name, equals sign and quoted value in turn. From ` No="1&amp;2" Kind='x'/>` it collects
  // No with the value 1&2 and Kind with x. Where the text breaks this pattern the loop ends and
  // the pairs read so far are returned.
  TOrderBook::TAttrs attrs;
  while (at < text.size()) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || text[at] == '/' || text[at] == '>') break;
    const size_t nameStart = at;
    while (at < text.size() && !IsBlank(text[at]) && text[at] != '=' && text[at] != '/' && text[at] != '>') ++at;
    std::string name = text.substr(nameStart, at - nameStart);
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || text[at] != '=') break;  // not well formed: stop here
    ++at;
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) break;
    const char quote = text[at++];
    // The value runs to the next quote of the same kind, so a ">" or "/" inside it does not end
    // the tag, and the other kind of quote may appear in it.
    const size_t valueEnd = text.find(quote, at);
    if (valueEnd == std::string::npos) break;
    // A repeated attribute name replaces the earlier value.
    attrs[std::move(name)] = DecodeEntities(std::string_view(text).substr(at, valueEnd - at));
    at = valueEnd + 1;
  }
  return attrs;
}

}  // namespace

// Command and Order are searched for separately over the whole text, so neither depends on the
// other being present. HasOrder keeps an Order element without attributes distinct from a missing
// one, as OrderAttrs is empty in both cases.
TQueryParts ParseQuery(const std::string& query) {
  TQueryParts parts;
  if (const size_t cmd = FindStartTag(query, "VantorCMD"); cmd != std::string::npos) {
    const auto attrs = TagAttributes(query, cmd);
    if (const auto it = attrs.find("CMD"); it != attrs.end()) parts.Command = it->second;
  }
  if (const size_t order = FindStartTag(query, "Order"); order != std::string::npos) {
    parts.HasOrder = true;
    parts.OrderAttrs = TagAttributes(query, order);
  }
  return parts;
}

void TOrderBook::Book(TAttrs attrs) {
  std::lock_guard lock(FLock);
  FOrders.push_back(std::move(attrs));
}

void TOrderBook::Clear() {
  std::lock_guard lock(FLock);
  FOrders.clear();
}

int TOrderBook::Count() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FOrders.size());
}

// The comparison runs from the booked order to the query. With {No=5} booked, a query {No=5,
// Sum=10} matches; with {No=5, Sum=10} booked, a query {No=5} does not. An order booked with no
// attributes matches any query, because there is nothing left to compare.
bool TOrderBook::Has(const TAttrs& query) const {
  std::lock_guard lock(FLock);
  return std::any_of(FOrders.begin(), FOrders.end(), [&](const TAttrs& order) {
    return std::all_of(order.begin(), order.end(), [&](const auto& attr) {
      const auto it = query.find(attr.first);
      return it != query.end() && it->second == attr.second;
    });
  });
}

std::string TOrderBook::Answer(const std::string& query) const {
  const TQueryParts parts = ParseQuery(query);
  // Error is the starting value, so it stands for another command, a missing command and a
  // GetOrder without an Order element alike. Has takes the book's lock itself, which is why none
  // is held here.
  std::string status = "Error";
  if (parts.Command == "GetOrder" && parts.HasOrder) status = Has(parts.OrderAttrs) ? "Ok" : "NotFound";
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorAnswer Status=\"" + status + "\"/>";
}

// ---- The callback's method tables ------------------------------------------------------------
namespace {

// Copies a value by the buffer protocol: the full length always goes back;
// the bytes only when they fit.
VBool AnswerBuffered(const std::string& value, char* Buffer, int32_t* Len) {
  // Without Len neither the buffer size nor the needed length can be exchanged, so the call fails.
  if (!Len) return VFalse;
  // The offered size must be read before *Len is overwritten with the full length. For a value of
  // 10 bytes and an offered 4, *Len becomes 10, nothing is copied and the result is still VTrue,
  // so the caller has to compare lengths before using the buffer. No terminating zero is written.
  const int32_t size = *Len;
  *Len = static_cast<int32_t>(value.size());
  if (Buffer && size >= 0 && value.size() <= static_cast<size_t>(size) && !value.empty()) {
    std::memcpy(Buffer, value.data(), value.size());
  }
  return VTrue;
}

}  // namespace

// The functions are static because the method tables hold plain function pointers that get the
// interface as first argument. Of casts that pointer down to the face that contains it and reads
// Owner, so it works just for the faces embedded in a TCallBack. The overload is picked by
// interface type.
struct TCallBackSlots {
  static TCallBack* Of(iVantorInterfaceCallBack* self) { return static_cast<TCallBack::tFace*>(self)->Owner; }
  static TCallBack* Of(iVantorXMLRPCServer* self) { return static_cast<TCallBack::tXmlFace*>(self)->Owner; }

  static int32_t VSTDCALL QueryInterface(iVantorInterfaceCallBack* self, const tGUID* iid, void** obj) {
    TCallBack* host = Of(self);
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    // *obj is already null here, so the failures from this point on leave the caller with a null
    // pointer rather than an old value.
    if (!iid) return E_NOINTERFACE;
    if (*iid == IID_IUnknown) {
      *obj = &host->FFace;
    } else if (*iid == IID_iVantorXMLRPCServer) {
      std::lock_guard lock(host->FLock);
      // The XML face is handed out just while an answer function is set. A plug-in that obtained
      // it earlier keeps a working pointer after DisableXmlService, and its queries then get an
      // empty answer.
      if (!host->FXmlAnswer) return E_NOINTERFACE;
      *obj = &host->FXmlFace;
    } else {
      return E_NOINTERFACE;
    }
    ++host->FRefs;
    return S_OK;
  }
  static int32_t VSTDCALL AddRef(iVantorInterfaceCallBack* self) { return ++Of(self)->FRefs; }
  // The count is bookkeeping for RefCount; reaching zero destroys nothing, as the TCallBack
  // belongs to whoever created it.
  static int32_t VSTDCALL Release(iVantorInterfaceCallBack* self) { return --Of(self)->FRefs; }

  static VBool VSTDCALL GetIntSysParameter(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf,
                                           int32_t CashID, const char* Name, int32_t* Value) {
    TCallBack* host = Of(self);
    const std::string name = Name ? Name : "";
    // NumberOf and Record both lock FLock, so they have to run before the lock_guard below.
    // Logging first also means that calls that fail are recorded.
    host->Record({"GetIntSysParameter", host->NumberOf(intf), name, CashID, 0});
    std::lock_guard lock(host->FLock);
    const auto it = host->FSys.find(name);
    // A parameter known only as text has no Int and fails here, since no conversion between the
    // two kinds takes place.
    if (it == host->FSys.end() || !it->second.Int || !Value) return VFalse;
    *Value = *it->second.Int;
    return VTrue;
  }
  static VBool VSTDCALL GetStrSysParameter(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf,
                                           int32_t CashID, const char* Name, char* Buffer, int32_t* Len) {
    TCallBack* host = Of(self);
    const std::string name = Name ? Name : "";
    host->Record({"GetStrSysParameter", host->NumberOf(intf), name, CashID, Len ? *Len : 0});
    // The value is copied out under the lock and passed on after it is dropped, so the plug-in's
    // buffer is written without FLock held. An unset text parameter leaves value empty and gives
    // VFalse, while one set to an empty text gives VTrue with length 0.
    std::optional<std::string> value;
    {
      std::lock_guard lock(host->FLock);
      const auto it = host->FSys.find(name);
      if (it != host->FSys.end()) value = it->second.Str;
    }
    return value ? AnswerBuffered(*value, Buffer, Len) : VFalse;
  }
  static VBool VSTDCALL GetIntOwnParameter(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf,
                                           int32_t ParamNo, int32_t* Value) {
    TCallBack* host = Of(self);
    // The number serves both the log entry and the lookup, because own parameters are kept per
    // interface. A caller that cannot be identified gets -1 and so does not see the parameters of
    // interface 0 or above.
    const int32_t number = host->NumberOf(intf);
    host->Record({"GetIntOwnParameter", number, "", ParamNo, 0});
    std::lock_guard lock(host->FLock);
    const auto it = host->FOwn.find({number, ParamNo});
    if (it == host->FOwn.end() || !it->second.Int || !Value) return VFalse;
    *Value = *it->second.Int;
    return VTrue;
  }
  static VBool VSTDCALL GetStrOwnParameter(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf,
                                           int32_t ParamNo, char* Buffer, int32_t* Len) {
    TCallBack* host = Of(self);
    const int32_t number = host->NumberOf(intf);
    host->Record({"GetStrOwnParameter", number, "", ParamNo, Len ? *Len : 0});
    std::optional<std::string> value;
    {
      std::lock_guard lock(host->FLock);
      const auto it = host->FOwn.find({number, ParamNo});
      if (it != host->FOwn.end()) value = it->second.Str;
    }
    return value ? AnswerBuffered(*value, Buffer, Len) : VFalse;
  }
  static VBool VSTDCALL GetOrdObjectProperty(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, void* Obj,
                                             const char* PropName, int32_t* Value) {
    TCallBack* host = Of(self);
    const std::string name = PropName ? PropName : "";
    host->Record({"GetOrdObjectProperty", host->NumberOf(intf), name, 0, 0});
    std::lock_guard lock(host->FLock);
    // Obj is a handle and must not be dereferenced; ObjectOf turns it into the real object, or
    // null for an unknown one. The value found may itself be the handle of a linked object, which
    // the plug-in can pass back as Obj to go one step further along a path.
    THostObject* obj = host->ObjectOf(Obj);
    if (!obj || !Value) return VFalse;
    const auto it = obj->Ordinals.find(name);
    if (it == obj->Ordinals.end()) return VFalse;
    *Value = it->second;
    return VTrue;
  }
  static VBool VSTDCALL GetStrObjectProperty(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, void* Obj,
                                             const char* PropName, char* Buffer, int32_t* Len) {
    TCallBack* host = Of(self);
    const std::string name = PropName ? PropName : "";
    host->Record({"GetStrObjectProperty", host->NumberOf(intf), name, 0, Len ? *Len : 0});
    std::optional<std::string> value;
    {
      std::lock_guard lock(host->FLock);
      THostObject* obj = host->ObjectOf(Obj);
      if (obj) {
        const auto it = obj->Strings.find(name);
        if (it != obj->Strings.end()) value = it->second;
      }
    }
    return value ? AnswerBuffered(*value, Buffer, Len) : VFalse;
  }
  static void* VSTDCALL FindRefItem(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, int32_t RefList,
                                    int32_t Ident) {
    TCallBack* host = Of(self);
    // TCall has no field for the ident, so it is logged in BufferSize, with the list number in
    // Param.
    host->Record({"FindRefItem", host->NumberOf(intf), "", RefList, Ident});
    std::lock_guard lock(host->FLock);
    const auto it = host->FRefLists.find({RefList, Ident});
    return it == host->FRefLists.end() ? nullptr : it->second->Handle;
  }
  static void VREGISTER AllocateString(iVantorInterfaceCallBack* self, void** P, int32_t Len) {
    TCallBack* host = Of(self);
    if (!P) return;
    // The length selects the operation: above zero allocates, while zero or less releases the
    // string in *P, if there is one, and clears the pointer.
    if (Len > 0) {
      *P = host->FStrings.Allocate(Len);
    } else if (*P) {
      host->FStrings.Release(*P);
      *P = nullptr;
    }
  }
  static int32_t VREGISTER StringLength(iVantorInterfaceCallBack* self, void* P) {
    // The -1 for a pointer that is not a live host string is turned into 0, so the plug-in cannot
    // tell it from an empty string.
    return std::max(Of(self)->FStrings.Length(P), 0);
  }

  static int32_t VSTDCALL XmlQueryInterface(iVantorXMLRPCServer* self, const tGUID* iid, void** obj) {
    // Forwards to the main face so that both faces answer alike. In particular a query for
    // IID_IUnknown returns the same pointer from either one, which COM requires for identifying an
    // object.
    return QueryInterface(&Of(self)->FFace, iid, obj);
  }
  static int32_t VSTDCALL XmlAddRef(iVantorXMLRPCServer* self) { return ++Of(self)->FRefs; }
  static int32_t VSTDCALL XmlRelease(iVantorXMLRPCServer* self) { return --Of(self)->FRefs; }
  static void VREGISTER CallVantorXMLRPCString(iVantorXMLRPCServer* self, iVantorCommonInterface*,
                                               const char* Query, void** Answer, int32_t QueryLen) {
    TCallBack* host = Of(self);
    // QueryLen decides how much is read, so Query needs no terminating zero. A null query or a
    // length of zero or less is recorded as an empty query.
    const std::string query = (Query && QueryLen > 0) ? std::string(Query, static_cast<size_t>(QueryLen)) : "";
    std::function<std::string(const std::string&)> answer;
    {
      std::lock_guard lock(host->FLock);
      host->FXmlQueries.push_back(query);
      // The function is copied under the lock and called outside it. It may therefore use
      // TCallBack methods that lock FLock, or replace the service, without blocking on itself.
      answer = host->FXmlAnswer;
    }
    const std::string text = answer ? answer(query) : std::string();
    // An empty answer is still handed over as a live host string, which stays on the account until
    // it is released.
    if (Answer) *Answer = host->FStrings.Make(text);
  }
};

namespace {

// Entries are matched to slots by position, so their order and the number of nulls between them
// must follow the declaration of the table. A null marks a slot this host does not implement.
constexpr iVantorInterfaceCallBackVtbl kCallBackTable = {
    {TCallBackSlots::QueryInterface, TCallBackSlots::AddRef, TCallBackSlots::Release},
    TCallBackSlots::GetIntSysParameter,
    TCallBackSlots::GetStrSysParameter,
    TCallBackSlots::GetIntOwnParameter,
    TCallBackSlots::GetStrOwnParameter,
    TCallBackSlots::GetOrdObjectProperty,
    nullptr,
    TCallBackSlots::GetStrObjectProperty,
    nullptr,
    TCallBackSlots::FindRefItem,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    TCallBackSlots::AllocateString,
    TCallBackSlots::StringLength,
};

constexpr iVantorXMLRPCServerVtbl kXmlTable = {
    {TCallBackSlots::XmlQueryInterface, TCallBackSlots::XmlAddRef, TCallBackSlots::XmlRelease},
    TCallBackSlots::CallVantorXMLRPCString,
    nullptr,
};

}  // namespace

// ---- The callback ---------------------------------------------------------------------------
TCallBack::TCallBack() {
  // The faces point back at this very object, so a TCallBack must stay at its address while the
  // plug-in can still call it.
  FFace.vtbl = &kCallBackTable;
  FFace.Owner = this;
  FXmlFace.vtbl = &kXmlTable;
  FXmlFace.Owner = this;
}

TCallBack::~TCallBack() = default;

void TCallBack::SetOwnParam(int32_t number, int32_t paramNo, std::string value) {
  std::lock_guard lock(FLock);
  // Sets the text and leaves Int alone, so one parameter can carry both kinds and answer the text
  // and the integer call with different values.
  FOwn[{number, paramNo}].Str = std::move(value);
}

void TCallBack::SetOwnIntParam(int32_t number, int32_t paramNo, int32_t value) {
  std::lock_guard lock(FLock);
  FOwn[{number, paramNo}].Int = value;
}

void TCallBack::ClearOwnParams(int32_t number) {
  std::lock_guard lock(FLock);
  std::erase_if(FOwn, [number](const auto& entry) { return entry.first.first == number; });
}

void TCallBack::SetSysParam(const std::string& name, std::string value) {
  std::lock_guard lock(FLock);
  FSys[name].Str = std::move(value);
}

void TCallBack::SetSysIntParam(const std::string& name, int32_t value) {
  std::lock_guard lock(FLock);
  FSys[name].Int = value;
}

THostObject& TCallBack::NewObject() {
  std::lock_guard lock(FLock);
  FObjects.push_back(std::make_unique<THostObject>());
  // Handles are small numbers so they fit the host's 32-bit ordinal properties.
  FObjects.back()->Handle = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 + FObjects.size()));
  return *FObjects.back();
}

void TCallBack::AddRefItem(int32_t refList, int32_t ident, THostObject& item) {
  std::lock_guard lock(FLock);
  // Stores a plain pointer, so item must stay alive as long as the entry does; objects from
  // NewObject do. Adding the same list and ident again replaces the entry.
  FRefLists[{refList, ident}] = &item;
}

THostObject& TCallBack::AddStation(int32_t cashId, const std::string& netName) {
  // No lock is taken here because NewObject and AddRefItem each take FLock themselves.
  THostObject& station = NewObject();
  station.Strings["NetName"] = netName;
  AddRefItem(vantor::RC_STATIONS, cashId, station);
  return station;
}

void TCallBack::LinkObject(THostObject& owner, const std::string& prop, THostObject& target) {
  std::lock_guard lock(FLock);
  // Stores the handle, not the address: a target with handle 0x1001 is kept as the ordinal 4097,
  // which survives the 32 bits and which ObjectOf can find again.
  owner.Ordinals[prop] = static_cast<int32_t>(reinterpret_cast<uintptr_t>(target.Handle));
}

// Reads FObjects without locking, so the caller must hold FLock. Comparing against known handles
// means a stray pointer from the plug-in yields null and is never followed.
THostObject* TCallBack::ObjectOf(void* handle) {
  if (!handle) return nullptr;
  for (auto& obj : FObjects) {
    if (obj->Handle == handle) return obj.get();
  }
  return nullptr;
}

void TCallBack::EnableXmlService(std::function<std::string(const std::string& query)> answer) {
  std::lock_guard lock(FLock);
  // An empty FXmlAnswer means the service is off, so an empty argument is replaced by a function
  // returning an empty text. Otherwise enabling without an answer would switch the service off.
  FXmlAnswer = answer ? std::move(answer) : [](const std::string&) { return std::string(); };
}

void TCallBack::EnableOrderBook() {
  // The function runs without FLock held, and the order book has a mutex of its own, so orders can
  // be booked while queries arrive.
  EnableXmlService([this](const std::string& query) { return FOrderBook.Answer(query); });
}

void TCallBack::DisableXmlService() {
  std::lock_guard lock(FLock);
  FXmlAnswer = nullptr;
}

std::vector<std::string> TCallBack::XmlQueries() const {
  std::lock_guard lock(FLock);
  return FXmlQueries;
}

void TCallBack::ClearXmlQueries() {
  std::lock_guard lock(FLock);
  FXmlQueries.clear();
}

std::vector<TCall> TCallBack::Calls() const {
  std::lock_guard lock(FLock);
  return FCalls;
}

int TCallBack::CountCalls(std::string_view op) const {
  std::lock_guard lock(FLock);
  return static_cast<int>(std::count_if(FCalls.begin(), FCalls.end(), [&](const TCall& c) { return c.Op == op; }));
}

void TCallBack::ClearCalls() {
  std::lock_guard lock(FLock);
  FCalls.clear();
}

void TCallBack::BindInterface(const void* intf, int32_t number) {
  std::lock_guard lock(FLock);
  // Overwrites an existing entry, which matters when a new object is given the address of one
  // released earlier.
  FNumbers[intf] = number;
}

// Gives -1 for a null or unknown interface. It may lock FLock, so it must not be called with that
// lock held.
int32_t TCallBack::NumberOf(const void* intf) const {
  if (!intf) return -1;
  // While an object is being made, it is the one calling (its address may be
  // that of an object released before, so the pending number comes first).
  if (const int32_t pending = FPendingNumber.load(); pending != -1) return pending;
  std::lock_guard lock(FLock);
  const auto it = FNumbers.find(intf);
  return it == FNumbers.end() ? -1 : it->second;
}

void TCallBack::Record(TCall call) {
  std::lock_guard lock(FLock);
  FCalls.push_back(std::move(call));
}

// ---- Interface objects ------------------------------------------------------------------------
TServerInterface::TServerInterface(iVantorServerInterface* adopted, TCallBack* host)
    : FIntf(tComRef<iVantorServerInterface>::Adopt(adopted)), FHost(host) {}

bool TServerInterface::Supports(const tGUID& iid) const {
  void* obj = nullptr;
  if (FIntf->vtbl->Unknown.QueryInterface(FIntf.get(), &iid, &obj) != S_OK || !obj) return false;
  // A successful query returns a reference that has to be given back, or the object would never be
  // freed. The cast is enough for Release, since every COM interface table begins with the three
  // IUnknown methods.
  auto* other = static_cast<iVantorCommonInterface*>(obj);
  other->vtbl->Unknown.Release(other);
  return true;
}

uint32_t TServerInterface::TimerPeriod() const { return FIntf->vtbl->Common.TimerPeriod(FIntf.get()); }

void TServerInterface::TimerProc() const { FIntf->vtbl->Common.TimerProc(FIntf.get()); }

std::string TServerInterface::GetErrorMessageFormat(int32_t err, int32_t maxLen) const {
  // A guard byte after the buffer shows a write past MaxLen + 1.
  std::string buffer(static_cast<size_t>(std::max(maxLen, 0)) + 2, '\x7F');
  // With maxLen 255 the buffer has 257 bytes: 0 to 255 belong to the object and 256 is the guard.
  // The terminating zero must lie at index 255 or below; with maxLen 0 the only place for it is
  // index 0.
  FIntf->vtbl->Common.GetErrorMessageFormat(FIntf.get(), err, buffer.data(), maxLen);
  if (buffer.back() != '\x7F') throw std::runtime_error("GetErrorMessageFormat wrote past its buffer");
  const size_t end = buffer.find('\0');
  if (end == std::string::npos || end > static_cast<size_t>(std::max(maxLen, 0))) {
    throw std::runtime_error("GetErrorMessageFormat left no terminating zero within MaxLen + 1 bytes");
  }
  return buffer.substr(0, end);
}

std::array<const char*, 5> TServerInterface::GetLastErrorParams() const {
  // Starts with null pointers, so entries the object does not fill come back as null. The pointers
  // are returned as received, without copying the texts.
  tErrorParams params = {};
  FIntf->vtbl->Common.GetLastErrorParams(FIntf.get(), &params);
  return {params[0], params[1], params[2], params[3], params[4]};
}

std::optional<std::string> TServerInterface::GetInterfaceInfo(int32_t param) const {
  void* info = nullptr;
  FIntf->vtbl->Common.GetInterfaceInfo(FIntf.get(), param, &info);
  if (!info) return std::nullopt;
  // The text has to be copied before Release destroys the string. If the object hands over
  // something that is not a live host string, the text is empty and the release is counted as bad.
  std::string text = FHost->Strings().Text(info);
  FHost->Strings().Release(info);
  return text;
}

int32_t TServerInterface::GetCardEventInfo(int32_t cashId, const std::string& card,
                                           tInterfaceEventInfo& info) const {
  void* cardText = FHost->Strings().Make(card);
  // The destructor gives the card string back after the call has returned, and also when the call
  // leaves by an exception.
  struct tRelease {
    TCallBack* host;
    void* p;
    ~tRelease() { host->Strings().Release(p); }
  } release{FHost, cardText};
  return FIntf->vtbl->Common.GetCardEventInfo(FIntf.get(), cashId, cardText, &info);
}

// ---- The plug-in library -------------------------------------------------------------------------
namespace {

template <class Fn>
Fn Resolve(void* library, const char* name, const std::string& path) {
  void* p = rtl::os::GetProcAddress(library, name);
  if (!p) throw std::runtime_error(std::string(name) + " is not exported by " + path);
  return reinterpret_cast<Fn>(p);
}

}  // namespace

TPlugin::TPlugin(std::string path) : FPath(std::move(path)) {
  FLibrary = rtl::os::LoadLibrary(FPath);
  if (!FLibrary) throw std::runtime_error("cannot load " + FPath + ": " + rtl::os::LastLoadErrorText());
  // A destructor does not run for an object whose constructor throws, so the library is freed here
  // before the missing export is reported.
  try {
    FInitDll = Resolve<tINITDLL>(FLibrary, kExportINITDLL, FPath);
    FDoneDll = Resolve<tDONEDLL>(FLibrary, kExportDONEDLL, FPath);
    FServerEvents = Resolve<tInterfaceEventsProc>(FLibrary, kExportServerEvents, FPath);
    FClientEvents = Resolve<tInterfaceEventsProc>(FLibrary, kExportClientEvents, FPath);
    FGetServerInterface = Resolve<tGetVantorServerInterface>(FLibrary, kExportGetServerInterface, FPath);
  } catch (...) {
    Unload();
    throw;
  }
}

TPlugin::~TPlugin() { Unload(); }

void TPlugin::Unload() {
  // Clearing FLibrary makes a second Unload, such as the one from the destructor, do nothing. The
  // resolved function pointers are not cleared, so no export may be called afterwards, and
  // interface objects must be released before, because their code lives in the library.
  if (FLibrary) rtl::os::FreeLibrary(std::exchange(FLibrary, nullptr));
}

bool TPlugin::InitDll(int32_t typeNeeded, tDLLInfo* info, int32_t* error) {
  return FInitDll(0, nullptr, typeNeeded, error, info, 0) != VFalse;
}

tInterfaceEvents TPlugin::ServerEvents(int32_t number) {
  // All bits are set beforehand, so an export that does not write its result shows up as
  // 0xFFFFFFFF instead of passing for an empty set of events.
  tInterfaceEvents events = 0xFFFFFFFFu;
  FServerEvents(number, &events);
  return events;
}

tInterfaceEvents TPlugin::ClientEvents(int32_t number) {
  tInterfaceEvents events = 0xFFFFFFFFu;
  FClientEvents(number, &events);
  return events;
}

TGetResult TPlugin::GetServerInterface(TCallBack& host, int32_t number, int32_t version) {
  TGetResult r;
  r.Version = version;
  iVantorServerInterface* intf = nullptr;
  // The number must be pending before the export runs, because the new object may already read its
  // parameters from its constructor, when the host does not yet know its address.
  host.SetPendingNumber(number);
  // Cleared also when the call fails by an exception, so later calls are not
  // taken for this object's.
  struct tPendingReset {
    TCallBack& host;
    ~tPendingReset() { host.SetPendingNumber(-1); }
  } pending{host};
  // r.Version goes in as the requested version and comes back as whatever the plug-in leaves
  // there.
  r.Result = FGetServerInterface(&r.Version, host.Interface(), number, &intf);
  if (intf) {
    // Binding happens while the number is still pending, so there is no moment at which calls of
    // the new object would be logged as -1. When no object is returned, r.Intf stays empty and
    // tests false.
    host.BindInterface(intf, number);
    r.Intf = TServerInterface(intf, &host);
  }
  return r;
}

void TPlugin::DoneDll() { FDoneDll(); }

tDLLInfo PreparedDllInfo(uint8_t fill) {
  tDLLInfo info;
  // A known pattern in place of zeros makes fields the plug-in leaves untouched recognisable,
  // padding included.
  std::memset(&info, fill, sizeof info);
  return info;
}

}  // namespace hostsim
