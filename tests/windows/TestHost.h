// A host of the plug-in written the way the 32-bit POS server sees it: it
// loads brskhttp.dll by name into a real Windows process, finds the exports by
// name or ordinal and talks to the interface objects through raw method
// tables and packed records. It shares no header with the plug-in, so a
// layout or convention mistake on either side shows up here.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CallThunks.h"

namespace winhost {

// Packed host records, as byte offsets of the host's declarations.
namespace dllinfo {
constexpr size_t kSize = 556;
constexpr size_t kDLLtype = 8, kDLLVersion = 12, kDescription = 280;
}  // namespace dllinfo
namespace eventinfo {
constexpr size_t kSize = 1210;
constexpr size_t kServerError = 304, kServerErrorText = 308, kOptions = 622;
constexpr uint32_t kDontShowCardInfo = 0x00002000;
}  // namespace eventinfo

constexpr uint32_t kIeTimer = 0x00001000, kIeCardProcessing = 0x00040000;
constexpr int32_t kDeInvalidType = 114;
constexpr int32_t kIiDLLVersion = -1, kIiProtocolVersion = -3, kIiDLLName = -4, kIiNumber = -7;

// Method-table slots of the plug-in's server interface.
enum ServerSlot : int {
  kQueryInterface = 0, kAddRef, kRelease, kGetErrorMessageFormat, kGetLastErrorParams,
  kTimerPeriod, kTimerProc, kGetCardEventInfo, kGetCardAddInfo, kSetCardAddInfo, kOnDoOperation,
  kOnError, kGetInterfaceInfo, kSetInterfaceInfo, kCloseCashShift, kCloseCommonShift,
  kPayTransaction, kCheckTransaction, kOnSaveObject, kOnPrintDocument,
};

extern const GUID kIidUnknown;
extern const GUID kIidCommonInterface;
extern const GUID kIidServerInterface;
extern const GUID kIidXmlRpcServer;

// brskhttp.dll and the libraries it imports, copied from the folder beside
// the test program into a folder of their own (so each run gets a fresh log)
// and loaded by name from there.
class Plugin {
public:
  Plugin();
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  HMODULE Module() const { return FModule; }
  // The host's FreeLibrary; true when the library is then gone from the process.
  bool Unload();
  const std::string& Folder() const { return FFolder; }  // ends with a backslash
  const void* Export(const char* name) const;
  const void* Export(int ordinal) const;

  // The entry points, called as the host calls them.
  CallResult InitDll(int32_t typeNeeded, uint8_t* dllInfo, int32_t* error) const;
  CallResult DoneDll() const;
  CallResult Events(const char* which, int32_t number, uint32_t* mask) const;
  CallResult GetServerInterface(int32_t* version, void* callback, int32_t number, void** intf) const;

private:
  std::string FFolder;
  HMODULE FModule = nullptr;
};

// A slot of a COM-style interface pointer.
inline const void* Slot(void* intf, int slot) {
  return (*static_cast<void* const* const*>(intf))[slot];
}

// The host's release of a counted reference (slot 2, standard convention).
inline void ReleaseInterface(void* intf) { CallStdcall(Slot(intf, 2), {Arg(intf)}); }

// The host's side: the callback interface with its parameters, host strings
// and XML query service, and a record of how the plug-in called it.
class TestHost {
public:
  TestHost();
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  void* Callback() { return &FCallback; }
  void* XmlRpcServer() { return &FXmlRpc; }

  // Parameters the host answers; a missing key is "no such parameter".
  std::map<int32_t, std::string> StrOwnParams;
  std::map<int32_t, int32_t> IntOwnParams;
  std::map<std::string, int32_t> IntSysParams;
  std::map<std::string, std::string> StrSysParams;
  // Station identifier -> "NetName" of the cash-station reference list.
  std::map<int32_t, std::string> StationNetNames;
  bool OffersXmlRpc = true;
  std::function<std::string(const std::string&)> XmlAnswer;

  // Host strings, as AllocateString and StringLength see them.
  void* NewHostString(const std::string& text);
  std::string HostStringText(const void* p) const;  // empty for no host string
  void FreeHostString(void* p);
  int LiveHostStrings() const;

  // What the plug-in did through the callback.
  struct RegisterCall {
    std::string Slot;
    void* Self;
  };
  std::vector<RegisterCall> RegisterCalls() const;
  std::vector<std::string> XmlQueries() const;
  std::vector<void*> OwnParamIntfs() const;  // the `intf` of own-parameter reads
  int CallbackRefs() const { return FRefs; }  // references the plug-in holds

  // Handlers of the callback slots (public for the method tables).
  struct ComObject {
    void* const* Vtbl;
    TestHost* Host;
  };
  static TestHost& Of(void* self) { return *static_cast<ComObject*>(self)->Host; }
  void NoteRegisterCall(const char* slot, void* self);
  void NoteOwnParamIntf(void* intf);
  void NoteXmlQuery(const std::string& q);
  void* AllocateHostString(int32_t len);
  bool IsHostString(const void* p) const;
  int FRefs = 0;

private:
  ComObject FCallback;
  ComObject FXmlRpc;
  mutable std::mutex FLock;
  std::vector<RegisterCall> FRegisterCalls;
  std::vector<std::string> FXmlQueries;
  std::vector<void*> FOwnParamIntfs;
  struct Block {
    std::unique_ptr<char[]> Bytes;
    size_t Len;
  };
  std::map<const void*, Block> FStrings;
};

// Bytes of a short string (length byte first) at `p`.
std::string ShortString(const uint8_t* p);
// The contents of a file, empty when it cannot be read.
std::string ReadWholeFile(const std::string& path);

}  // namespace winhost
