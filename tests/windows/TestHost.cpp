/*
 * Plays the host's side of the plug-in for the Windows tests: it loads the DLL from a private
 * folder, hands it a callback object built from raw method tables, and records what the plug-in
 * does with it. Plugin prepares the folder, maps the library and calls its exports through the
 * thunks. The callback pointer leads to a ComObject holding a table and its TestHost, so a handler
 * recovers its host with TestHost::Of(self) and answers from that host's maps. FLock guards the
 * string table and the call records; the parameter maps and FRefs are used without it.
 */
#include "TestHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace winhost {

// The standard IID of COM's IUnknown; CbQueryInterface answers it with the same object it was
// asked on.
const GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidCommonInterface = {
    0x5933B90E, 0x9456, 0x4043, {0xB2, 0xA9, 0xAF, 0x8A, 0x99, 0x30, 0x4C, 0xBA}};
const GUID kIidServerInterface = {
    0xF19A906B, 0xDD03, 0x46EB, {0x99, 0x13, 0xCB, 0x2F, 0x93, 0x1F, 0x74, 0x6F}};
const GUID kIidXmlRpcServer = {
    0xFF841ACD, 0x9E55, 0x4275, {0x98, 0xF6, 0x7D, 0x8C, 0xDF, 0x09, 0x68, 0x32}};

// ---- Plugin ------------------------------------------------------------------

namespace {

// The cut falls just after the last backslash, so "C:\t\host.exe" gives "C:\t\" and callers can
// append a name directly. With no backslash at all, npos + 1 wraps to 0 and the result is empty.
std::string ExeFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\') + 1);
}

// Stage folder beside the test program: the plug-in and the libraries it imports.
std::string StageFolder() { return ExeFolder() + "plugin\\"; }

