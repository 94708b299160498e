/*
 * Keeps three process-wide services behind function-local statics: a list of lookup procedures, a
 * list of references waiting for another tree, and a lock with many readers or one writer.
 * Resolving a waiting reference runs through the first two: its root name goes to the lookup
 * procedures, the rest of its path is walked down from the tree they return, and the result is set
 * through the property. Both lists have their own mutex, held just while the list is touched, so
 * callbacks run unlocked and may call back in.
 */
#include "rtl/rtti/ComponentGlobals.h"

#include <algorithm>
#include <vector>

#include "rtl/rtti/Component.h"
#include "rtl/rtti/TypInfo.h"

namespace rtl {

namespace {

struct LookupProcs {
  std::mutex lock;
  std::vector<TFindGlobalComponent> procs;
};

LookupProcs& TheLookupProcs() {
  // Built on first use, so a module can register during static initialisation whatever the order
  // of the units.
  static LookupProcs procs;
  return procs;
}

struct GlobalFixup {
  TPersistent* instance;
  TComponent* instanceRoot;
  const PropInfo* prop;
  std::string rootName;
  std::string name;
};

struct FixupList {
  std::mutex lock;
  std::vector<GlobalFixup> fixups;
};

FixupList& TheFixups() {
  static FixupList list;
  return list;
}

}  // namespace

// ---- Global lookup -------------------------------------------------------------

void RegisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  if (!proc) return;
  LookupProcs& l = TheLookupProcs();
  std::lock_guard guard(l.lock);
  // Registration order matters: the lookup asks the procedures from the front and stops at the
  // first answer.
  if (std::find(l.procs.begin(), l.procs.end(), proc) == l.procs.end()) l.procs.push_back(proc);
}

void UnRegisterFindGlobalComponentProc(TFindGlobalComponent proc) {
  LookupProcs& l = TheLookupProcs();
  std::lock_guard guard(l.lock);
  l.procs.erase(std::remove(l.procs.begin(), l.procs.end(), proc), l.procs.end());
}

TComponent* FindGlobalComponent(const std::string& name) {
  if (name.empty()) return nullptr;
  std::vector<TFindGlobalComponent> procs;
  {
    LookupProcs& l = TheLookupProcs();
    std::lock_guard guard(l.lock);
    procs = l.procs;
  }
  // The procedures run without the lock: one may look further itself.
  for (TFindGlobalComponent proc : procs) {
    if (TComponent* found = proc(name)) return found;
  }
  return nullptr;
}

TComponent* FindNestedComponent(TComponent* root, std::string_view namePath) {
  if (namePath.empty()) return nullptr;
  TComponent* current = root;
  bool first = true;
  size_t start = 0;
  for (;;) {
    const size_t dot = namePath.find('.', start);
    const std::string part(namePath.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    TComponent* next = current ? current->FindComponent(part) : nullptr;
    // Tried after the owned components, so one that is really named "Owner" wins over the keyword.
    if (!next && current && SameTextAscii(part, "Owner")) next = current;
    // Just the first part may leave the tree. With "Form1.Panel", a root that owns no Form1 gets
    // it from the global lookup, and Panel must then be owned by that Form1. A null root also
    // starts here.
    if (!next && first) next = FindGlobalComponent(part);
    if (!next) return nullptr;
    current = next;
    first = false;
    if (dot == std::string_view::npos) return current;
    start = dot + 1;
  }
}

// ---- Global name-space lock ------------------------------------------------------

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  std::unique_lock guard(FLock);
  if (FWriteDepth > 0 && FWriter == std::this_thread::get_id()) {
    // The writer's own reads are counted apart. Waiting below for the write depth to reach 0 would
    // block the thread on itself.
    ++FWriterReads;
    return;
  }
  FChanged.wait(guard, [&] { return FWriteDepth == 0; });
  ++FReaders;
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  std::lock_guard guard(FLock);
  if (FWriteDepth > 0 && FWriter == std::this_thread::get_id() && FWriterReads > 0) {
    --FWriterReads;
    return;
  }
  if (FReaders > 0 && --FReaders == 0) FChanged.notify_all();
}

void TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  std::unique_lock guard(FLock);
  const std::thread::id me = std::this_thread::get_id();
  if (FWriteDepth > 0 && FWriter == me) {
    ++FWriteDepth;
    return;
  }
  // Needs both counts at 0, as readers already inside hold the lock without owning the mutex.
  FChanged.wait(guard, [&] { return FWriteDepth == 0 && FReaders == 0; });
  FWriter = me;
  FWriteDepth = 1;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  std::lock_guard guard(FLock);
  if (FWriteDepth == 0 || FWriter != std::this_thread::get_id()) return;
  // Just the outermost call releases: after two BeginWrite calls the depth goes 2, 1, 0, and
  // waiters wake at 0. All are notified because readers and writers share one condition variable.
  if (--FWriteDepth == 0) {
    FWriter = std::thread::id();
    FWriterReads = 0;
    FChanged.notify_all();
  }
}

TMultiReadExclusiveWriteSynchronizer& GlobalNameSpace() {
  static TMultiReadExclusiveWriteSynchronizer lock;
  return lock;
}

// ---- Global fixups -------------------------------------------------------------------

void AddGlobalFixup(TPersistent* instance, TComponent* instanceRoot, const PropInfo* prop, std::string rootName,
                    std::string name) {
  if (!instance || !prop) return;
  FixupList& l = TheFixups();
  std::lock_guard guard(l.lock);
  l.fixups.push_back({instance, instanceRoot, prop, std::move(rootName), std::move(name)});
}

void GlobalFixupReferences() {
  // Each waiting reference is resolved without the list's lock held, since a
  // lookup or a setter may come back here.
  std::vector<GlobalFixup> waiting;
  {
    FixupList& l = TheFixups();
    std::lock_guard guard(l.lock);
    // The swap empties the shared list, so references added by a setter during the pass land there
    // and are not visited in this pass.
    waiting.swap(l.fixups);
  }
  std::vector<GlobalFixup> unresolved;
  std::exception_ptr failure;
  for (GlobalFixup& f : waiting) {
    TComponent* target = nullptr;
    // After a setter has thrown, the remaining references are no longer looked up; they count as
    // unresolved and go back to the list.
    if (!failure) {
      if (TComponent* tree = FindGlobalComponent(f.rootName)) target = FindNestedComponent(tree, f.name);
    }
    if (!target) {
      unresolved.push_back(std::move(f));
      continue;
    }
    const ClassInfo* wanted = f.prop->PropType().ClassType();
    // A reference whose target has the wrong class, or whose property has no setter, is dropped
    // without an error.
    if (!f.prop->HasSetter() || (wanted && !target->InheritsFrom(*wanted))) continue;
    try {
      SetObjectProp(*f.instance, *f.prop, target);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (!unresolved.empty()) {
    FixupList& l = TheFixups();
    std::lock_guard guard(l.lock);
    // Goes in front to keep the order: with a and b unresolved and c added meanwhile, the list
    // becomes a, b, c.
    l.fixups.insert(l.fixups.begin(), std::make_move_iterator(unresolved.begin()),
                    std::make_move_iterator(unresolved.end()));
  }
  // Raised last, so the unresolved references are back in the list before the exception leaves.
  // The reference whose setter threw is not among them.
  if (failure) std::rethrow_exception(failure);
}

void RemoveFixupReferences(TComponent* root, const std::string& rootName) {
  FixupList& l = TheFixups();
  std::lock_guard guard(l.lock);
  std::erase_if(l.fixups, [&](const GlobalFixup& f) {
    // Both conditions must hold, and a null root or empty name matches everything, so passing both
    // empties the list.
    return (!root || f.instanceRoot == root) && (rootName.empty() || SameTextAscii(f.rootName, rootName));
  });
}

void RemoveFixupsOf(const TPersistent* object) {
  if (!object) return;
  FixupList& l = TheFixups();
  std::lock_guard guard(l.lock);
  std::erase_if(l.fixups, [&](const GlobalFixup& f) {
    return f.instance == object || static_cast<const TPersistent*>(f.instanceRoot) == object;
  });
}

int32_t GlobalFixupCount() {
  FixupList& l = TheFixups();
  std::lock_guard guard(l.lock);
  return static_cast<int32_t>(l.fixups.size());
}

}  // namespace rtl
