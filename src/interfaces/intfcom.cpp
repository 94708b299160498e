#include "interfaces/intfcom.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "base/SelfName.h"
#include "rtl/Exceptions.h"
#include "rtl/os/Os.h"

namespace vantor {

namespace {

// ---- Module state ------------------------------------------------------------
// Plain pointers and locks only, so nothing here has a destructor that could
// run before or after the module's shut-down in the wrong order.
class tBaseInterfaceClass final : public tInterfaceClass {};
constinit const tBaseInterfaceClass gBaseClass;
constinit const tInterfaceClass* gInterfaceClass = &gBaseClass;

// The table of live interface objects; entries count no references. An entry
// is nil or a live object; the table grows by 4 and never shrinks.
std::mutex gTableLock;
std::vector<tInterfaceCommon*>* gAllInterfaces = nullptr;

// The host's callback, one for all objects, held as a counted reference.
std::mutex gCallbackLock;
iVantorInterfaceCallBack* gCallback = nullptr;

// Interface numbers whose object one thread is making and starting now; a
// thread asking for one of them waits until that start has ended. Guarded by
// gTableLock; made on first use, freed by the module's shut-down.
struct tStarts {
  std::vector<int32_t> Numbers;
  std::condition_variable Ended;
};
tStarts* gStarts = nullptr;

tStarts& Starts() {
  if (!gStarts) gStarts = new tStarts();
  return *gStarts;
}

std::vector<tInterfaceCommon*>& Table() {
  if (!gAllInterfaces) gAllInterfaces = new std::vector<tInterfaceCommon*>();
  return *gAllInterfaces;
}

void SetCallback(iVantorInterfaceCallBack* callback) {
  if (callback) callback->vtbl->Unknown.AddRef(callback);
  iVantorInterfaceCallBack* old;
  {
    std::lock_guard lock(gCallbackLock);
    old = std::exchange(gCallback, callback);
  }
  if (old) old->vtbl->Unknown.Release(old);  // never under the lock: it calls the host
}

void ClearTable() {
  std::lock_guard lock(gTableLock);
  delete std::exchange(gAllInterfaces, nullptr);
}

// Copies at most MaxLen characters and a zero byte (the buffer holds MaxLen + 1).
void CopyFormat(std::string_view text, char* Buffer, int32_t MaxLen) {
  if (!Buffer || MaxLen < 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(MaxLen));
  if (n) std::memcpy(Buffer, text.data(), n);
  Buffer[n] = '\0';
}

// ---- The method table every interface object hands out ----------------------------
// Each slot runs its operation at the host boundary, holding a reference on
// the object for the whole call: the host may release its last reference on
// another thread meanwhile (a card event waiting for its fetch), and the
// object, with everything the call still uses, must outlive the call. The
// reference is given back inside the boundary, before a failure leaves.
tInterfaceCommon* Self(iVantorCommonInterface* self) { return OwnerOf(self); }

class tCallHold {
public:
  explicit tCallHold(tInterfaceCommon* obj) noexcept : FObj(obj) { FObj->AddRef(); }
  ~tCallHold() { FObj->Release(); }
  tCallHold(const tCallHold&) = delete;
  tCallHold& operator=(const tCallHold&) = delete;

private:
  tInterfaceCommon* FObj;
};

template <class F>
auto HostCall(iVantorCommonInterface* self, F&& op) -> decltype(op(std::declval<tInterfaceCommon&>())) {
  return AtHostBoundary([&] {
    const tCallHold held(Self(self));
    return op(*Self(self));
  });
}

int32_t VSTDCALL SlotQueryInterface(iVantorCommonInterface* self, const tGUID* iid, void** obj) {
  if (!obj) return E_NOINTERFACE;
  if (!iid) { *obj = nullptr; return E_NOINTERFACE; }
  return Self(self)->QueryInterface(*iid, obj);
}
int32_t VSTDCALL SlotAddRef(iVantorCommonInterface* self) { return Self(self)->AddRef(); }
int32_t VSTDCALL SlotRelease(iVantorCommonInterface* self) {
  return AtHostBoundary([&] { return Self(self)->Release(); });
}
void VSTDCALL SlotGetErrorMessageFormat(iVantorCommonInterface* self, int32_t err, char* Buffer, int32_t MaxLen) {
  HostCall(self, [&](tInterfaceCommon& o) { o.GetErrorMessageFormat(err, Buffer, MaxLen); });
}
void VSTDCALL SlotGetLastErrorParams(iVantorCommonInterface* self, tErrorParams* ErrorParams) {
  HostCall(self, [&](tInterfaceCommon& o) { o.GetLastErrorParams(ErrorParams); });
}
uint32_t VSTDCALL SlotTimerPeriod(iVantorCommonInterface* self) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.TimerPeriod(); });
}
void VSTDCALL SlotTimerProc(iVantorCommonInterface* self) {
  HostCall(self, [&](tInterfaceCommon& o) { o.TimerProc(); });
}
int32_t VSTDCALL SlotGetCardEventInfo(iVantorCommonInterface* self, int32_t CashID, void* CardID,
                                      tInterfaceEventInfo* EventInfo) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.GetCardEventInfo(CashID, CardID, EventInfo); });
}
int32_t VSTDCALL SlotGetCardAddInfo(iVantorCommonInterface* self, int32_t CashID, int32_t InfoType, void* CardID,
                                    void** AddInfo) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.GetCardAddInfo(CashID, InfoType, CardID, AddInfo); });
}
int32_t VSTDCALL SlotSetCardAddInfo(iVantorCommonInterface* self, int32_t CashID, int32_t InfoType, void* CardID,
                                    void* AddInfo) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.SetCardAddInfo(CashID, InfoType, CardID, AddInfo); });
}
int32_t VSTDCALL SlotOnDoOperation(iVantorCommonInterface* self, tInterfaceOpInfo* OpInfo, VBool* Allow) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.OnDoOperation(OpInfo, Allow); });
}
void VSTDCALL SlotOnError(iVantorCommonInterface* self, tInterfaceOnErrorInfo* ErrorInfo) {
  HostCall(self, [&](tInterfaceCommon& o) { o.OnError(ErrorInfo); });
}
void VSTDCALL SlotGetInterfaceInfo(iVantorCommonInterface* self, int32_t param, void** Info) {
  HostCall(self, [&](tInterfaceCommon& o) { o.GetInterfaceInfo(param, Info); });
}
int32_t VSTDCALL SlotSetInterfaceInfo(iVantorCommonInterface* self, int32_t param, void* Info) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.SetInterfaceInfo(param, Info); });
}
int32_t VSTDCALL SlotCloseCashShift(iVantorCommonInterface* self, tInterfaceCashShiftInfo* info) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.CloseCashShift(info); });
}
int32_t VSTDCALL SlotCloseCommonShift(iVantorCommonInterface* self, tInterfaceCommonShiftInfo* info) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.CloseCommonShift(info); });
}
int32_t VSTDCALL SlotPayTransaction(iVantorCommonInterface* self, tInterfacePayTransaction* info) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.PayTransaction(info); });
}
int32_t VSTDCALL SlotCheckTransaction(iVantorCommonInterface* self, tInterfaceCheckInfo* info) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.CheckTransaction(info); });
}
void VSTDCALL SlotOnSaveObject(iVantorCommonInterface* self, void* Obj) {
  HostCall(self, [&](tInterfaceCommon& o) { o.OnSaveObject(Obj); });
}
int32_t VSTDCALL SlotOnPrintDocument(iVantorCommonInterface* self, tInterfacePrintInfo* info) {
  return HostCall(self, [&](tInterfaceCommon& o) { return o.OnPrintDocument(info); });
}

