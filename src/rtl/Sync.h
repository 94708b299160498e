// Events and locks in the platform's shapes, on the standard library.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace rtl {

// A re-entrant lock (the platform's critical section).
using TCriticalSection = std::recursive_mutex;

enum class TWaitResult { wrSignaled, wrTimeout };

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

// A Windows-style event: manual reset stays signalled until Reset; auto reset
// releases one waiter and clears itself.
class TEvent {
public:
  explicit TEvent(bool manualReset = true, bool initialState = false)
      : FManualReset(manualReset), FSignaled(initialState) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent() {
    { std::lock_guard lock(FMutex); FSignaled = true; }
    if (FManualReset) FCond.notify_all(); else FCond.notify_one();
  }
  void ResetEvent() { std::lock_guard lock(FMutex); FSignaled = false; }
  bool IsSet() const { std::lock_guard lock(FMutex); return FSignaled; }

  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE) {
    std::unique_lock lock(FMutex);
    auto ready = [this] { return FSignaled; };
    if (timeoutMs == INFINITE) {
      FCond.wait(lock, ready);
    } else if (!FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
      return TWaitResult::wrTimeout;
    }
    if (!FManualReset) FSignaled = false;
    return TWaitResult::wrSignaled;
  }

private:
  const bool FManualReset;
  bool FSignaled;
  mutable std::mutex FMutex;
  std::condition_variable FCond;
};

}  // namespace rtl
