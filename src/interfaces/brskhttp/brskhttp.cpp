// The plug-in library itself: the five functions the host imports by name,
// and the start-up and shut-down of every module of the library, in
// dependency order, the driver's last.
#include "base/errors.h"
#include "base/tasks.h"
#include "interfaces/brskhttp/main.h"
#include "interfaces/intfcom.h"
#include "xml/xmltree_document.h"

#include <atomic>
#include <iterator>
#include <type_traits>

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

// Every module with start-up work, in dependency order, the driver's last.
// Shut-down runs the same list backwards. Modules that join the library add
// their entry at their place in this list.
struct tModule {
  void (*Init)();
  void (*Done)();
};
constexpr tModule kModules[] = {
    {base::InitModule_errors, base::DoneModule_errors},  // error reporting: clears its log-output hook
    {base::InitModule_tasks, base::DoneModule_tasks},    // task wrapper: expected codes, optional entry points
    // serialiser (comprw): switches its trace code 18 off
    {xml::InitModule_xmltree, xml::DoneModule_xmltree},  // XML: default name table, encoding hook, "." separator
    // RPC glue (rpcmeshi): registers the serialiser's procedures and callbacks, two classes
    {vantor::InitModule_intfcom, vantor::DoneModule_intfcom},
    {brsk::InitModule_main, brsk::DoneModule_main},  // TBriskoInt becomes the class the framework makes
};

// Set when the library's static objects are destroyed. A library that is
// still loaded when the process exits (DONEDLL pins it while an object lives)
// sees them destroyed before its destructor runs; shutting the modules down
// then would touch them, and the process is ending anyway. When the library
// is unloaded, its destructor runs first and the static objects after it.
constinit std::atomic<bool> gProcessExiting{false};

// This file comes first in the library, so the marker's destructor is
// registered before any other static object's and runs after all of them.
struct tExitMarker {
  ~tExitMarker() { gProcessExiting.store(true); }
} gExitMarker;

void StartModules() {
  for (const tModule& m : kModules) m.Init();
}

void StopModules() {
  if (gProcessExiting.load()) return;
  for (auto m = std::rbegin(kModules); m != std::rend(kModules); ++m) m->Done();
}

// The library's constructor and destructor: run when the library is mapped
// and unmapped (on Windows from the process-attach and -detach notifications).
__attribute__((constructor)) void LibraryStart() { StartModules(); }
__attribute__((destructor)) void LibraryStop() { StopModules(); }

}  // namespace
