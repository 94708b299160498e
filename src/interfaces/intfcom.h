// The interface framework: the base class of every interface object the host
// holds (tInterfaceCommon), the class reference that decides which class is
// instantiated, the table of live interface objects, the host's callback
// shared by all objects, protocol negotiation, and the logic behind the
// exported entry points. Derived classes talk to the host only through the
// service routines here.
//
// At the host boundary a failure that an operation does not turn into a
// result code leaves the call in one form, decided here: on Windows it is
// raised as a structured exception carrying the message text (what a host
// written in another language can catch); elsewhere the C++ exception itself
// leaves the call and the C++ host catches it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "interfaces/ComRef.h"
#include "interfaces/RegDLLc.h"
#include "interfaces/vantorIntf.h"

namespace vantor {

class tInterfaceCommon;

// The class-level half of an interface class: what the framework asks of the
// class, with or without an object, and its virtual constructor.
class tInterfaceClass {
public:
  constexpr tInterfaceClass() = default;
  virtual void FillDLLInfo(tDLLInfo* DLLInfo) const;
  virtual int32_t CurrentProtocolVersion() const { return CurrentInterfaceProtocolVersion; }
  virtual int32_t CurrentDLLVersion() const { return 1; }
  // The lowest middle-server version the class accepts; empty: no check.
  virtual std::string MinMidServVersion() const { return {}; }
  virtual tInterfaceCommon* Create(int32_t aNumber) const;

protected:
  ~tInterfaceClass() = default;
};

// The framework's own class.
const tInterfaceClass& tInterfaceCommonClass();
// The class that the entry points instantiate; the driver's start-up sets it.
const tInterfaceClass& InterfaceClass();
void SetInterfaceClass(const tInterfaceClass& aClass);

class tInterfaceCommon {
public:
  explicit tInterfaceCommon(int32_t aNumber);  // enters the object into the table
  virtual ~tInterfaceCommon();                 // and this removes it
  tInterfaceCommon(const tInterfaceCommon&) = delete;
  tInterfaceCommon& operator=(const tInterfaceCommon&) = delete;

  const int32_t Number;
  // Handed to the host by GetLastErrorParams; this system leaves them empty.
  std::string LastErrorParams[5];

  virtual const tInterfaceClass& ClassType() const { return tInterfaceCommonClass(); }

  // ---- Reference counting and the host-facing interfaces ----
  // The count starts at 0; the host's references keep the object alive.
  int32_t AddRef() noexcept;
  int32_t Release() noexcept;
  int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }
  int32_t QueryInterface(const tGUID& iid, void** obj) noexcept;
  iVantorCommonInterface* CommonInterface() noexcept { return &FFace; }
  // Whether the object answers iVantorServerInterface; the base class alone does not.
  virtual bool ImplementsServerInterface() const { return false; }

  // ---- Operations the host calls; virtual ones a derived class may replace ----
  virtual int32_t Initialize() { return ierOk; }
  virtual void GetErrorMessageFormat(int32_t err, char* Buffer, int32_t MaxLen);
  virtual uint32_t TimerPeriod() { return 0; }
  virtual void TimerProc() {}
  virtual int32_t GetCardEventInfo(int32_t CashID, void* CardID, tInterfaceEventInfo* EventInfo);
  virtual int32_t GetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void** AddInfo);
  virtual int32_t SetCardAddInfo(int32_t CashID, int32_t InfoType, void* CardID, void* AddInfo);
  virtual int32_t OnDoOperation(tInterfaceOpInfo* OpInfo, VBool* Allow);
  virtual int32_t CheckTransaction(tInterfaceCheckInfo* CheckInfo);
  virtual int32_t OnPrintDocument(tInterfacePrintInfo* PrintInfo);
  virtual std::string About() { return {}; }
  virtual std::string LinkInfo() { return {}; }

  void GetLastErrorParams(tErrorParams* ErrorParams);
  void OnError(tInterfaceOnErrorInfo*) {}
  void GetInterfaceInfo(int32_t param, void** Info);
  int32_t SetInterfaceInfo(int32_t, void*) { return ierNotImplemented; }
  int32_t CloseCashShift(tInterfaceCashShiftInfo*) { return ierNotImplemented; }
  int32_t CloseCommonShift(tInterfaceCommonShiftInfo*) { return ierNotImplemented; }
  int32_t PayTransaction(tInterfacePayTransaction*) { return ierNotImplemented; }
  void OnSaveObject(void*) {}

  // ---- Service routines: the host's parameters, objects, strings, queries ----
  int32_t GetIntOwnParameter(int32_t ParamNo, int32_t DefValue);
  // The object's own string parameter through the buffer protocol, first
  // buffer `firstBuffer` bytes; nullopt when the host has none.
  std::optional<std::string> GetStrOwnParameter(int32_t ParamNo, int32_t firstBuffer);
  static int32_t GetIntSysParameter(int32_t CashID, const char* ParamName, int32_t DefValue);
  static std::string GetStrSysParameter(int32_t CashID, const char* ParamName, const std::string& DefValue);
  // Follows a dotted path through host objects; leaves the unconsumed rest in PropName.
  void* FindObjectForProp(void* Obj, std::string& PropName);
  std::string GetStringAttribute(void* Obj, const std::string& PropName, const std::string& defvalue);
  std::string GetStringProperty(void* Obj, std::string PropName, const std::string& defvalue);
  void* FindRefItem(int32_t RefList, int32_t Ident);
  static void SetHostString(void** str, const std::string& s);
  static std::string GetHostString(void* str);
  // The answer text of a host XML query; empty when the host offers no XML
  // service. Class-level: it needs only the host's callback, so a queued task
  // can ask without an object.
  static std::string ExecuteXML(const std::string& Cmd);
  static std::string GetBufferString(const char* Buffer, int32_t len);

  // Table lookup takes a reference only while the object is not being destroyed.
  bool TryAddRef() noexcept;

