// The plug-in library itself: the five functions the host imports by name,
// and the start-up and shut-down of every module of the library, in
// dependency order, the driver's last.
#include "base/errors.h"
#include "interfaces/brskhttp/main.h"
#include "interfaces/intfcom.h"
#include "xml/xmltree_document.h"

#if defined(_WIN32)
#define BRSK_EXPORT  // the module definition file exports by name and ordinal
#else
#define BRSK_EXPORT __attribute__((visibility("default")))
#endif

using namespace vantor;

extern "C" {

BRSK_EXPORT VBool VREGISTER INITDLL(uint32_t /*handle*/, void* /*MemMgr*/, int32_t TypeNeeded, int32_t* error,
                                    tDLLInfo* DLLInfo, uint32_t /*VersionNeeded*/) {
  return AtHostBoundary([&] { return InitDLL(TypeNeeded, DLLInfo, error); });
}

BRSK_EXPORT void VREGISTER DONEDLL() {
  AtHostBoundary([] { DoneDLL(); });
}

// This library serves server interface objects only: the client mask is empty.
BRSK_EXPORT void VSTDCALL VantorInterfaceClientEvents(int32_t /*Number*/, tInterfaceEvents* Events) {
  if (Events) *Events = kClientEventMask;
}

BRSK_EXPORT void VSTDCALL VantorInterfaceServerEvents(int32_t /*Number*/, tInterfaceEvents* Events) {
  if (Events) *Events = kServerEventMask;
}

BRSK_EXPORT int32_t VSTDCALL GetVantorServerInterface(int32_t* Version, iVantorInterfaceCallBack* CallBacks,
                                                      int32_t Number, iVantorServerInterface** Intf) {
  return AtHostBoundary([&] { return GetServerInterface(Version, CallBacks, Number, Intf); });
}

}  // extern "C"

// Signature checks: the exports have exactly the types the host calls through.
static_assert(std::is_same_v<decltype(&INITDLL), tINITDLL>);
static_assert(std::is_same_v<decltype(&DONEDLL), tDONEDLL>);
static_assert(std::is_same_v<decltype(&VantorInterfaceClientEvents), tInterfaceEventsProc>);
static_assert(std::is_same_v<decltype(&VantorInterfaceServerEvents), tInterfaceEventsProc>);
static_assert(std::is_same_v<decltype(&GetVantorServerInterface), tGetVantorServerInterface>);

namespace {

// Start-up in dependency order; shut-down in reverse. Modules that are not in
// this build yet have their places marked.
void StartModules() {
  base::InitModule_errors();  // error reporting: clears its log-output hook
  // task wrapper: declares its expected codes, binds the optional entry points
  // serialiser: switches its trace code 18 off
  xml::InitModule_xmltree();  // XML library: default name table, encoding hook, "." as decimal separator
  // RPC glue: registers the serialiser's procedures and callbacks, two classes
  vantor::InitModule_intfcom();
  brsk::InitModule_main();  // last: TBriskoInt becomes the class the framework makes
}

void StopModules() {
  brsk::DoneModule_main();
  vantor::DoneModule_intfcom();
  // RPC glue
  xml::DoneModule_xmltree();
  // serialiser, task wrapper
  base::DoneModule_errors();
}

// The library's constructor and destructor: run when the library is mapped
// and unmapped (on Windows from the process-attach and -detach notifications).
__attribute__((constructor)) void LibraryStart() { StartModules(); }
__attribute__((destructor)) void LibraryStop() { StopModules(); }

}  // namespace
