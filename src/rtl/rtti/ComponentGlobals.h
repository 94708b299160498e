// The services every reader of component trees shares: the global lookup of
// components by name, nested names ("Form1.Panel.Button"), the global
// name-space lock a reader holds while it builds a tree, and the global list
// of references that wait for a component of another tree.
//
// The lookup is empty until a module registers a lookup procedure (as a
// form registry would). The lock lets many readers or one writer in; the
// writer may take it again, and may read under it, on the same thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace rtl {

class TComponent;
class TPersistent;
struct PropInfo;

// ---- Global lookup -------------------------------------------------------------

using TFindGlobalComponent = TComponent* (*)(const std::string& name);
// Adds a lookup procedure (once; adding it again does nothing) / removes it.
void RegisterFindGlobalComponentProc(TFindGlobalComponent proc);
void UnRegisterFindGlobalComponentProc(TFindGlobalComponent proc);
// The first component a registered procedure returns for the name; nullptr
// when none does (or for the empty name).
TComponent* FindGlobalComponent(const std::string& name);

// The component a dotted name reaches from `root`: each part names a
// component owned by the one before (ignoring ASCII case); the part "Owner"
// names the component reached so far; a first part the root does not own is
// looked up globally. nullptr when a part is not found or the name is empty.
TComponent* FindNestedComponent(TComponent* root, std::string_view namePath);

// ---- Global name-space lock ------------------------------------------------------

class TMultiReadExclusiveWriteSynchronizer {
public:
  void BeginRead();
  void EndRead();
  // Waits until no other thread reads or writes. Re-entrant; a thread that
  // reads must not ask to write.
  void BeginWrite();
  void EndWrite();

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  std::thread::id FWriter;
  int32_t FWriteDepth = 0;
  int32_t FReaders = 0;
  int32_t FWriterReads = 0;  // reads taken by the writing thread under its lock
};

TMultiReadExclusiveWriteSynchronizer& GlobalNameSpace();

// Holds the global name-space lock for writing for its lifetime.
class TGlobalNameSpaceWrite {
public:
  TGlobalNameSpaceWrite() { GlobalNameSpace().BeginWrite(); }
  ~TGlobalNameSpaceWrite() { GlobalNameSpace().EndWrite(); }
  TGlobalNameSpaceWrite(const TGlobalNameSpaceWrite&) = delete;
  TGlobalNameSpaceWrite& operator=(const TGlobalNameSpaceWrite&) = delete;
};

// ---- Global fixups -------------------------------------------------------------------

// A reference that waits for a component of another tree: property `prop` of
// `instance` (read while `instanceRoot` was the root) is to receive the
// component `name` (a nested name) of the global component `rootName`.
void AddGlobalFixup(TPersistent* instance, TComponent* instanceRoot, const PropInfo* prop, std::string rootName,
                    std::string name);
// Resolves every waiting reference whose tree is now found globally and
// whose component is found in it; those leave the list, the others wait on.
void GlobalFixupReferences();
// Drops the waiting references read under `root` (every root when nullptr)
// that wait for `rootName` (every tree when empty).
void RemoveFixupReferences(TComponent* root, const std::string& rootName);
// Drops the waiting references from or read under a component that ends.
void RemoveFixupsOf(const TPersistent* object);
// The number of waiting references.
int32_t GlobalFixupCount();

}  // namespace rtl
