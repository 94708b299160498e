// Which module this code lives in: the handle, full path and bare file name of
// the library that holds the code, not of the executable that loaded it.
#pragma once

#include <string>

#include "rtl/os/Os.h"

namespace base {

// Names are handled as short strings: a longer path is cut to this length.
inline constexpr size_t kMaxModuleNameLength = 255;

// The module that contains this code; 0 when it cannot be found.
rtl::os::ModuleHandle GetModuleSelfHandle();
// Its full path and file name as the system reports it, at most 255 characters.
std::string GetModuleSelfPathName();
// The file name alone: the text after the last folder separator, the whole
// text when there is none, empty when the system reports nothing.
std::string GetModuleSelfName();
// The file-name part of a module's full name, by the rule above.
std::string ModuleFileNamePart(const std::string& fullName);

}  // namespace base
