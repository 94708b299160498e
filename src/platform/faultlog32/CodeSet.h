// A process-wide set of error codes that is cheap to ask about: codes 0 to
// 65535 live in an atomic bitmap (no lock on the reporting path), the rare
// others in a set behind a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

namespace faultlog32 {

class CodeSet {
public:
  void Add(int32_t code) {
    if (code >= 0 && code < kBits) {
      FBits[Word(code)].fetch_or(Bit(code), std::memory_order_release);
      return;
    }
    std::lock_guard lock(FMutex);
    FOthers.insert(code);
    FHasOthers.store(true, std::memory_order_release);
  }

  bool Contains(int32_t code) const {
    if (code >= 0 && code < kBits) return (FBits[Word(code)].load(std::memory_order_acquire) & Bit(code)) != 0;
    if (!FHasOthers.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(FMutex);
    return FOthers.count(code) != 0;
  }

private:
  static constexpr int32_t kBits = 65536;
  static size_t Word(int32_t code) { return static_cast<size_t>(code) / 64; }
  static uint64_t Bit(int32_t code) { return uint64_t{1} << (static_cast<unsigned>(code) % 64); }

  std::array<std::atomic<uint64_t>, kBits / 64> FBits{};
  std::atomic<bool> FHasOthers{false};
  mutable std::mutex FMutex;
  std::set<int32_t> FOthers;
};

}  // namespace faultlog32