// GetTempPathA's result already ends with a backslash, and one is added after the new name, so
// file names can be appended to the result as it is.
std::string FreshFolder() {
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  std::string folder = std::string(tmp) + "brskhttp-host-" + std::to_string(GetCurrentProcessId()) +
                       "-" + std::to_string(GetTickCount()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

// Overwrites files of the same name (the FALSE argument). When nothing matches it returns quietly,
// and a missing library is noticed only when the constructor tries to load it.
void CopyStage(const std::string& to) {
  WIN32_FIND_DATAA fd;
  std::string from = StageFolder();
  HANDLE h = FindFirstFileA((from + "*.dll").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    CopyFileA((from + fd.cFileName).c_str(), (to + fd.cFileName).c_str(), FALSE);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
}

// Deletes only the files directly in the folder. The "*" pattern also yields "." and "..", which
// the directory test skips. RemoveDirectoryA succeeds only on an empty folder, so a file that
// could not be deleted keeps the folder in place.
void RemoveFolder(const std::string& folder) {
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((folder + fd.cFileName).c_str());
    } while (FindNextFileA(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryA(folder.c_str());
}

}  // namespace

Plugin::Plugin() : FFolder(FreshFolder()) {
  CopyStage(FFolder);
  // Loaded by name, as the host does; the folder is where the loader looks
  // for it and for the libraries it imports.
  SetDllDirectoryA(FFolder.c_str());
  FModule = LoadLibraryA("brskhttp.dll");
  if (!FModule) {
    // GetLastError is evaluated as an argument, before fprintf runs and could change the thread's
    // last error.
    std::fprintf(stderr, "LoadLibraryA(brskhttp.dll) from %s failed: %lu\n", FFolder.c_str(),
                 GetLastError());
    std::exit(2);
  }
}

// Clearing FModule keeps the destructor from freeing the library a second time. The result is
// false when another reference still holds the DLL in the process. Pointers obtained from Export
// must not be used after a successful unload.
bool Plugin::Unload() {
  FreeLibrary(FModule);
  FModule = nullptr;
  return GetModuleHandleA("brskhttp.dll") == nullptr;
}

// The library is released before its files are deleted, because Windows refuses to delete a mapped
// DLL. SetDllDirectoryA(nullptr) restores the default search order, so a later load does not look
// in the removed folder.
Plugin::~Plugin() {
  if (FModule) FreeLibrary(FModule);
  SetDllDirectoryA(nullptr);
  RemoveFolder(FFolder);  // what a library still mapped keeps stays behind
}

const void* Plugin::Export(const char* name) const {
  return reinterpret_cast<const void*>(::GetProcAddress(FModule, name));
}

// MAKEINTRESOURCEA puts the ordinal into the low word of a pointer whose other bits are zero,
// which is how GetProcAddress tells an ordinal from a name.
const void* Plugin::Export(int ordinal) const {
  return reinterpret_cast<const void*>(::GetProcAddress(FModule, MAKEINTRESOURCEA(ordinal)));
}

CallResult Plugin::InitDll(int32_t typeNeeded, uint8_t* dllInfo, int32_t* error) const {
  // handle, MemMgr and VersionNeeded are not used by the plug-in: give them
  // recognisable values a mix-up of arguments would show.
  return CallRegister(Export("INITDLL"),
                      {0x11110001u, 0x22220002u, static_cast<uint32_t>(typeNeeded), 0x00000016u,
                       Arg(dllInfo), Arg(error)});
}

CallResult Plugin::DoneDll() const { return CallRegister(Export("DONEDLL"), {}); }

// `which` is the name of the export itself, so one wrapper serves the entry points that take a
// number and a mask.
CallResult Plugin::Events(const char* which, int32_t number, uint32_t* mask) const {
  return CallStdcall(Export(which), {static_cast<uint32_t>(number), Arg(mask)});
}

CallResult Plugin::GetServerInterface(int32_t* version, void* callback, int32_t number,
                                      void** intf) const {
  return CallStdcall(Export("GetVantorServerInterface"),
                     {Arg(version), Arg(callback), static_cast<uint32_t>(number), Arg(intf)});
}

// ---- The callback's method tables -------------------------------------------

namespace {

// Ends the process instead of returning: the handler knows neither the arguments nor the
// convention of the slot that was called, so it could not return to the plug-in with a correct
// stack.
[[noreturn]] void Unexpected(int slot) {
  std::fprintf(stderr, "the plug-in called callback slot %d, which it never should\n", slot);
  std::fflush(stderr);
  ExitProcess(99);
}
// Each N gives a function with an address of its own, which lets the message name the slot
// although the handler receives no usable arguments.
template <int N>
[[noreturn]] void UnexpectedSlot() {
  Unexpected(N);
}

// A null `a` compares as different, so a query without an IID ends in E_NOINTERFACE.
bool SameGuid(const GUID* a, const GUID& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }

HRESULT __stdcall CbQueryInterface(void* self, const GUID* iid, void** out) {
  TestHost& h = TestHost::Of(self);
  if (SameGuid(iid, kIidUnknown)) {
    *out = self;
  } else if (SameGuid(iid, kIidXmlRpcServer) && h.OffersXmlRpc) {
    *out = h.XmlRpcServer();
  } else {
    *out = nullptr;
    // Leaves before the count is raised, since a refused query hands out no reference.
    return E_NOINTERFACE;
  }
  // Both interface objects count into the one FRefs, so CallbackRefs reports the sum of the
  // references held on them.
  ++h.FRefs;
  return S_OK;
}
ULONG __stdcall CbAddRef(void* self) { return ++TestHost::Of(self).FRefs; }
// Reaching zero destroys nothing, because the objects are members of the TestHost. One release too
// many shows as -1 in CallbackRefs.
ULONG __stdcall CbRelease(void* self) { return --TestHost::Of(self).FRefs; }

// Buffer protocol of the string reads: the full length is always reported;
// the value is copied only when it fits.
bool AnswerString(const std::string& value, char* buffer, int32_t* len) {
  // The room must be saved before *len is overwritten. For "abc" with room 2, *len becomes 3,
  // nothing is copied and the result is still true; with room 3 the three bytes are copied without
  // a terminator.
  int32_t room = *len;
  *len = static_cast<int32_t>(value.size());
  if (room >= *len && buffer) std::memcpy(buffer, value.data(), value.size());
  return true;
}

bool __stdcall CbGetIntSysParameter(void* self, void*, int32_t, const char* name, int32_t* value) {
  auto& p = TestHost::Of(self).IntSysParams;
  auto it = p.find(name);
  // A missing name leaves *value untouched, while a parameter stored as 0 is found and answers
  // true.
  if (it == p.end()) return false;
  *value = it->second;
  return true;
}
bool __stdcall CbGetStrSysParameter(void* self, void*, int32_t, const char* name, char* buffer,
                                    int32_t* len) {
  auto& p = TestHost::Of(self).StrSysParams;
  auto it = p.find(name);
  return it != p.end() && AnswerString(it->second, buffer, len);
}
bool __stdcall CbGetIntOwnParameter(void* self, void* intf, int32_t no, int32_t* value) {
  TestHost& h = TestHost::Of(self);
  // Noted before the look-up, so reads of parameters the host does not have are recorded too.
  h.NoteOwnParamIntf(intf);
  auto it = h.IntOwnParams.find(no);
  if (it == h.IntOwnParams.end()) return false;
  *value = it->second;
  return true;
}
bool __stdcall CbGetStrOwnParameter(void* self, void* intf, int32_t no, char* buffer, int32_t* len) {
  TestHost& h = TestHost::Of(self);
  h.NoteOwnParamIntf(intf);
  auto it = h.StrOwnParams.find(no);
  return it != h.StrOwnParams.end() && AnswerString(it->second, buffer, len);
}
bool __stdcall CbGetOrdObjectProperty(void*, void*, void*, const char*, int32_t*) { return false; }

// Host objects of the station list are the station's identifier entry in the map.
bool __stdcall CbGetStrObjectProperty(void* self, void*, void* obj, const char* prop, char* buffer,
                                      int32_t* len) {
  auto& s = TestHost::Of(self).StationNetNames;
  // `obj` is matched by address against the map's own strings and is never dereferenced, so an
  // unknown pointer simply finds nothing.
  for (auto& [id, name] : s)
    if (&name == obj && std::strcmp(prop, "NetName") == 0) return AnswerString(name, buffer, len);
  return false;
}
// Hands out the address of the name inside the map, which CbGetStrObjectProperty recognises later.
// Map nodes do not move, so the pointer holds until that entry is erased. Lists other than 71 give
// null even for a known identifier.
void* __stdcall CbFindRefItem(void* self, void*, int32_t list, int32_t ident) {
  auto& s = TestHost::Of(self).StationNetNames;
  auto it = s.find(ident);
  return list == 71 && it != s.end() ? &it->second : nullptr;
}

// The position in the array is the slot number the plug-in calls, so an entry may be replaced but
// never inserted or removed in the middle.
void* const kCallbackTable[] = {
    reinterpret_cast<void*>(&CbQueryInterface),
    reinterpret_cast<void*>(&CbAddRef),
    reinterpret_cast<void*>(&CbRelease),
    reinterpret_cast<void*>(&CbGetIntSysParameter),    // 3
    reinterpret_cast<void*>(&CbGetStrSysParameter),    // 4
    reinterpret_cast<void*>(&CbGetIntOwnParameter),    // 5
    reinterpret_cast<void*>(&CbGetStrOwnParameter),    // 6
    reinterpret_cast<void*>(&CbGetOrdObjectProperty),  // 7
    reinterpret_cast<void*>(&UnexpectedSlot<8>),
    reinterpret_cast<void*>(&CbGetStrObjectProperty),  // 9
    reinterpret_cast<void*>(&UnexpectedSlot<10>),
    reinterpret_cast<void*>(&CbFindRefItem),           // 11
    reinterpret_cast<void*>(&UnexpectedSlot<12>),
    reinterpret_cast<void*>(&UnexpectedSlot<13>),
    reinterpret_cast<void*>(&UnexpectedSlot<14>),
    reinterpret_cast<void*>(&UnexpectedSlot<15>),
    reinterpret_cast<void*>(&UnexpectedSlot<16>),
    reinterpret_cast<void*>(&UnexpectedSlot<17>),
    reinterpret_cast<void*>(&UnexpectedSlot<18>),
    reinterpret_cast<void*>(&UnexpectedSlot<19>),
    reinterpret_cast<void*>(&UnexpectedSlot<20>),
    reinterpret_cast<void*>(&HostAllocateStringEntry),   // 21, register convention
    reinterpret_cast<void*>(&HostStringLengthEntry),     // 22, register convention
};

// The first three handlers are shared with the callback, as both objects are ComObjects. The 104
// marks slot 4 of this table, to tell it from the callback's slots in the message.
void* const kXmlRpcTable[] = {
    reinterpret_cast<void*>(&CbQueryInterface),
    reinterpret_cast<void*>(&CbAddRef),
    reinterpret_cast<void*>(&CbRelease),
    reinterpret_cast<void*>(&HostCallXmlRpcStringEntry),  // 3, register convention
    reinterpret_cast<void*>(&UnexpectedSlot<104>),
};

}  // namespace

extern "C" void HostAllocateStringImpl(void* self, void** p, int32_t len) {
  TestHost& h = TestHost::Of(self);
  h.NoteRegisterCall("AllocateString", self);
  // Only a block from this host's table is freed; any other pointer is just replaced. A length of
  // zero or less yields null, the form of an empty host string.
  if (*p && h.IsHostString(*p)) h.FreeHostString(*p);  // the host reallocates in place of the old
  *p = len > 0 ? h.AllocateHostString(len) : nullptr;
}

extern "C" int32_t HostStringLengthImpl(void* self, const void* p) {
  TestHost& h = TestHost::Of(self);
  h.NoteRegisterCall("StringLength", self);
  return h.IsHostString(p) ? static_cast<int32_t>(h.HostStringText(p).size()) : 0;
}

extern "C" void HostCallXmlRpcStringImpl(void* self, void*, const char* query, int32_t queryLen,
                                         void** answer) {
  TestHost& h = TestHost::Of(self);
  h.NoteRegisterCall("CallVantorXMLRPCString", self);
  std::string q(query, static_cast<size_t>(queryLen));
  h.NoteXmlQuery(q);
  // With no XmlAnswer set the answer is empty, which NewHostString turns into null. The query has
  // been recorded by then in either case.
  std::string a = h.XmlAnswer ? h.XmlAnswer(q) : std::string();
  *answer = h.NewHostString(a);
}

// ---- TestHost --------------------------------------------------------------

TestHost::TestHost() : FCallback{kCallbackTable, this}, FXmlRpc{kXmlRpcTable, this} {}

TestHost::~TestHost() = default;

// A host string is the bytes alone; its length lives in the host's table.
void* TestHost::AllocateHostString(int32_t len) {
  // One byte beyond `len` is allocated and make_unique zeroes the array, so the text is followed
  // by a terminator that Len does not count: length 3 takes 4 bytes.
  std::lock_guard<std::mutex> g(FLock);
  Block b{std::make_unique<char[]>(static_cast<size_t>(len) + 1), static_cast<size_t>(len)};
  // Taken before the move; moving the unique_ptr leaves the bytes at the same address, which
  // serves as the key.
  void* p = b.Bytes.get();
  FStrings[p] = std::move(b);
  return p;
}

bool TestHost::IsHostString(const void* p) const {
  std::lock_guard<std::mutex> g(FLock);
  return FStrings.count(p) != 0;
}

void* TestHost::NewHostString(const std::string& text) {
  if (text.empty()) return nullptr;
  // AllocateHostString takes FLock itself and the mutex is not recursive, so this must not be
  // called with the lock held.
  void* p = AllocateHostString(static_cast<int32_t>(text.size()));
  std::memcpy(p, text.data(), text.size());
  return p;
}

std::string TestHost::HostStringText(const void* p) const {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FStrings.find(p);
  return it == FStrings.end() ? std::string() : std::string(it->second.Bytes.get(), it->second.Len);
}

// Erasing the entry releases the bytes, since the Block owns them; an unknown pointer is ignored.
void TestHost::FreeHostString(void* p) {
  std::lock_guard<std::mutex> g(FLock);
  FStrings.erase(p);
}

int TestHost::LiveHostStrings() const {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int>(FStrings.size());
}

void TestHost::NoteRegisterCall(const char* slot, void* self) {
  std::lock_guard<std::mutex> g(FLock);
  FRegisterCalls.push_back({slot, self});
}

void TestHost::NoteOwnParamIntf(void* intf) {
  std::lock_guard<std::mutex> g(FLock);
  FOwnParamIntfs.push_back(intf);
}

void TestHost::NoteXmlQuery(const std::string& q) {
  std::lock_guard<std::mutex> g(FLock);
  FXmlQueries.push_back(q);
}

// Returns a copy made under the lock, so a test can walk it while further calls are recorded.
std::vector<TestHost::RegisterCall> TestHost::RegisterCalls() const {
  std::lock_guard<std::mutex> g(FLock);
  return FRegisterCalls;
}

std::vector<std::string> TestHost::XmlQueries() const {
  std::lock_guard<std::mutex> g(FLock);
  return FXmlQueries;
}

std::vector<void*> TestHost::OwnParamIntfs() const {
  std::lock_guard<std::mutex> g(FLock);
  return FOwnParamIntfs;
}

// The bytes 3, 'a', 'b', 'c', 'x' give "abc": the first byte sets the length and what follows the
// text is ignored.
std::string ShortString(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Binary mode keeps the CR LF pairs and the byte order mark that the log tests compare.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace winhost
