// The host's contract: result and information codes, event masks, the records
// exchanged with the host, the interfaces each side hands to the other (as
// explicit method tables) and the signatures of the five exported functions.
//
// An interface is a pointer to an object whose first field points to its
// method table; every slot takes that interface pointer as its first
// argument. No C++ class or std type crosses this boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interfaces/RegDLLc.h"
#include "interfaces/vantorTypes.h"

namespace vantor {

// ---- Codes -------------------------------------------------------------------
inline constexpr int32_t CurrentInterfaceProtocolVersion = 22;

enum : int32_t {
  ierOk = 0,
  ierNoError = 0,
  ierInterfaceNotLoaded = 1,
  ierNotImplemented = 2,
  ierVersionNotSupported = 3,
  ierTimeoutOccur = 4,
  ierException = 5,
  ierTargetDLLNotLoaded = 6,
  ierUnknownServerError = 7,
  ierInitializationError = 8,
  ierIllegalCardFormat = 9,
  ierMidServVersionTooLow = 10,
  ierCheckDBVersionTooLow = 11,
  ierEventInfoServerError = 12,
  ierBadInterfaceParameters = 13,
  ierBadActDeviceParameters = 14,
  ierDeviceNotFound = 15,
  ierDeviceReportError = 16,
  ierDeviceLocked = 17,
  ierCardNotFound = 18,
  ierConfirmTransactionError = 19,
  ierRollbackTransactionError = 20,
  ierExceptionMessage = 21,
  ierBadParameters = 22,
  ierExternalHardError = 23,
  ierConnectError = 24,
  ierCriticalInterfaceFailed = 25,
  ierSpecificErrorBase = 1000,
  ierServerErrorBase = 10000,
};

// Interface information codes (the first argument of GetInterfaceInfo).
enum : int32_t {
  iiDLLVersion = -1,
  iiAbout = -2,
  iiProtocolVersion = -3,
  iiDLLName = -4,
  iiLinkInfo = -6,
  iiNumber = -7,
};

// Sets are 32-bit masks: bit k stands for the enumerator of ordinal k.
using tInterfaceEvents = uint32_t;
using tInterfaceEventOptions = uint32_t;
inline constexpr int ieTimer = 12;
inline constexpr int ieCardProcessing = 18;
inline constexpr int ioDontShowCardInfo = 13;
constexpr uint32_t SetBit(int ordinal) { return uint32_t{1} << ordinal; }
static_assert(SetBit(ieTimer) == 0x00001000u && SetBit(ieCardProcessing) == 0x00040000u);
static_assert(SetBit(ioDontShowCardInfo) == 0x00002000u);

inline constexpr const char* SysParMidServVersion = "#SYS#MidServVersion";
inline constexpr const char* SysParCheckDBVersion = "#SYS#CheckDBVersion";

// ---- Records -----------------------------------------------------------------
// Five text pointers written by the plug-in, so at the native pointer width.
using tErrorParams = const char* [5];

#pragma pack(push, 1)
// The event information of a card event. The host fills it; the plug-in
// writes only ServerError, ServerErrorText and the ioDontShowCardInfo bit.
struct tInterfaceEventInfo {
  int32_t RecordSize;
  int32_t InterfaceType;
  int32_t ExternalProtocolVersion;
  int32_t Dish;
  int32_t Modifier;
  int32_t Discount;
  int32_t Bonus;
  int32_t Currency;
  int32_t Employee;
  int32_t Consumator;
  int32_t FunctionKey;
  int32_t ObjectGroup;
  tShortString<255> Holder;
  int32_t ServerError;
  tShortString<255> ServerErrorText;
  uint8_t NeedMan;
  int64_t MaxSum;
  int64_t Amount;
  int64_t MaxDisc;
  int64_t MaxReserved1;
  int32_t MaxReserved2;
  int32_t SubAccountBase;
  uint8_t Sex;
  int32_t ExpDate;
  int64_t AccountIdent;
  int32_t TransactionID;
  tInterfaceEventOptions Options;
  tShortString<255> CardAddInfo;
  int32_t UnpayCode;
  int64_t MaxSumBySubaccount[7];  // subaccounts 2..8
  int64_t AmountBySubaccount[7];  // subaccounts 2..8
  int64_t PersonID;
  int16_t KelvoFirm;
  int16_t KelvoPaysCntAllow;
  int16_t KelvoPaysCnt;
  int16_t KelvoDiscCntAllow;
  int16_t KelvoDiscCnt;
  char ReservedStr[162];
  int32_t Subaccounts[8];  // subaccounts 1..8
};
#pragma pack(pop)

static_assert(offsetof(tInterfaceEventInfo, RecordSize) == 0);
static_assert(offsetof(tInterfaceEventInfo, InterfaceType) == 4);
static_assert(offsetof(tInterfaceEventInfo, ExternalProtocolVersion) == 8);
static_assert(offsetof(tInterfaceEventInfo, Dish) == 12);
static_assert(offsetof(tInterfaceEventInfo, Modifier) == 16);
static_assert(offsetof(tInterfaceEventInfo, Discount) == 20);
static_assert(offsetof(tInterfaceEventInfo, Bonus) == 24);
static_assert(offsetof(tInterfaceEventInfo, Currency) == 28);
static_assert(offsetof(tInterfaceEventInfo, Employee) == 32);
static_assert(offsetof(tInterfaceEventInfo, Consumator) == 36);
static_assert(offsetof(tInterfaceEventInfo, FunctionKey) == 40);
static_assert(offsetof(tInterfaceEventInfo, ObjectGroup) == 44);
static_assert(offsetof(tInterfaceEventInfo, Holder) == 48);
static_assert(offsetof(tInterfaceEventInfo, ServerError) == 304);
static_assert(offsetof(tInterfaceEventInfo, ServerErrorText) == 308);
static_assert(offsetof(tInterfaceEventInfo, NeedMan) == 564);
static_assert(offsetof(tInterfaceEventInfo, MaxSum) == 565);
static_assert(offsetof(tInterfaceEventInfo, Amount) == 573);
static_assert(offsetof(tInterfaceEventInfo, MaxDisc) == 581);
static_assert(offsetof(tInterfaceEventInfo, MaxReserved1) == 589);
static_assert(offsetof(tInterfaceEventInfo, MaxReserved2) == 597);
static_assert(offsetof(tInterfaceEventInfo, SubAccountBase) == 601);
static_assert(offsetof(tInterfaceEventInfo, Sex) == 605);
static_assert(offsetof(tInterfaceEventInfo, ExpDate) == 606);
static_assert(offsetof(tInterfaceEventInfo, AccountIdent) == 610);
static_assert(offsetof(tInterfaceEventInfo, TransactionID) == 618);
static_assert(offsetof(tInterfaceEventInfo, Options) == 622);
static_assert(offsetof(tInterfaceEventInfo, CardAddInfo) == 626);
static_assert(offsetof(tInterfaceEventInfo, UnpayCode) == 882);
static_assert(offsetof(tInterfaceEventInfo, MaxSumBySubaccount) == 886);
static_assert(offsetof(tInterfaceEventInfo, AmountBySubaccount) == 942);
static_assert(offsetof(tInterfaceEventInfo, PersonID) == 998);
static_assert(offsetof(tInterfaceEventInfo, KelvoFirm) == 1006);
static_assert(offsetof(tInterfaceEventInfo, KelvoPaysCntAllow) == 1008);
static_assert(offsetof(tInterfaceEventInfo, KelvoPaysCnt) == 1010);
static_assert(offsetof(tInterfaceEventInfo, KelvoDiscCntAllow) == 1012);
static_assert(offsetof(tInterfaceEventInfo, KelvoDiscCnt) == 1014);
static_assert(offsetof(tInterfaceEventInfo, ReservedStr) == 1016);
static_assert(offsetof(tInterfaceEventInfo, Subaccounts) == 1178);
static_assert(sizeof(tInterfaceEventInfo) == 1210);

// Records the host passes by pointer and the plug-in never reads: opaque.
struct tInterfaceOpInfo;
struct tInterfaceOnErrorInfo;
struct tInterfaceCashShiftInfo;
struct tInterfaceCommonShiftInfo;
struct tInterfacePayTransaction;
struct tInterfaceCheckInfo;
struct tInterfacePrintInfo;

// ---- Interfaces the plug-in implements ------------------------------------------
inline constexpr tGUID IID_iVantorCommonInterface = {
    0x5933B90E, 0x9456, 0x4043, {0xB2, 0xA9, 0xAF, 0x8A, 0x99, 0x30, 0x4C, 0xBA}};
inline constexpr tGUID IID_iVantorServerInterface = {
    0xF19A906B, 0xDD03, 0x46EB, {0x99, 0x13, 0xCB, 0x2F, 0x93, 0x1F, 0x74, 0x6F}};

struct iVantorCommonInterface;
struct iVantorServerInterface;

// Slots 3 to 13; all standard convention.
struct iVantorCommonInterfaceSlots {
  void(VSTDCALL* GetErrorMessageFormat)(iVantorCommonInterface* self, int32_t err, char* Buffer, int32_t MaxLen);
  void(VSTDCALL* GetLastErrorParams)(iVantorCommonInterface* self, tErrorParams* ErrorParams);
  uint32_t(VSTDCALL* TimerPeriod)(iVantorCommonInterface* self);
  void(VSTDCALL* TimerProc)(iVantorCommonInterface* self);
  int32_t(VSTDCALL* GetCardEventInfo)(iVantorCommonInterface* self, int32_t CashID, void* CardID,
                                      tInterfaceEventInfo* EventInfo);
  int32_t(VSTDCALL* GetCardAddInfo)(iVantorCommonInterface* self, int32_t CashID, int32_t InfoType, void* CardID,
                                    void** AddInfo);
  int32_t(VSTDCALL* SetCardAddInfo)(iVantorCommonInterface* self, int32_t CashID, int32_t InfoType, void* CardID,
                                    void* AddInfo);
  int32_t(VSTDCALL* OnDoOperation)(iVantorCommonInterface* self, tInterfaceOpInfo* OpInfo, VBool* Allow);
  void(VSTDCALL* OnError)(iVantorCommonInterface* self, tInterfaceOnErrorInfo* ErrorInfo);
  void(VSTDCALL* GetInterfaceInfo)(iVantorCommonInterface* self, int32_t param, void** Info);
  int32_t(VSTDCALL* SetInterfaceInfo)(iVantorCommonInterface* self, int32_t param, void* Info);
};

// Slots 14 to 19; all standard convention. The self argument is the same
// pointer as the common interface's: the server interface derives from it.
struct iVantorServerInterfaceSlots {
  int32_t(VSTDCALL* CloseCashShift)(iVantorCommonInterface* self, tInterfaceCashShiftInfo* CashShiftInfo);
  int32_t(VSTDCALL* CloseCommonShift)(iVantorCommonInterface* self, tInterfaceCommonShiftInfo* CommonShiftInfo);
  int32_t(VSTDCALL* PayTransaction)(iVantorCommonInterface* self, tInterfacePayTransaction* PayTransInfo);
  int32_t(VSTDCALL* CheckTransaction)(iVantorCommonInterface* self, tInterfaceCheckInfo* CheckInfo);
  void(VSTDCALL* OnSaveObject)(iVantorCommonInterface* self, void* Obj);
  int32_t(VSTDCALL* OnPrintDocument)(iVantorCommonInterface* self, tInterfacePrintInfo* PrintInfo);
};

struct iVantorCommonInterfaceVtbl {
  tUnknownSlots<iVantorCommonInterface> Unknown;
  iVantorCommonInterfaceSlots Common;
};
struct iVantorServerInterfaceVtbl {
  tUnknownSlots<iVantorCommonInterface> Unknown;
  iVantorCommonInterfaceSlots Common;
  iVantorServerInterfaceSlots Server;
};

struct iVantorCommonInterface {
  const iVantorServerInterfaceVtbl* vtbl;  // a common interface of ours always has the whole table
};
// The same object seen as a server interface.
struct iVantorServerInterface : iVantorCommonInterface {};

constexpr size_t SlotOffset(int slot) { return static_cast<size_t>(slot) * sizeof(void (*)()); }
static_assert(offsetof(iVantorServerInterfaceVtbl, Common) + offsetof(iVantorCommonInterfaceSlots, GetErrorMessageFormat) == SlotOffset(3));
static_assert(offsetof(iVantorServerInterfaceVtbl, Common) + offsetof(iVantorCommonInterfaceSlots, SetInterfaceInfo) == SlotOffset(13));
static_assert(offsetof(iVantorServerInterfaceVtbl, Server) + offsetof(iVantorServerInterfaceSlots, CloseCashShift) == SlotOffset(14));
static_assert(offsetof(iVantorServerInterfaceVtbl, Server) + offsetof(iVantorServerInterfaceSlots, OnPrintDocument) == SlotOffset(19));
static_assert(sizeof(iVantorServerInterfaceVtbl) == SlotOffset(20));
static_assert(offsetof(iVantorCommonInterfaceVtbl, Common) == offsetof(iVantorServerInterfaceVtbl, Common));

// ---- Interfaces the host implements -------------------------------------------
struct iVantorInterfaceCallBack;

// Slots 3 to 22 of the host's callback. `intf` names the calling object (its
// own common interface), nil for system parameters. Booleans come back in AL.
struct iVantorInterfaceCallBackVtbl {
  tUnknownSlots<iVantorInterfaceCallBack> Unknown;
  VBool(VSTDCALL* GetIntSysParameter)(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, int32_t CashID,
                                      const char* Name, int32_t* Value);
  VBool(VSTDCALL* GetStrSysParameter)(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, int32_t CashID,
                                      const char* Name, char* Buffer, int32_t* Len);
  VBool(VSTDCALL* GetIntOwnParameter)(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, int32_t ParamNo,
                                      int32_t* Value);
  VBool(VSTDCALL* GetStrOwnParameter)(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, int32_t ParamNo,
                                      char* Buffer, int32_t* Len);
  VBool(VSTDCALL* GetOrdObjectProperty)(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, void* Obj,
                                        const char* PropName, int32_t* Value);
  tUnusedSlot GetInt64ObjectProperty;
  VBool(VSTDCALL* GetStrObjectProperty)(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, void* Obj,
                                        const char* PropName, char* Buffer, int32_t* Len);
  tUnusedSlot GetObjInterface;
  void*(VSTDCALL* FindRefItem)(iVantorInterfaceCallBack* self, iVantorCommonInterface* intf, int32_t RefList,
                               int32_t Ident);
  tUnusedSlot RefItemCount;
  tUnusedSlot RefItemByNumber;
  tUnusedSlot GetFilteredObject;
  tUnusedSlot FindCheckItem;
  tUnusedSlot CheckItemCount;
  tUnusedSlot CheckItemByNumber;
  tUnusedSlot CurrentVisit;
  tUnusedSlot CurrentOrder;
  tUnusedSlot NewEvent;
  // Register convention: self in EAX, P in EDX, Len in ECX.
  void(VREGISTER* AllocateString)(iVantorInterfaceCallBack* self, void** P, int32_t Len);
  int32_t(VREGISTER* StringLength)(iVantorInterfaceCallBack* self, void* P);
};
struct iVantorInterfaceCallBack {
  const iVantorInterfaceCallBackVtbl* vtbl;
};

static_assert(offsetof(iVantorInterfaceCallBackVtbl, GetIntSysParameter) == SlotOffset(3));
static_assert(offsetof(iVantorInterfaceCallBackVtbl, GetStrObjectProperty) == SlotOffset(9));
static_assert(offsetof(iVantorInterfaceCallBackVtbl, FindRefItem) == SlotOffset(11));
static_assert(offsetof(iVantorInterfaceCallBackVtbl, AllocateString) == SlotOffset(21));
static_assert(offsetof(iVantorInterfaceCallBackVtbl, StringLength) == SlotOffset(22));
static_assert(sizeof(iVantorInterfaceCallBackVtbl) == SlotOffset(23));

// The host's in-process XML query service, offered through QueryInterface on
// the callback object by hosts that have it.
inline constexpr tGUID IID_iVantorXMLRPCServer = {
    0xFF841ACD, 0x9E55, 0x4275, {0x98, 0xF6, 0x7D, 0x8C, 0xDF, 0x09, 0x68, 0x32}};

struct iVantorXMLRPCServer;
struct iVantorXMLRPCServerVtbl {
  tUnknownSlots<iVantorXMLRPCServer> Unknown;
  // Register convention: self, intf and Query in registers; QueryLen then
  // Answer pushed, so declared reversed. Answer receives a host string.
  void(VREGISTER* CallVantorXMLRPCString)(iVantorXMLRPCServer* self, iVantorCommonInterface* intf, const char* Query,
                                          void** Answer, int32_t QueryLen);
  tUnusedSlot CallVantorXMLRPCStream;
};
struct iVantorXMLRPCServer {
  const iVantorXMLRPCServerVtbl* vtbl;
};
static_assert(offsetof(iVantorXMLRPCServerVtbl, CallVantorXMLRPCString) == SlotOffset(3));
static_assert(sizeof(iVantorXMLRPCServerVtbl) == SlotOffset(5));

// ---- The exported functions, as the host calls them -----------------------------
// ordinal 1
using tDONEDLL = void(VREGISTER*)();
// ordinal 2: handle, MemMgr, TypeNeeded in registers; VersionNeeded, DLLInfo,
// error pushed in that order, so declared reversed.
using tINITDLL = VBool(VREGISTER*)(uint32_t handle, void* MemMgr, int32_t TypeNeeded, int32_t* error,
                                   tDLLInfo* DLLInfo, uint32_t VersionNeeded);
// ordinals 3 and 4
using tInterfaceEventsProc = void(VSTDCALL*)(int32_t Number, tInterfaceEvents* Events);
// ordinal 5
using tGetVantorServerInterface = int32_t(VSTDCALL*)(int32_t* Version, iVantorInterfaceCallBack* CallBacks,
                                                     int32_t Number, iVantorServerInterface** Intf);

inline constexpr const char* kExportDONEDLL = "DONEDLL";
inline constexpr const char* kExportINITDLL = "INITDLL";
inline constexpr const char* kExportClientEvents = "VantorInterfaceClientEvents";
inline constexpr const char* kExportServerEvents = "VantorInterfaceServerEvents";
inline constexpr const char* kExportGetServerInterface = "GetVantorServerInterface";

}  // namespace vantor