constexpr iVantorServerInterfaceVtbl kInterfaceTable = {
    {SlotQueryInterface, SlotAddRef, SlotRelease},
    {SlotGetErrorMessageFormat, SlotGetLastErrorParams, SlotTimerPeriod, SlotTimerProc, SlotGetCardEventInfo,
     SlotGetCardAddInfo, SlotSetCardAddInfo, SlotOnDoOperation, SlotOnError, SlotGetInterfaceInfo,
     SlotSetInterfaceInfo},
    {SlotCloseCashShift, SlotCloseCommonShift, SlotPayTransaction, SlotCheckTransaction, SlotOnSaveObject,
     SlotOnPrintDocument},
};

// ---- Version texts ---------------------------------------------------------------
bool CharInSet(char c, char from, char to) { return c >= from && c <= to; }

std::string_view TrimControls(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Splits the first component off `s`: the trimmed text before the first '.',
// or the whole (untrimmed) text when there is no '.'.
std::string_view ExtractFirst(std::string_view& s) {
  const size_t dot = s.find('.');
  if (dot == std::string_view::npos) return std::exchange(s, std::string_view());
  const std::string_view first = TrimControls(s.substr(0, dot));
  s.remove_prefix(dot + 1);
  return first;
}

// Byte difference at the first difference, else the length difference.
int CompareOrdinal(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

int CompareSimpleVer(std::string_view c1, std::string_view c2) {
  auto split = [](std::string_view c, int32_t& number) {
    int64_t n = 0;
    size_t i = 0;
    for (; i < c.size() && CharInSet(c[i], '0', '9'); ++i) {
      n = n * 10 + (c[i] - '0');
      if (n > INT32_MAX) throw rtl::EIntOverflow("Integer overflow");
    }
    number = static_cast<int32_t>(n);
    return c.substr(i);
  };
  int32_t n1 = 0, n2 = 0;
  const std::string_view s1 = split(c1, n1), s2 = split(c2, n2);
  if (n1 != n2) return n1 < n2 ? -1 : 1;
  return CompareOrdinal(s1, s2);
}

}  // namespace

// ---- Class references ----------------------------------------------------------
const tInterfaceClass& tInterfaceCommonClass() { return gBaseClass; }
const tInterfaceClass& InterfaceClass() { return *gInterfaceClass; }
void SetInterfaceClass(const tInterfaceClass& aClass) { gInterfaceClass = &aClass; }

void tInterfaceClass::FillDLLInfo(tDLLInfo* DLLInfo) const {
  if (!DLLInfo) return;
  DLLInfo->DLLtype = InterfaceDLLType;
  DLLInfo->DLLVersion = static_cast<uint16_t>(InterfaceClass().CurrentDLLVersion());
}

tInterfaceCommon* tInterfaceClass::Create(int32_t aNumber) const { return new tInterfaceCommon(aNumber); }

// ---- Object table and lifetime ---------------------------------------------------
tInterfaceCommon* OwnerOf(iVantorCommonInterface* self) noexcept {
  return static_cast<tInterfaceCommon::tFace*>(static_cast<iVantorServerInterface*>(self))->Owner;
}

tInterfaceCommon::tInterfaceCommon(int32_t aNumber) : Number(aNumber) {
  FFace.vtbl = &kInterfaceTable;
  FFace.Owner = this;
  std::lock_guard lock(gTableLock);
  auto& table = Table();
  auto slot = std::find(table.begin(), table.end(), nullptr);
  if (slot == table.end()) {
    table.resize(table.size() + 4, nullptr);
    slot = table.end() - 4;
  }
  *slot = this;
}

tInterfaceCommon::~tInterfaceCommon() {
  std::lock_guard lock(gTableLock);
  if (gAllInterfaces) std::replace(gAllInterfaces->begin(), gAllInterfaces->end(), this, static_cast<tInterfaceCommon*>(nullptr));
}

int32_t tInterfaceCommon::AddRef() noexcept { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t tInterfaceCommon::Release() noexcept {
  const int32_t left = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

bool tInterfaceCommon::TryAddRef() noexcept {
  int32_t n = FRefCount.load(std::memory_order_relaxed);
  while (n > 0) {
    if (FRefCount.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

int32_t tInterfaceCommon::QueryInterface(const tGUID& iid, void** obj) noexcept {
  if (iid == IID_IUnknown || iid == IID_iVantorCommonInterface ||
      (iid == IID_iVantorServerInterface && ImplementsServerInterface())) {
    AddRef();
    *obj = &FFace;
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

int LiveInterfaceCount() {
  std::lock_guard lock(gTableLock);
  if (!gAllInterfaces) return 0;
  return static_cast<int>(gAllInterfaces->size() - std::count(gAllInterfaces->begin(), gAllInterfaces->end(), nullptr));
}

int InterfaceTableLength() {
  std::lock_guard lock(gTableLock);
  return gAllInterfaces ? static_cast<int>(gAllInterfaces->size()) : 0;
}

// ---- Default operations --------------------------------------------------------------
void tInterfaceCommon::GetErrorMessageFormat(int32_t err, char* Buffer, int32_t MaxLen) {
  CopyFormat(err == ierException ? "Exception \"%s\"" : "", Buffer, MaxLen);
}

int32_t tInterfaceCommon::GetCardEventInfo(int32_t, void*, tInterfaceEventInfo*) { return ierNotImplemented; }
int32_t tInterfaceCommon::GetCardAddInfo(int32_t, int32_t, void*, void**) { return ierNotImplemented; }
int32_t tInterfaceCommon::SetCardAddInfo(int32_t, int32_t, void*, void*) { return ierOk; }
int32_t tInterfaceCommon::OnDoOperation(tInterfaceOpInfo*, VBool*) { return ierOk; }
int32_t tInterfaceCommon::CheckTransaction(tInterfaceCheckInfo*) { return ierNotImplemented; }
int32_t tInterfaceCommon::OnPrintDocument(tInterfacePrintInfo*) { return ierNotImplemented; }

void tInterfaceCommon::GetLastErrorParams(tErrorParams* ErrorParams) {
  if (!ErrorParams) return;
  for (int i = 0; i < 5; ++i) (*ErrorParams)[i] = LastErrorParams[i].c_str();
}

void tInterfaceCommon::GetInterfaceInfo(int32_t param, void** Info) {
  std::string text;
  switch (param) {
    case iiNumber: text = std::to_string(Number); break;
    case iiLinkInfo: text = LinkInfo(); break;
    case iiDLLName: text = base::GetModuleSelfName(); break;
    case iiProtocolVersion: text = std::to_string(ClassType().CurrentProtocolVersion()); break;
    case iiAbout: text = About(); break;
    case iiDLLVersion: text = std::to_string(ClassType().CurrentDLLVersion()); break;
    default: break;
  }
  SetHostString(Info, text);
}

// ---- Service routines ----------------------------------------------------------------
std::optional<std::string> ReadByBufferProtocol(int32_t firstSize,
                                                const std::function<bool(char* buffer, int32_t* len)>& call) {
  std::string buffer(static_cast<size_t>(std::max(firstSize, 0)), '\0');
  int32_t len = firstSize;
  if (!call(buffer.data(), &len)) return std::nullopt;
  if (len <= firstSize) {
    buffer.resize(static_cast<size_t>(std::max(len, 0)));
    return buffer;
  }
  // Too long for the first buffer: ask again with one of the reported length.
  const int32_t secondSize = len;
  std::string second(static_cast<size_t>(secondSize), '\0');
  if (!call(second.data(), &len)) return std::nullopt;
  second.resize(static_cast<size_t>(std::clamp(len, 0, secondSize)));
  return second;
}

tComRef<iVantorInterfaceCallBack> CurrentCallback() {
  std::lock_guard lock(gCallbackLock);
  return tComRef<iVantorInterfaceCallBack>(gCallback);
}

int32_t tInterfaceCommon::GetIntOwnParameter(int32_t ParamNo, int32_t DefValue) {
  const auto host = CurrentCallback();
  int32_t value = DefValue;
  if (!host || !host->vtbl->GetIntOwnParameter(host.get(), CommonInterface(), ParamNo, &value)) return DefValue;
  return value;
}

std::optional<std::string> tInterfaceCommon::GetStrOwnParameter(int32_t ParamNo, int32_t firstBuffer) {
  const auto host = CurrentCallback();
  if (!host) return std::nullopt;
  return ReadByBufferProtocol(firstBuffer, [&](char* buffer, int32_t* len) {
    return host->vtbl->GetStrOwnParameter(host.get(), CommonInterface(), ParamNo, buffer, len) != VFalse;
  });
}

int32_t tInterfaceCommon::GetIntSysParameter(int32_t CashID, const char* ParamName, int32_t DefValue) {
  const auto host = CurrentCallback();
  int32_t value = DefValue;
  if (!host || !host->vtbl->GetIntSysParameter(host.get(), nullptr, CashID, ParamName, &value)) return DefValue;
  return value;
}

std::string tInterfaceCommon::GetStrSysParameter(int32_t CashID, const char* ParamName, const std::string& DefValue) {
  const auto host = CurrentCallback();
  if (!host) return DefValue;
  auto value = ReadByBufferProtocol(256, [&](char* buffer, int32_t* len) {
    return host->vtbl->GetStrSysParameter(host.get(), nullptr, CashID, ParamName, buffer, len) != VFalse;
  });
  return value ? *value : DefValue;
}

void* tInterfaceCommon::FindObjectForProp(void* Obj, std::string& PropName) {
  const auto host = CurrentCallback();
  void* result = Obj;
  size_t dot;
  while ((dot = PropName.find('.')) != std::string::npos && result) {
    const std::string part = PropName.substr(0, dot);
    int32_t value = 0;
    if (host && host->vtbl->GetOrdObjectProperty(host.get(), CommonInterface(), result, part.c_str(), &value)) {
      // The host's ordinal property holds an object pointer (32 bits in the host).
      result = reinterpret_cast<void*>(static_cast<intptr_t>(value));
    } else {
      result = nullptr;
    }
    PropName.erase(0, dot + 1);
  }
  return result;
}

std::string tInterfaceCommon::GetStringAttribute(void* Obj, const std::string& PropName, const std::string& defvalue) {
  if (!Obj) return defvalue;
  const auto host = CurrentCallback();
  if (!host) return defvalue;
  auto value = ReadByBufferProtocol(1024, [&](char* buffer, int32_t* len) {
    return host->vtbl->GetStrObjectProperty(host.get(), CommonInterface(), Obj, PropName.c_str(), buffer, len) !=
           VFalse;
  });
  return value ? *value : defvalue;
}

std::string tInterfaceCommon::GetStringProperty(void* Obj, std::string PropName, const std::string& defvalue) {
  void* target = FindObjectForProp(Obj, PropName);
  return GetStringAttribute(target, PropName, defvalue);
}

void* tInterfaceCommon::FindRefItem(int32_t RefList, int32_t Ident) {
  const auto host = CurrentCallback();
  return host ? host->vtbl->FindRefItem(host.get(), CommonInterface(), RefList, Ident) : nullptr;
}

void tInterfaceCommon::SetHostString(void** str, const std::string& s) {
  if (s.empty() || !str) return;
  const auto host = CurrentCallback();
  if (!host) return;
  host->vtbl->AllocateString(host.get(), str, static_cast<int32_t>(s.size()));
  if (*str) std::memcpy(*str, s.data(), s.size());
}

std::string tInterfaceCommon::GetHostString(void* str) {
  const auto host = CurrentCallback();
  if (!host || !str) return {};
  const int32_t len = host->vtbl->StringLength(host.get(), str);
  return GetBufferString(static_cast<const char*>(str), len);
}

std::string tInterfaceCommon::GetBufferString(const char* Buffer, int32_t len) {
  if (!Buffer || len <= 0) return {};
  return std::string(Buffer, static_cast<size_t>(len));
}

std::string tInterfaceCommon::ExecuteXML(const std::string& Cmd) {
  const auto host = CurrentCallback();
  if (!host) return {};
  void* found = nullptr;
  if (host->vtbl->Unknown.QueryInterface(host.get(), &IID_iVantorXMLRPCServer, &found) != S_OK || !found) return {};
  const auto xml = tComRef<iVantorXMLRPCServer>::Adopt(static_cast<iVantorXMLRPCServer*>(found));

  // The command is an XML fragment already; it goes into the envelope as it is.
  const std::string query = "<?xml version=\"1.0\" encoding=\"utf-8\"?><VantorQuery>" + Cmd + "</VantorQuery>";
  void* answer = nullptr;
  // The answer is the host's string and goes back to the host whatever happens to it here.
  struct tAnswerRelease {
    const tComRef<iVantorInterfaceCallBack>& host;
    void*& answer;
    ~tAnswerRelease() {
      if (answer) host->vtbl->AllocateString(host.get(), &answer, 0);
    }
  } release{host, answer};
  xml->vtbl->CallVantorXMLRPCString(xml.get(), nullptr, query.c_str(), &answer, static_cast<int32_t>(query.size()));
  return GetHostString(answer);
}

// ---- Negotiation and the entry points -------------------------------------------------
int32_t Init(iVantorInterfaceCallBack* CallBack, int32_t* ProtocolVersion, const std::string& MinMidServVersion,
             int32_t MinCheckDBVersion) {
  SetCallback(CallBack);
  const int32_t ours = InterfaceClass().CurrentProtocolVersion();
  if (ProtocolVersion && ours < *ProtocolVersion && ours != 0) {
    *ProtocolVersion = ours;
    return ierVersionNotSupported;
  }
  if (!MinMidServVersion.empty()) {
    const std::string midServ = tInterfaceCommon::GetStrSysParameter(0, SysParMidServVersion, "");
    if (CompareVersions(midServ, MinMidServVersion) < 0) return ierMidServVersionTooLow;
  }
  if (MinCheckDBVersion > 0 &&
      tInterfaceCommon::GetIntSysParameter(0, SysParCheckDBVersion, 0) < MinCheckDBVersion) {
    return ierCheckDBVersionTooLow;
  }
  return ierOk;
}

int CompareVersions(std::string_view s1, std::string_view s2) {
  while (s1 != s2) {
    if (s1.empty()) return -1;
    if (s2.empty()) return 1;
    const std::string_view c1 = ExtractFirst(s1);
    const std::string_view c2 = ExtractFirst(s2);
    if (const int r = CompareSimpleVer(c1, c2); r != 0) return r;
  }
  return 0;
}

VBool InitDLL(int32_t TypeNeeded, tDLLInfo* DLLInfo, int32_t* error) {
  if (TypeNeeded != InterfaceDLLType && TypeNeeded != 0) {
    if (error) *error = deInvalidType;
    return VFalse;
  }
  InterfaceClass().FillDLLInfo(DLLInfo);
  return VTrue;
}

int32_t GetServerInterface(int32_t* Version, iVantorInterfaceCallBack* CallBacks, int32_t Number,
                           iVantorServerInterface** Intf) {
  const tInterfaceClass& cls = InterfaceClass();
  const int32_t checked = Init(CallBacks, Version, cls.MinMidServVersion(), 89);
  if (checked != ierOk) return checked;
  if (!Intf) return ierBadParameters;  // nowhere to hand the object to

  // Searching and making are one step for a number: while one thread makes
  // and starts the object of a number, others asking for it wait and then
  // take that object, so a number has one object and one Initialize however
  // many threads ask at once. No lock is held while the object starts (it
  // calls the host).
  tInterfaceCommon* existing = nullptr;
  {
    std::unique_lock lock(gTableLock);
    auto& starting = Starts().Numbers;
    // An object still starting is not handed out before its Initialize ends.
    Starts().Ended.wait(lock, [&] { return std::find(starting.begin(), starting.end(), Number) == starting.end(); });
    for (tInterfaceCommon* obj : Table()) {
      if (obj && obj->Number == Number && obj->TryAddRef()) {
        existing = obj;
        break;
      }
    }
    if (!existing) starting.push_back(Number);
  }
  void* found = nullptr;
  if (existing) {
    // Released outside the table lock: it may be the last reference.
    const auto held = tComRef<iVantorCommonInterface>::Adopt(existing->CommonInterface());
    if (existing->QueryInterface(IID_iVantorServerInterface, &found) != S_OK) {
      throw rtl::EInvalidCast("Interface not supported");
    }
    *Intf = static_cast<iVantorServerInterface*>(found);
    return ierOk;
  }
  // Whatever the start's outcome, the number is free again for the waiters.
  struct tStartEnd {
    int32_t Number;
    ~tStartEnd() {
      {
        std::lock_guard lock(gTableLock);
        auto& starting = Starts().Numbers;
        starting.erase(std::find(starting.begin(), starting.end(), Number));
      }
      Starts().Ended.notify_all();
    }
  } startEnd{Number};

  // A new object: it enters the table in its constructor and leaves it when
  // its last reference goes, also when it fails to start.
  tInterfaceCommon* obj = cls.Create(Number);
  auto held = tComRef<iVantorCommonInterface>(obj->CommonInterface());
  if (obj->QueryInterface(IID_iVantorServerInterface, &found) != S_OK) {
    throw rtl::EInvalidCast("Interface not supported");
  }
  *Intf = static_cast<iVantorServerInterface*>(found);
  held.reset();
  int32_t started;
  try {
    started = obj->Initialize();
  } catch (...) {
    *Intf = nullptr;
    obj->Release();
    throw;
  }
  if (started != ierOk) {
    *Intf = nullptr;
    obj->Release();
  }
  return started;
}

void DoneDLL() {
  bool anyAlive;
  {
    std::lock_guard lock(gTableLock);
    anyAlive = gAllInterfaces && std::any_of(gAllInterfaces->begin(), gAllInterfaces->end(),
                                             [](tInterfaceCommon* p) { return p != nullptr; });
  }
  // Live objects still need our code after the host unloads us: load
  // ourselves once more and never free that load.
  if (anyAlive) rtl::os::PinLibrary(base::GetModuleSelfPathName());
  ClearTable();
  SetCallback(nullptr);
}

// ---- The boundary's form of a failure ------------------------------------------------------
#if defined(_WIN32)
const char* KeepFailureText() noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    return rtl::os::KeepHostFailureText(e.what());
  } catch (...) {
    return rtl::os::KeepHostFailureText("Unknown exception");
  }
}

void RaiseKeptFailure(const char* keptText) { rtl::os::RaiseHostException(keptText); }
#endif

void InitModule_intfcom() {
  gInterfaceClass = &gBaseClass;
}

void DoneModule_intfcom() {
  {
    // Nobody starts an object or waits for one while the library is unloaded.
    std::lock_guard lock(gTableLock);
    if (gStarts && gStarts->Numbers.empty()) delete std::exchange(gStarts, nullptr);
  }
  ClearTable();
  SetCallback(nullptr);
}

}  // namespace vantor
