/*
 * Asks Windows on each call and keeps no copy.
 */
#include "rtl/os/AnsiCodePage.h"

#include <windows.h>

namespace rtl::os {

uint32_t SystemAnsiCodePage() { return GetACP(); }

}  // namespace rtl::os
