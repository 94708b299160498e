/*
 * The code page is fixed at compile time, whatever the process locale.
 */
#include "rtl/os/AnsiCodePage.h"

#ifndef BRSK_ANSI_CODE_PAGE
#define BRSK_ANSI_CODE_PAGE 1251
#endif

namespace rtl::os {

uint32_t SystemAnsiCodePage() { return BRSK_ANSI_CODE_PAGE; }

}  // namespace rtl::os
