// The plug-in library itself: the five functions the host imports by name,
// and the start-up and shut-down of every module of the library, in
// dependency order, the driver's last.
#include "base/comprw_format.h"
#include "base/errors.h"
#include "base/errors_storage.h"
#include "base/tasks.h"
#include "interfaces/brskhttp/main.h"
#include "interfaces/intfcom.h"
#include "interfaces/rpcmeshi.h"
#include "xml/xmltree_document.h"

#include <iterator>
#include <type_traits>

#if defined(_WIN32)
#define BRSK_EXPORT  // the module definition file exports by name and ordinal
#else
#define BRSK_EXPORT __attribute__((visibility("default")))
#endif

using namespace vantor;

namespace {
void EnsureStarted();
}  // namespace

extern "C" {

BRSK_EXPORT VBool VREGISTER INITDLL(uint32_t /*handle*/, void* /*MemMgr*/, int32_t TypeNeeded, int32_t* error,
                                    tDLLInfo* DLLInfo, uint32_t /*VersionNeeded*/) {
  return AtHostBoundary([&] {
    EnsureStarted();
    return InitDLL(TypeNeeded, DLLInfo, error);
  });
}

BRSK_EXPORT void VREGISTER DONEDLL() {
  AtHostBoundary([] {
    EnsureStarted();
    DoneDLL();
  });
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
  return AtHostBoundary([&] {
    EnsureStarted();
    return GetServerInterface(Version, CallBacks, Number, Intf);
  });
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
    {base::InitModule_errors, base::DoneModule_errors},  // clears its log-output hook
    {base::InitModule_tasks, base::DoneModule_tasks},    // expected codes, optional entry points
    {base::InitModule_comprw, base::DoneModule_comprw},  // switches its trace code 18 off
    {base::InitModule_errors_storage, base::DoneModule_errors_storage},  // registers tVarRecsStorage
    {xml::InitModule_xmltree, xml::DoneModule_xmltree},  // default name table, encoding hook, "." separator
    // registers the serialiser's procedures and callbacks with rpcmesh, expected codes, two classes
    {vantor::InitModule_rpcmeshi, vantor::DoneModule_rpcmeshi},
    {vantor::InitModule_intfcom, vantor::DoneModule_intfcom},
    {brsk::InitModule_main, brsk::DoneModule_main},  // TBriskoInt becomes the class the framework makes
};

void StartModules() {
  for (const tModule& m : kModules) m.Init();
}

void StopModules() {
  for (auto m = std::rbegin(kModules); m != std::rend(kModules); ++m) m->Done();
}

// The modules start on the host's first call into the library, not in the
// loader's initialisation: the order of the C++ static initialisers across
// the library's units is the linker's, and a module's start-up must find the
// whole library constructed (on Windows it also keeps this work out from
// under the loader lock). Their shut-down is registered once they have
// started, so it runs when the library is unloaded (or the process ends)
// before any static object of the library is destroyed.
// The stopper is a function-local static: made on the first call, after every
// other static object, so the language destroys it before any of them, with
// the library (not with the process, as a plain atexit hook may be).
struct tModulesRunning {
  tModulesRunning() { StartModules(); }
  ~tModulesRunning() { StopModules(); }
};

void EnsureStarted() { static tModulesRunning running; }

}  // namespace
