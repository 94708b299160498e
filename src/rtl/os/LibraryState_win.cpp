// Whether a library is mapped, asked without loading it; and the structured
// exception that carries a failure to the host.
#include <windows.h>

#include "rtl/os/Os.h"

namespace rtl::os {

bool LibraryIsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

void RaiseHostException(const std::string& message) {
  // The host reads the text while our frames still exist (its filter runs
  // before unwinding), but keep a copy per thread so it never dangles.
  thread_local std::string text;
  text = message;
  const ULONG_PTR args[1] = {reinterpret_cast<ULONG_PTR>(text.c_str())};
  RaiseException(kHostExceptionCode, EXCEPTION_NONCONTINUABLE, 1, args);
  for (;;) {
  }  // not reached: the exception is not continuable
}

}  // namespace rtl::os
