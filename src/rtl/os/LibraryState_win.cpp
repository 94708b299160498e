// Whether a library is mapped, asked without loading it; and the structured
// exception that carries a failure to the host.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "rtl/os/Os.h"

namespace rtl::os {

bool LibraryIsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

namespace {
constexpr size_t kFailureSlots = 16;
constexpr size_t kFailureTextSize = 2048;
char gFailureTexts[kFailureSlots][kFailureTextSize];
std::atomic<uint32_t> gNextFailureSlot{0};
}  // namespace

const char* KeepHostFailureText(const char* text) noexcept {
  char* slot = gFailureTexts[gNextFailureSlot.fetch_add(1, std::memory_order_relaxed) % kFailureSlots];
  const size_t n = text ? strnlen(text, kFailureTextSize - 1) : 0;
  if (n) std::memcpy(slot, text, n);
  slot[n] = '\0';
  return slot;
}

void RaiseHostException(const char* keptText) {
  const ULONG_PTR args[1] = {reinterpret_cast<ULONG_PTR>(keptText)};
  RaiseException(kHostExceptionCode, EXCEPTION_NONCONTINUABLE, 1, args);
  for (;;) {
  }  // not reached: the exception is not continuable
}

}  // namespace rtl::os
