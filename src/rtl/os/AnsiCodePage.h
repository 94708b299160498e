// The code page the system calls ANSI: GetACP() on Windows; on other systems
// the build's choice (BRSK_ANSI_CODE_PAGE, 1251 unless set).
#pragma once

#include <cstdint>

namespace rtl::os {

uint32_t SystemAnsiCodePage();

}  // namespace rtl::os
