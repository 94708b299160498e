// The parts of File that are the same on every system: ownership of the
// handle. The system calls are in file_posix.cpp and file_win.cpp.
#include "rtl/os/Os.h"

#include <utility>

namespace rtl::os {

File::~File() { Close(); }

File::File(File&& other) noexcept : FHandle(std::exchange(other.FHandle, kInvalid)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    FHandle = std::exchange(other.FHandle, kInvalid);
  }
  return *this;
}

}  // namespace rtl::os