private:
  struct tFace : iVantorServerInterface {
    tInterfaceCommon* Owner;
  };
  friend tInterfaceCommon* OwnerOf(iVantorCommonInterface* self) noexcept;
  tFace FFace;
  std::atomic<int32_t> FRefCount{0};
};

// The interface object behind one of our own interface pointers.
tInterfaceCommon* OwnerOf(iVantorCommonInterface* self) noexcept;

// The buffer protocol of the host's string getters: `call(buffer, &len)` with
// len set to the buffer's size; a value longer than the first buffer is read
// again into a buffer of the reported length. nullopt when the host says none.
std::optional<std::string> ReadByBufferProtocol(int32_t firstSize,
                                                const std::function<bool(char* buffer, int32_t* len)>& call);

// The host's callback as it is now (a counted reference; empty before the
// first GetVantorServerInterface and after DONEDLL).
tComRef<iVantorInterfaceCallBack> CurrentCallback();

// Negotiates the protocol and checks the host's versions; keeps CallBack for all objects.
int32_t Init(iVantorInterfaceCallBack* CallBack, int32_t* ProtocolVersion, const std::string& MinMidServVersion,
             int32_t MinCheckDBVersion);
// Negative, zero or positive, comparing dotted version texts component by component.
int CompareVersions(std::string_view s1, std::string_view s2);

// ---- The logic of the exported entry points ----
inline constexpr tInterfaceEvents kServerEventMask = SetBit(ieTimer) | SetBit(ieCardProcessing);
inline constexpr tInterfaceEvents kClientEventMask = 0;
VBool InitDLL(int32_t TypeNeeded, tDLLInfo* DLLInfo, int32_t* error);
void DoneDLL();
int32_t GetServerInterface(int32_t* Version, iVantorInterfaceCallBack* CallBacks, int32_t Number,
                           iVantorServerInterface** Intf);

// Runs `f` at the host boundary: a failure leaves in the boundary's form.
// On Windows the failure's text is taken inside the handler and the
// structured exception is raised only after the handler has ended: the host
// unwinds past our frames without running their clean-up, so a C++ exception
// still being handled then (and its message) would never be freed.
#if defined(_WIN32)
// Keeps the text of the exception being handled where it outlives the raise
// (no allocation: the host runs none of our clean-up).
const char* KeepFailureText() noexcept;
// Raises a kept text to the host as a structured exception.
[[noreturn]] void RaiseKeptFailure(const char* keptText);
#endif
template <class F>
auto AtHostBoundary(F&& f) -> decltype(f()) {
#if defined(_WIN32)
  const char* failure = nullptr;
  try {
    return f();
  } catch (...) {
    failure = KeepFailureText();
  }
  RaiseKeptFailure(failure);
#else
  return f();  // the C++ exception itself leaves the call
#endif
}

// Seen by tests: the live objects and the table's length.
int LiveInterfaceCount();
int InterfaceTableLength();

void InitModule_intfcom();
void DoneModule_intfcom();

}  // namespace vantor
