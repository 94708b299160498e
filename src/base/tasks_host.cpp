/*
 * Routes task calls through one process-wide host pointer, which starts at the built-in adapter
 * over the C library and can be exchanged at run time. TaskHost reads the pointer anew on each
 * call. Entry points looked up by name need a library handle, which the adapter opens on first
 * lookup and keeps until ReleaseTaskHost32.
 */
#include "base/tasks_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "rtl/os/Os.h"

namespace base {

void BindTaskHostEntries();  // tasks.cpp

namespace {

// The real library, reached through its C interface; its entry points by name
// are looked up on the module the process already has loaded.
class TaskHost32 final : public ITaskHost {
public:
  bool Loaded() override { return rtl::os::LibraryIsLoaded(ModulePath()); }

  void* FindProc(const char* name) override {
    // The lock keeps two first lookups from both loading the library, when Release frees just one
    // handle.
    std::lock_guard lock(FMutex);
    if (!FLibrary) FLibrary = rtl::os::LoadLibrary(ModulePath());
    return FLibrary ? rtl::os::GetProcAddress(FLibrary, name) : nullptr;
  }

  void Release() {
    std::lock_guard lock(FMutex);
    if (FLibrary) rtl::os::FreeLibrary(FLibrary);
    // Cleared so that a second Release does nothing and a later FindProc loads again.
    FLibrary = nullptr;
  }

  int32_t NewTask(TTaskBody body, int32_t stackSize, bool flag, const std::string& comment, void* parameter,
                  int32_t reserved) override {
    uint8_t name[256];
    // Builds a length byte followed by the text, without a terminator: a 300-character comment is
    // cut to 255, which fills the 256-byte buffer exactly.
    const size_t n = std::min<size_t>(comment.size(), 255);
    name[0] = static_cast<uint8_t>(n);
    std::memcpy(name + 1, comment.data(), n);
    return ::NewTask(body, stackSize, flag ? 1 : 0, name, parameter, reserved);
  }
  int32_t GetTaskHandle() override { return ::GetTaskHandle(); }
  TTaskInfo* GetTaskInfo(int32_t task) override { return ::GetTaskInfo(task); }
  bool WaitSignal(int32_t signalType, TSignal* signal, uint32_t timeout) override {
    return ::WaitSignal(signalType, signal, timeout) != 0;
  }
  uint32_t GetSystemSleepTime() override { return ::GetSystemSleepTime(); }
  TTaskHostHandle GetSignalExistsHandle() override { return ::GetSignalExistsHandle(); }
  bool GetNoSwitchMode() override { return ::GetNoSwitchMode() != 0; }
  bool IsInitializeFinalize() override { return ::IsInitializeFinalize() != 0; }
  void WaitForHandle(TTaskHostHandle handle, uint32_t timeout) override { ::WaitForHandle(handle, timeout); }
  void Sleep(uint32_t milliseconds) override { rtl::os::SleepMs(milliseconds); }

private:
  static std::string ModulePath() {
    // The path comes from the address of a linked function, so no file name is fixed here.
    return rtl::os::ModuleFileName(rtl::os::ModuleOfAddress(reinterpret_cast<const void*>(&::GetTaskHandle)));
  }

  std::mutex FMutex;
  rtl::os::LibraryHandle FLibrary = nullptr;
};

TaskHost32 gTaskHost32;
std::atomic<ITaskHost*> gHost{&gTaskHost32};

}  // namespace

ITaskHost& TaskHost() { return *gHost.load(std::memory_order_acquire); }

ITaskHost* SetTaskHost(ITaskHost* host) {
  // Null brings the built-in adapter back. The exchange must precede the rebinding, because
  // BindTaskHostEntries asks TaskHost() for the entry point and would otherwise bind the old
  // host's. The pointer is not owned: a host must outlive its use here.
  ITaskHost* previous = gHost.exchange(host ? host : &gTaskHost32, std::memory_order_acq_rel);
  BindTaskHostEntries();
  return previous;
}

void ReleaseTaskHost32() { gTaskHost32.Release(); }

}  // namespace base
