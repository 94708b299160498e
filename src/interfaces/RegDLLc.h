// The host's DLL manager record and codes: what INITDLL receives and fills.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interfaces/vantorTypes.h"

namespace vantor {

// The type of library this is; 1 and 2 are the host's protocol and cash-driver libraries.
inline constexpr int32_t InterfaceDLLType = 3;
// INITDLL's error for a library type it does not serve.
inline constexpr int32_t deInvalidType = 114;

using tFileName = tShortString<127>;

#pragma pack(push, 1)
// Filled by the host before INITDLL; the plug-in writes DLLtype, DLLVersion and
// Description and leaves everything else as the host passed it. The handlers
// are host pointers the plug-in never touches, kept at their 32-bit width.
struct tDLLInfo {
  uint32_t Handle;
  int32_t RegisterParam;
  int32_t DLLtype;
  uint16_t DLLVersion;
  tFileName Name;
  tFileName Path;
  uint16_t Reserved;
  int64_t FileDateTime;
  tShortString<255> Description;
  uint32_t DoneHandlerCode;    // procedure of an object: code pointer,
  uint32_t DoneHandlerObject;  // then object pointer
  int32_t DllManVersion;
  uint32_t ActualInfoHandler;
  int32_t UseCount;
};
#pragma pack(pop)

static_assert(offsetof(tDLLInfo, Handle) == 0);
static_assert(offsetof(tDLLInfo, RegisterParam) == 4);
static_assert(offsetof(tDLLInfo, DLLtype) == 8);
static_assert(offsetof(tDLLInfo, DLLVersion) == 12);
static_assert(offsetof(tDLLInfo, Name) == 14);
static_assert(offsetof(tDLLInfo, Path) == 142);
static_assert(offsetof(tDLLInfo, Reserved) == 270);
static_assert(offsetof(tDLLInfo, FileDateTime) == 272);
static_assert(offsetof(tDLLInfo, Description) == 280);
static_assert(offsetof(tDLLInfo, DoneHandlerCode) == 536);
static_assert(offsetof(tDLLInfo, DoneHandlerObject) == 540);
static_assert(offsetof(tDLLInfo, DllManVersion) == 544);
static_assert(offsetof(tDLLInfo, ActualInfoHandler) == 548);
static_assert(offsetof(tDLLInfo, UseCount) == 552);
static_assert(sizeof(tDLLInfo) == 556);

}  // namespace vantor
